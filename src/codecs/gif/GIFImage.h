// SPDX-License-Identifier: GPL-3.0-or-later
// TGIFImage: a whole GIF87a/GIF89a file in memory (logical screen, colour
// tables, frames, extensions), its reader and the drawing of its frames.
// Its parts: the file model with its messages (GifFileModel.h,
// GifMessages.h), the rendering settings (GifRendering.h) and the animation
// painter (GifPainter.h).
#pragma once

#include "codecs/gif/GifFileModel.h"
#include "codecs/gif/GifMessages.h"
#include "codecs/gif/GifRendering.h"

namespace lumivance {

class TStream;
class TGIFImage;
class TGIFSubImage;
class TGIFExtension;
class TGIFPainter;
class TCanvas;

// ---- The graphic -------------------------------------------------------------------
class TGIFImage : public TGraphic {
    LUMIVANCE_GRAPHIC_CLASS(TGIFImage)
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    int Width() const override { return header_.Width(); }
    int Height() const override { return header_.Height(); }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override { return images_.Count() == 0; }
    std::vector<TRGBQuad> Palette() const override;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data) override;
    void Assign(const TPersistent* source) override;
    void Clear();

    TGIFHeader& Header() { return header_; }
    const TGIFHeader& Header() const { return header_; }
    TGIFImageList& Images() { return images_; }
    const TGIFImageList& Images() const { return images_; }
    TGIFColorMap& GlobalColorMap() { return header_.ColorMap(); }

    // Delivers a warning to OnGifWarning and keeps it, in French, among the
    // picture's metadata warnings (see AddLoadNote).
    virtual void ReportWarning(TObject* sender, int severity, const std::string& message);
    // Keeps a French note about the file in Metadata().warnings, once each;
    // nothing on a painter's thread.
    void AddLoadNote(const std::string& note);
    // The frames of one file share this budget (reset by every load).
    TPixelBudget& Budget() { return budget_; }
    // Progress through the graphic's progress notification.
    void NotifyProgress(TObject* sender, TProgressStage stage, int percent, const std::string& message);

    // Settings, taken from the module defaults by every new image.
    GifDrawFlags DrawFlags = kGifDefaultDrawFlags;
    int SpeedPercent = 100;
    TGIFThreadPriority PainterPriority = TGIFThreadPriority::tpNormal;
    std::optional<TColor> BackdropColor;  // none: the file's background colour
    TGIFWarningEvent OnGifWarning;
    TNotifyEvent OnPaintBegin, OnFrameShow, OnFrameShown, OnPassBegin, OnPaintFinish;
    TColorReduction ReductionMethod = TColorReduction::rmNetscape;
    int ReductionBits = 8;
    TDitherMode ConversionDither = TDitherMode::dmNearest;
    TGIFEncoder EncoderKind = TGIFEncoder::geLZW;

    // Rendering (frame caches, palettes, drawing).
    bool Dithering() const;
    // The image palette; "No global or local color table defined" when
    // frame 0 and the image ask each other.
    std::vector<TRGBQuad> ImagePalette();
    void RenderFrame(TGIFSubImage& frame);
    bool FrameHasMask(TGIFSubImage& frame);
    void DrawFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool transparent, bool tile);
    // An opaque frame drawn at its size onto a 24-bit bitmap canvas, inside
    // its clip, without dithering: expanded straight into the bitmap's rows.
    // False when the frame does not qualify (nothing done).
    bool drawFrameDirect(TGIFSubImage& frame, TCanvas& canvas, const TRect& target);
    TRect MapToScreen(const TGIFSubImage& frame, const TRect& rect) const;
    // The image as one bitmap of the logical screen (null for an empty image).
    TBitmap* BuildScreenBitmap();
    TBitmap* ScreenBitmap() const { return screenBitmap_.get(); }
    // Painters paint into the screen bitmap: callers that replace or drop it
    // stop them first (HaltPainter, HaltAllPainters).
    void DropScreenBitmap();
    void DropScreenPalette();

    // ---- Animation painters (GifPainter.cpp) ----
    // Makes a painter for (canvas, rect) with `flags`; none for an empty
    // image or rectangle. A threaded painter is returned suspended; without
    // dfThreaded the whole animation runs inside this call, the painter is
    // released at its end, its kept error is raised here, and null is returned.
    TGIFPainter* StartPainter(GifDrawFlags flags, TCanvas& canvas, const TRect& rect);
    static void LaunchPainter(TGIFPainter* painter);
    // Marks it terminated and wakes it so that it sees the mark at once.
    static void StopPainter(TGIFPainter* painter);
    // Stops CurrentPainter and waits until it is gone, then drops the screen bitmap.
    void HaltPainter();
    // Stops every painter and waits until the threaded ones are gone, then
    // drops the screen bitmap.
    void HaltAllPainters();
    // Painters in the list (counted under the painter lock).
    int PainterCount();

    // What painters are made with: the clock their delays are timed by and
    // the queue through which they paint on the main thread. Null: the system
    // clock and the process's queue. Tests put a manual clock or their own
    // queue here.
    const TClock* PainterClock = nullptr;
    TSynchronizeQueue* PainterQueue = nullptr;

    // The painter that the last draw started; changed under the painter lock.
    TGIFPainter* CurrentPainter = nullptr;
    // True while the painter of the last draw is running.
    bool IsAnimating() const override;
    // True when the draw takes the direct road for frame 0: one opaque frame
    // over the whole screen, no tiling, animation, dithering or progress
    // handler (a handler may abort the draw before a pixel is written).
    bool DrawPaintsEveryPixel() const override;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    friend class TGIFPainter;
    friend class TGIFSubImage;
    void drawScreenBitmap(TCanvas& canvas, const TRect& rect);
    void copyFrom(const TGIFImage& source);
    void drawAnimated(TCanvas& canvas, const TRect& rect);
    // True when a draw on this thread may start a painter: without
    // dfThreaded, or on the thread that serves the painters' queue.
    bool animationServed() const;
    void setScreenBitmap(std::unique_ptr<TBitmap> screen);
    // Reports a change of the screen bitmap's content as a change of the image.
    void screenChanged() { Changed(); }

    // Frees the painters whose runs have ended, joining their threads.
    void reapPainters();

    // Guards CurrentPainter and the painter list. Taken by the threads that
    // draw, halt and detach (the main thread in this program), never by a
    // painter's own thread, so a holder may serve the synchronise queue while
    // painters wait in it. Re-entrant: a painter detaches inside such a serve.
    mutable std::recursive_mutex PainterLock;
    // Living painters, oldest first; guarded by PainterLock.
    std::vector<TGIFPainter*> painters_;
    // Threaded painters detached after their run, whose threads may still be
    // finishing; guarded by PainterLock, freed by reapPainters.
    std::vector<TGIFPainter*> endedPainters_;
    // Guards the rendering caches (frame bitmaps, masks, palettes, the screen
    // bitmap pointer and ScreenPalette): a painter renders its next frame on
    // its own thread while the main thread draws.
    mutable std::recursive_mutex renderLock_;
    // Set on a painter's thread while it renders ahead: progress and warnings
    // are not delivered there, since their handlers belong to the main thread.
    static thread_local bool quietThread_;

    TGIFHeader header_;
    TGIFImageList images_;
    TPixelBudget budget_{1};
    std::unique_ptr<TBitmap> screenBitmap_;
    std::optional<std::vector<TRGBQuad>> screenPalette_;
    bool drawing_ = false;
    bool paletteBusy_ = false;
};

void RegisterGIFKind();
void UnregisterGIFKind();

}  // namespace lumivance
