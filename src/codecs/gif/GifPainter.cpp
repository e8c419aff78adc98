// SPDX-License-Identifier: GPL-3.0-or-later
// The animation painter (timing, loops, disposal through work buffers), the
// image's painter operations and the draw of an image with several frames.
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "codecs/gif/GIFImage.h"
#include "codecs/gif/GifPainter.h"
#include "imaging/Canvas.h"

namespace lumivance {

thread_local bool TGIFImage::quietThread_ = false;

namespace {

// A painter without a thread sleeps at most this long at a time, serving the
// synchronise queue in between (it runs on the main thread's stack).
constexpr int64_t kUnthreadedSleepSlice = 100;
// A waiting loop of the main thread returns to its check at least this often
// even when nothing is queued (the painters' ends always queue something).
constexpr int64_t kServeSliceMs = 5;

// n / d rounded to the nearest integer, halves away from zero; d > 0.
int64_t divideRounded(int64_t n, int64_t d) {
    const int64_t q = (2 * std::llabs(n) + d) / (2 * d);
    return n < 0 ? -q : q;
}

TThreadPriority threadPriorityOf(TGIFThreadPriority priority) {
    switch (priority) {
        case TGIFThreadPriority::tpIdle: return TThreadPriority::tpIdle;
        case TGIFThreadPriority::tpLowest: return TThreadPriority::tpLowest;
        case TGIFThreadPriority::tpLower: return TThreadPriority::tpLower;
        case TGIFThreadPriority::tpNormal: return TThreadPriority::tpNormal;
        case TGIFThreadPriority::tpHigher: return TThreadPriority::tpHigher;
        case TGIFThreadPriority::tpHighest: return TThreadPriority::tpHighest;
    }
    return TThreadPriority::tpNormal;
}

// One turn of a waiting loop: on the queue's main thread, runs what painters
// have queued (waiting briefly for something to arrive); elsewhere gives up
// the time slice.
void serveQueue(TSynchronizeQueue& queue) {
    if (queue.IsMainThread())
        queue.CheckSynchronize(kServeSliceMs);
    else
        std::this_thread::yield();
}

std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "erreur inconnue";
    }
}

bool isSilentAbort(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The image's BackdropColor when set; else the global colour table's entry
// at the Background Color Index (GIF89a §18; an index beyond the table warns
// and gives entry 0); else the window background.
TColor backgroundOf(const TGIFImage& image) {
    if (image.BackdropColor) return *image.BackdropColor;
    const TGIFColorMap& global = image.Header().ColorMap();
    if (global.Count() > 0) return global.Color(image.Header().BackgroundColorIndex());
    return clWhite;
}

std::unique_ptr<TBitmap> makeBuffer(const TRect& rect, TColor brush) {
    auto buffer = std::make_unique<TBitmap>();
    buffer->SetImage(pf24bit, rect.Width(), rect.Height(), {});
    buffer->Canvas().Brush = TBrush{brush, TBrushStyle::bsSolid};
    return buffer;
}

TRect wholeOf(const TBitmap& bitmap) { return TRect{0, 0, bitmap.Width(), bitmap.Height()}; }

// The rectangles of `frame` tiled from `area`'s corner in steps of the
// logical screen while they start inside `area` (a zero-sized screen gives one).
template <class Visit>
void forEachTile(const TGIFImage& image, const TGIFSubImage& frame, const TRect& area, Visit visit) {
    const int64_t stepX = image.Width(), stepY = image.Height();
    for (int64_t y = int64_t(area.Top) + frame.Top(); y < area.Bottom; y += stepY) {
        for (int64_t x = int64_t(area.Left) + frame.Left(); x < area.Right; x += stepX) {
            visit(Bounds(int(x), int(y), frame.Width(), frame.Height()));
            if (stepX <= 0) break;
        }
        if (stepY <= 0) break;
    }
}

}  // namespace

// ---- Timing --------------------------------------------------------------------------------

int TGIFPainter::FrameDelay(const TGIFSubImage& frame, bool threaded) {
    if (frame.GraphicControl == nullptr || frame.GraphicControl->Delay() == 0) return FallbackDelay;
    int units = std::max(frame.GraphicControl->Delay(), DelayFloor);
    if (!threaded) units = std::min(units, DelayCeiling);
    return units;
}

int64_t TGIFPainter::DelayMilliseconds(int units, int speedPercent, bool threaded, int64_t now, TTiming& timing) {
    int64_t wait;
    if (speedPercent > 0) {
        // C++ division truncates toward zero, as the halving must.
        const int64_t overrun = now - timing.LastFrame - timing.Planned;
        wait = divideRounded((int64_t(units) * UnitMilliseconds - overrun / 2) * 100, speedPercent);
        timing.Planned = wait;
    } else {
        wait = threaded ? kInfinite : int64_t(DelayCeiling) * UnitMilliseconds;
    }
    timing.LastFrame = now;
    return wait;
}

// ---- Making and ending a painter ---------------------------------------------------------

TGIFPainter::TGIFPainter(TGIFImage& image, GifDrawFlags flags, TCanvas& canvas, const TRect& rect,
                         TSynchronizeQueue& queue, const TClock& clock)
    : TThread(queue),
      image_(&image),
      canvas_(&canvas),
      rect_(rect),
      flags_(flags),
      speedPercent_(image.SpeedPercent),
      clock_(clock) {
    const TGIFImageList& frames = image.Images();
    if (Threaded() && flags.Has(dfAnimate) && frames.Count() > 1 && speedPercent_ >= 0)
        wake_ = std::make_unique<TAutoResetEvent>(clock);
    background_ = backgroundOf(image);
    paintsScreen_ = image.screenBitmap_ != nullptr && &image.screenBitmap_->Canvas() == &canvas;

    if (flags.Has(dfClearOnLoop)) disposalSet_ |= 1u << 2;
    // Every graphic control counts, not only a frame's first one: the last of
    // a frame decides how it is disposed.
    for (int i = 0; i < frames.Count(); ++i) {
        const TGIFExtensionList& extensions = frames[i].Extensions();
        for (int e = 0; e < extensions.Count(); ++e)
            if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(&extensions[e]))
                disposalSet_ |= uint8_t(1u << control->Disposal());
    }
    const bool restoresBackground = (disposalSet_ & (1u << 2)) != 0;
    const bool restoresPrevious = (disposalSet_ & (1u << 3)) != 0;
    const TRect whole{0, 0, rect.Width(), rect.Height()};
    if (restoresBackground && flags.Has(dfTransparent)) {
        backdrop_ = makeBuffer(whole, background_);
        backdrop_->Canvas().CopyRect(whole, canvas, rect);
    }
    if (restoresBackground || restoresPrevious) {
        work_ = makeBuffer(whole, background_);
        work_->Canvas().CopyRect(whole, canvas, rect);
        swap_ = makeBuffer(whole, background_);
    }

    OnPaintBegin = image.OnPaintBegin;
    OnFrameShow = image.OnFrameShow;
    OnFrameShown = image.OnFrameShown;
    OnPassBegin = image.OnPassBegin;
    OnPaintFinish = image.OnPaintFinish;
}

TGIFPainter::~TGIFPainter() { TerminateAndWaitFor(); }

void TGIFPainter::DetachPainter() {
    if (image_ != nullptr) {
        std::lock_guard guard(image_->PainterLock);
        if (image_->CurrentPainter == this) image_->CurrentPainter = nullptr;
        std::erase(image_->painters_, this);
        image_ = nullptr;
    }
    // The wake event stays until the painter is freed: only listed painters
    // are stopped, so nothing signals it after this.
    work_.reset();
    swap_.reset();
    backdrop_.reset();
}

// The termination callback of a threaded painter, on the main thread.
void TGIFPainter::finishOnMain() {
    TGIFImage* image = image_;
    DetachPainter();
    if (image != nullptr) {
        std::lock_guard guard(image->PainterLock);
        image->endedPainters_.push_back(this);
    } else {
        SetFreeOnTerminate(true);  // nobody is left to join it
    }
    // The error is reported here, never raised: the run that met it is over
    // and nothing waits for its outcome. The silent abort stays silent.
    if (image != nullptr && kept_ && !isSilentAbort(kept_.Error))
        image->ReportWarning(this, kPainterErrorSeverity, kept_.Message);
}

// ---- The painting loop ------------------------------------------------------------------

void TGIFPainter::Execute() { run(); }

void TGIFPainter::run() {
    try {
        paintLoop();
    } catch (...) {
        kept_.Error = std::current_exception();
        kept_.Message = messageOf(kept_.Error);
        kept_.Place = place_;
        Terminate();
    }
    frameIndex_ = -1;
}

bool TGIFPainter::RunOnMain(const std::function<void()>& action) {
    if (Terminated()) return false;
    if (!Threaded()) {
        action();
        return true;
    }
    return Synchronize(action);
}

void TGIFPainter::fire(const TNotifyEvent& callback, const char* place) {
    if (!callback) return;
    place_ = place;
    RunOnMain([&] { callback(this); });
}

TGIFSubImage* TGIFPainter::currentFrame() const {
    const int index = frameIndex_.load();
    if (image_ == nullptr || index < 0 || index >= image_->Images().Count()) return nullptr;
    return &image_->Images()[index];
}

void TGIFPainter::paintLoop() {
    const TGIFImageList& frames = image_->Images();
    const bool threaded = Threaded(), animate = flags_.Has(dfAnimate);
    const bool loop = flags_.Has(dfLoop), forever = flags_.Has(dfLoopForever);

    checkCanvas_ = flags_.Has(dfCheckCanvas);
    frameIndex_ = 0;
    fire(OnPaintBegin, "OnPaintBegin");
    firstFramePainted_ = false;
    int loops = 1, loopStart = 0;
    bool loopSeen = false;
    delayUnits_ = threaded ? 0 : 1;
    previousDisposal_ = 1;
    timing_ = TTiming{clock_.Milliseconds(), 0};

    while ((loops != 0 || forever) && !Terminated()) {
        frameIndex_ = loopStart;
        if (firstFramePainted_) fire(OnPassBegin, "OnPassBegin");
        bool shown = false;
        for (;;) {
            const int index = frameIndex_.load();
            if (Terminated() || index < 0 || index >= frames.Count()) break;
            TGIFSubImage& frame = frames[index];
            if (frame.Empty()) break;
            waitBeforeFrame(frame);
            if (Terminated()) break;
            fire(OnFrameShow, "OnFrameShow");
            if (Terminated()) break;

            disposal_ = 1;
            const TGIFExtensionList& extensions = frame.Extensions();
            for (int e = 0; e < extensions.Count(); ++e) {
                if (const auto* looping = dynamic_cast<const TGIFAppExtNSLoop*>(&extensions[e])) {
                    if (loopSeen) continue;  // only the first looping extension of a run counts
                    loopSeen = true;
                    loops = looping->Repeats;
                    if ((threaded && looping->Repeats == 0) || forever) loops = -1;
                    loopStart = index;
                } else if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(&extensions[e])) {
                    disposal_ = control->Disposal();
                }
            }

            if (work_) {
                place_ = "PaintBuffered";
                RunOnMain([this] { PaintBuffered(); });
            } else {
                place_ = "PaintDirect";
                RunOnMain([this] { PaintDirect(); });
            }
            shown = true;
            previousDisposal_ = disposal_;
            if (Terminated()) break;

            delayUnits_ = FrameDelay(frame, threaded);
            const int remembered = frameIndex_.load();
            fire(OnFrameShown, "OnFrameShown");
            if (Terminated()) break;
            if (frameIndex_.load() == remembered) frameIndex_ = remembered + 1;
            if (!animate) break;
        }
        if (loops > 0) --loops;
        if (!animate || !loop) break;
        // A pass that showed nothing (its first frame is empty) would repeat
        // without ever waiting.
        if (!shown) break;
    }
    frameIndex_ = -1;
    fire(OnPaintFinish, "OnPaintFinish");
}

void TGIFPainter::waitBeforeFrame(TGIFSubImage& frame) {
    if (delayUnits_ <= 0) {
        std::this_thread::yield();
        return;
    }
    const bool threaded = Threaded();
    // The frame is rendered while the previous one is on show.
    place_ = "RenderFrame";
    {
        const bool quiet = TGIFImage::quietThread_;
        TGIFImage::quietThread_ = threaded;
        struct Restore {
            bool saved;
            ~Restore() { TGIFImage::quietThread_ = saved; }
        } restore{quiet};
        image_->RenderFrame(frame);
    }
    place_ = "Delay";
    int64_t wait = DelayMilliseconds(delayUnits_, speedPercent_, threaded, clock_.Milliseconds(), timing_);
    if (threaded) {
        // A negative speed shows the frames without waiting.
        if ((wait > 0 || speedPercent_ == 0) && wake_ != nullptr) {
            if (wake_->WaitFor(wait, StopToken()) == TWaitResult::Signalled) {
                timing_.Planned = 0;
                timing_.LastFrame = clock_.Milliseconds();
            }
        }
        return;
    }
    if (wait <= 0) wait = 1;
    TSynchronizeQueue& queue = Queue();
    while (wait > 0 && !Terminated()) {
        const int64_t before = clock_.Milliseconds();
        clock_.Sleep(std::min(wait, kUnthreadedSleepSlice));
        wait -= clock_.Milliseconds() - before;
        // This run holds up the main thread: serve what other painters queued.
        if (queue.IsMainThread()) queue.CheckSynchronize(0);
    }
}

// ---- Paints (on the main thread) -------------------------------------------------------------

void TGIFPainter::PaintDirect() {
    TGIFSubImage* frame = currentFrame();
    if (frame == nullptr) return;
    image_->DrawFrame(*frame, *canvas_, rect_, flags_.Has(dfTransparent), flags_.Has(dfTile));
    firstFramePainted_ = true;
    if (paintsScreen_) image_->screenChanged();
}

void TGIFPainter::PaintBuffered() {
    if (checkCanvas_ && !canvas_->IsValid()) {
        Terminate();
        return;
    }
    TGIFSubImage* frame = currentFrame();
    if (frame == nullptr || !work_) return;
    const bool clearFirst = flags_.Has(dfClearOnLoop) && frameIndex_.load() == 0;

    TBitmap* place = nullptr;  // a buffer, or null for the target itself
    bool drawn = true, copyOut = false, restore = false, refreshSwap = false;
    switch (disposal_) {
        case 0:
        case 1: place = work_.get(); copyOut = true; break;
        case 2: place = work_.get(); copyOut = true; restore = true; break;
        case 3:
            // Restore to previous: the work buffer must keep the picture
            // without this frame.
            if (previousDisposal_ <= 1) {
                place = nullptr;
            } else if (previousDisposal_ <= 3) {
                place = swap_.get();
                refreshSwap = copyOut = true;
            } else {
                drawn = false;
            }
            break;
        default: drawn = false; break;
    }
    // Canvases here have no palettes of their own, so there is no palette to
    // select into the drawing place and give back afterwards.
    if (clearFirst) RefillFrameArea();
    if (refreshSwap) swap_->Canvas().CopyRect(wholeOf(*swap_), work_->Canvas(), wholeOf(*work_));
    if (drawn) {
        TCanvas& canvas = place != nullptr ? place->Canvas() : *canvas_;
        const TRect area = place != nullptr ? wholeOf(*place) : rect_;
        image_->DrawFrame(*frame, canvas, area, flags_.Has(dfTransparent), flags_.Has(dfTile));
        if (copyOut) canvas_->CopyRect(rect_, place->Canvas(), area);
    }
    if (restore) RefillFrameArea();
    firstFramePainted_ = true;
    if (paintsScreen_) image_->screenChanged();
}

void TGIFPainter::RefillFrameArea() {
    TGIFSubImage* frame = currentFrame();
    if (frame == nullptr || !work_) return;
    TCanvas& canvas = work_->Canvas();
    const TRect whole = wholeOf(*work_);
    const bool tile = flags_.Has(dfTile);
    // Tiles start at the work buffer's corner, where DrawFrame put them.
    if (flags_.Has(dfTransparent) && backdrop_) {
        if (!tile)
            canvas.CopyRect(image_->MapToScreen(*frame, whole), backdrop_->Canvas(), image_->MapToScreen(*frame, whole));
        else
            forEachTile(*image_, *frame, whole, [&](const TRect& r) { canvas.CopyRect(r, backdrop_->Canvas(), r); });
        return;
    }
    if (tile && frame->Width() != image_->Width() && frame->Height() != image_->Height()) {
        canvas.Brush.Color = image_->BackdropColor.value_or(background_);
        forEachTile(*image_, *frame, whole, [&](const TRect& r) { canvas.FillRect(r); });
        return;
    }
    canvas.FillRect(image_->MapToScreen(*frame, whole));
}

// ---- Operations of the image ----------------------------------------------------------------

TGIFPainter* TGIFImage::StartPainter(GifDrawFlags flags, TCanvas& canvas, const TRect& rect) {
    std::unique_lock lock(PainterLock);
    reapPainters();  // those that ran to their end since the last start
    if (Empty() || rect.IsEmpty()) {
        CurrentPainter = nullptr;
        return nullptr;
    }
    if (images_.Count() == 1) flags = flags.Without(dfThreaded).Without(dfAnimate);
    TSynchronizeQueue& queue = PainterQueue != nullptr ? *PainterQueue : MainQueue();
    const TClock& clock = PainterClock != nullptr ? *PainterClock : SystemClock();
    std::unique_ptr<TGIFPainter> painter(new TGIFPainter(*this, flags, canvas, rect, queue, clock));
    painters_.push_back(painter.get());
    CurrentPainter = painter.get();
    if (painter->Threaded()) {
        painter->SetPriority(threadPriorityOf(PainterPriority));
        painter->SetOnTerminate([](TThread& thread) { static_cast<TGIFPainter&>(thread).finishOnMain(); });
        return painter.release();
    }
    lock.unlock();
    painter->run();
    painter->DetachPainter();
    const std::exception_ptr error = painter->kept_.Error;
    painter.reset();
    if (error) std::rethrow_exception(error);
    return nullptr;
}

void TGIFImage::LaunchPainter(TGIFPainter* painter) {
    if (painter != nullptr && painter->Threaded()) painter->Resume();
}

void TGIFImage::StopPainter(TGIFPainter* painter) {
    if (painter == nullptr) return;
    painter->Terminate();
    if (!painter->Threaded()) return;
    if (painter->wake_) painter->wake_->SetEvent();
    painter->SetPriority(TThreadPriority::tpNormal);
    // A painter never launched runs its (now empty) loop and ends.
    if (painter->Suspended()) painter->Resume();
}

void TGIFImage::HaltPainter() {
    for (;;) {
        std::unique_lock lock(PainterLock);
        TGIFPainter* painter = CurrentPainter;
        if (painter == nullptr) break;
        StopPainter(painter);
        // Without a thread it is further up this stack and ends on its own.
        if (!painter->Threaded()) break;
        TSynchronizeQueue& queue = painter->Queue();
        lock.unlock();
        serveQueue(queue);
    }
    reapPainters();
    DropScreenBitmap();
}

void TGIFImage::HaltAllPainters() {
    for (;;) {
        TSynchronizeQueue* queue = nullptr;
        {
            std::lock_guard guard(PainterLock);
            if (painters_.empty()) break;
            for (auto it = painters_.rbegin(); it != painters_.rend(); ++it) {
                StopPainter(*it);
                if ((*it)->Threaded()) queue = &(*it)->Queue();
            }
        }
        if (queue == nullptr) break;
        serveQueue(*queue);
    }
    reapPainters();
    DropScreenBitmap();
}

void TGIFImage::reapPainters() {
    std::vector<TGIFPainter*> ended;
    {
        std::lock_guard guard(PainterLock);
        ended.swap(endedPainters_);
    }
    // Each has run its termination callback; freeing it waits the moment
    // until its thread has returned from that hand-over, then joins it.
    for (TGIFPainter* painter : ended) delete painter;
}

int TGIFImage::PainterCount() {
    std::lock_guard guard(PainterLock);
    return int(painters_.size());
}

bool TGIFImage::IsAnimating() const {
    std::lock_guard guard(PainterLock);
    return CurrentPainter != nullptr;
}

// Several frames with dfAnimate: a painter paints, into the screen bitmap
// unless dfDirectCanvas, and the draw waits for its first frame.
void TGIFImage::drawAnimated(TCanvas& canvas, const TRect& rect) {
    std::lock_guard guard(PainterLock);
    const bool direct = DrawFlags.Has(dfDirectCanvas);
    if (screenBitmap_ && !direct) {
        drawScreenBitmap(canvas, rect);
        return;
    }
    if (CurrentPainter != nullptr && &CurrentPainter->Canvas() == &canvas && CurrentPainter->Rect() == rect)
        return;  // it goes on painting there
    HaltPainter();

    TCanvas* target = &canvas;
    TRect targetRect = rect;
    if (!direct) {
        auto screen = std::make_unique<TBitmap>();
        screen->SetImage(pf24bit, Width(), Height(), {});
        try {
            screen->SetKeptPalette(ImagePalette());
        } catch (const GIFException&) {
            // No colour table anywhere: the painter meets the same error
            // rendering frame 0 and keeps it; the screen shows the target.
        }
        targetRect = TRect{0, 0, Width(), Height()};
        // The painter paints over what the target shows.
        screen->Canvas().CopyRect(targetRect, canvas, rect);
        setScreenBitmap(std::move(screen));
        target = &screenBitmap_->Canvas();
    }

    TGIFPainter* painter = StartPainter(DrawFlags, *target, targetRect);
    if (painter == nullptr) {
        // None started, or one without a thread ran to its end inside the
        // call: the target gets what the screen bitmap holds now.
        if (!direct && screenBitmap_) drawScreenBitmap(canvas, rect);
        return;
    }
    LaunchPainter(painter);
    if (direct) return;
    for (;;) {
        TGIFPainter* current = CurrentPainter;
        if (current == nullptr || current->Terminated() || current->FirstFramePainted()) break;
        serveQueue(current->Queue());
    }
    if (screenBitmap_) drawScreenBitmap(canvas, rect);
}

}  // namespace lumivance
