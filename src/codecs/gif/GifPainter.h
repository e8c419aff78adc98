// SPDX-License-Identifier: GPL-3.0-or-later
// TGIFPainter: the animation of a TGIFImage on a canvas, frame after frame,
// on a thread of its own or inside the draw.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "codecs/gif/GIFImage.h"
#include "runtime/Clock.h"
#include "runtime/Event.h"
#include "runtime/Synchronize.h"
#include "runtime/Thread.h"

namespace lumivance {

// ---- The animation painter ------------------------------------------------------
// Shows the frames of an image one after the other on a target rectangle,
// honouring each frame's delay and disposal and the file's loop count. With
// dfThreaded it times and renders on a thread of its own and hands every
// paint to the main thread (RunOnMain). After its run it detaches in its
// termination callback on the main thread, and its image frees it, joining
// its thread, at the next halt or start, so that no thread outlives a halt.
// Made only by TGIFImage::StartPainter.
class TGIFPainter final : public TThread, public TObject {
public:
    // Delays are counted in GIF Delay Time units (GIF89a §23).
    static constexpr int UnitMilliseconds = 12;  // milliseconds per delay unit
    static constexpr int FallbackDelay = 10;     // after a frame without a Delay Time
    static constexpr int DelayFloor = 3;         // least delay after a frame with one
    static constexpr int DelayCeiling = 1000;    // greatest delay, without dfThreaded only

    // When the last frame was timed (T) and how long its wait was planned (U).
    struct TTiming {
        int64_t LastFrame = 0;
        int64_t Planned = 0;
    };
    // Units to wait after `frame`: FallbackDelay without a graphic control or
    // with Delay Time 0, else the Delay Time raised to DelayFloor and, without
    // a thread, cut to DelayCeiling.
    static int FrameDelay(const TGIFSubImage& frame, bool threaded);
    // `units` turned into milliseconds at clock time `now`: half of the time
    // that passed beyond the last planned wait is taken off, the result scaled
    // by the speed. Speed 0 or below: kInfinite with a thread (wait until
    // stopped), DelayCeiling units without. Updates `timing`.
    static int64_t DelayMilliseconds(int units, int speedPercent, bool threaded, int64_t now, TTiming& timing);

    // An error that ended the run: the exception itself (its class and
    // message), its text and the step where it arose. Read it in a callback
    // or after the run.
    struct TKeptError {
        std::exception_ptr Error;
        std::string Message;
        std::string Place;
        explicit operator bool() const { return Error != nullptr; }
    };

    ~TGIFPainter() override;

    TGIFImage* Image() const { return image_; }  // null once detached
    TCanvas& Canvas() const { return *canvas_; }
    const TRect& Rect() const { return rect_; }
    GifDrawFlags DrawFlags() const { return flags_; }
    int SpeedPercent() const { return speedPercent_; }
    bool Threaded() const { return flags_.Has(dfThreaded); }
    TColor BackgroundColor() const { return background_; }
    // Disposal Methods in use: bit n for method n.

    // The frame being shown; -1 before and after a run. A callback may move it.
    int ActiveImage() const { return frameIndex_.load(); }
    int Disposal() const { return disposal_; }
    bool FirstFramePainted() const { return firstFramePainted_.load(); }

    TBitmap* Backdrop() const { return backdrop_.get(); }
    const TKeptError& KeptError() const { return kept_; }

    // Copied from the image when the painter is made; each gets the painter.
    TNotifyEvent OnPaintBegin, OnFrameShow, OnFrameShown, OnPassBegin, OnPaintFinish;

    // Runs `action` on the main thread and waits for it (directly without a
    // thread); nothing once terminated. False when it did not run.
    bool RunOnMain(const std::function<void()>& action);
    // The two paints, on the main thread: the current frame straight onto the
    // target, or through the work buffer for Disposal Methods 2 and 3.
    void PaintDirect();
    void PaintBuffered();
    // Puts the background back under the current frame in the work buffer.
    void RefillFrameArea();
    // Leaves the image's list and forgets the image; releases the buffers.
    void DetachPainter();

protected:
    void Execute() override;

private:
    friend class TGIFImage;
    TGIFPainter(TGIFImage& image, GifDrawFlags flags, TCanvas& canvas, const TRect& rect, TSynchronizeQueue& queue,
                const TClock& clock);

    void paintLoop();
    void run();  // paintLoop with its errors kept
    void waitBeforeFrame(TGIFSubImage& frame);
    void fire(const TNotifyEvent& callback, const char* place);
    void finishOnMain();
    TGIFSubImage* currentFrame() const;

    TGIFImage* image_;
    TCanvas* canvas_;
    TRect rect_;
    GifDrawFlags flags_;
    int speedPercent_;
    const TClock& clock_;
    TColor background_ = clWhite;
    uint8_t disposalSet_ = 0;
    std::atomic<int> frameIndex_{-1};
    // Written by the painter's thread, read by the paints it hands over.
    int disposal_ = 1;
    int previousDisposal_ = 1;
    std::atomic<bool> firstFramePainted_{false};
    bool checkCanvas_ = false;
    bool paintsScreen_ = false;  // the target is the image's screen bitmap
    std::unique_ptr<TBitmap> work_, swap_, backdrop_;
    std::unique_ptr<TAutoResetEvent> wake_;
    TKeptError kept_;
    const char* place_ = "";
    // The painting loop's state: D (units, then milliseconds), T and U.
    int delayUnits_ = 0;
    TTiming timing_;
};

}  // namespace lumivance
