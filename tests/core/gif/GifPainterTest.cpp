// SPDX-License-Identifier: GPL-3.0-or-later
// The animation painter: delays, frame and pass sequences, disposal through
// the work buffers, kept errors, the multi-frame draw and the colorizer's
// single draw, and freeing an image while its painter waits.
#include <gtest/gtest.h>

#include <thread>

#include "codecs/gif/GIFImage.h"
#include "codecs/gif/GifPainter.h"
#include "core/gif/GifPainterTestUtil.h"
#include "core/threads/Polling.h"
#include "imaging/ImageColorizer.h"
#include "runtime/Clock.h"
#include "runtime/Thread.h"
#include "support/TestSupport.h"

namespace lumivance::test {
namespace {

// Without dfThreaded the whole run happens inside StartPainter, which then returns null, so a test
// can check its results as soon as the call returns.
constexpr GifDrawFlags kUnthreaded = kGifDefaultDrawFlags.Without(dfThreaded);
// The expected pictures pair frame bytes 0 to 3 with R, L, B and K, and byte 4 with G as
// background. S is the usual fill of a target before a run, so S in an expectation marks pixels
// that were left alone or put back.
constexpr TColor R = clRed, L = clLime, B = clBlue, K = clBlack, G = clGray, S = clSilver, Y = RGB(255, 255, 0);

// Gives null when the sender is not a painter. The frame callbacks use the result unchecked, while
// the warning handler, which can have other senders, tests it first.
TGIFPainter* painterOf(TObject* sender) { return dynamic_cast<TGIFPainter*>(sender); }
TRect wholeOf(const TBitmap& b) { return TRect{0, 0, b.Width(), b.Height()}; }

// What a run without a thread shows, recorded by the five callbacks: the
// frame and clock time of each OnFrameShow, the passes begun after the
// first, and the target after each frame.
struct Shown {
    std::vector<int> frames;
    std::vector<int64_t> times;
    int passBegins = 0;
    // Snapshots of the target bitmap, one per OnFrameShown. A frame whose disposal keeps it from
    // being drawn still adds an entry, equal to the one before.
    std::vector<std::vector<TColor>> after;
    std::vector<std::string> events;
};

// Plays the image to its end on the calling thread and records what the callbacks see. The manual
// clock moves by itself here, because the painter's waits advance it; nothing else does. The image
// may be used for another run afterwards, since every hook set here is taken off again.
Shown runWithoutThread(TGIFImage& gif, TBitmap& target, GifDrawFlags flags = kUnthreaded,
                       TCanvas* canvas = nullptr) {
    TManualClock clock;
    Shown s;
    gif.PainterClock = &clock;
    gif.OnPaintBegin = [&](TObject*) { s.events.push_back("begin"); };
    gif.OnPassBegin = [&](TObject*) { ++s.passBegins; };
    gif.OnFrameShow = [&](TObject* p) {
        // ActiveImage is read during the callback because the painter is gone by the time
        // StartPainter returns, and at OnPaintFinish it is already -1.
        s.frames.push_back(painterOf(p)->ActiveImage());
        s.times.push_back(clock.Milliseconds());
    };
    gif.OnFrameShown = [&](TObject*) { s.after.push_back(PixelsOf(target)); };
    gif.OnPaintFinish = [&](TObject* p) {
        s.events.push_back("finish");
        EXPECT_EQ(painterOf(p)->ActiveImage(), -1);
    };
    // A canvas passed in replaces only the surface that is painted on; the snapshots still read
    // the target, so that canvas has to draw into the same bitmap. The null result and the empty
    // painter list show that the run is over.
    EXPECT_EQ(gif.StartPainter(flags, canvas != nullptr ? *canvas : target.Canvas(), wholeOf(target)), nullptr);
    EXPECT_EQ(gif.PainterCount(), 0);
    EXPECT_EQ(gif.CurrentPainter, nullptr);
    // The lambdas hold references to s and the clock pointer leads to a local, while the image
    // outlives both. They must be cleared before returning, or a later run would call into dead
    // objects.
    gif.OnPaintBegin = gif.OnPassBegin = gif.OnFrameShow = gif.OnFrameShown = gif.OnPaintFinish = nullptr;
    gif.PainterClock = nullptr;
    return s;
}

// Frames 0, 1, 2 side by side on a 3 × 1 screen in red, lime and blue.
std::vector<AnimationFrame> threeFrames(std::optional<uint16_t> loop0 = {}, std::optional<uint16_t> loop1 = {},
                                        std::optional<uint16_t> loop2 = {}, int delay = 0) {
    // Each frame is one pixel at x = 0, 1 or 2 with colour index 0, 1 or 2, so one finished pass
    // reads red, lime, blue. An empty optional means the frame carries no looping extension.
    return {Frame(0, {0}).Delay(delay).Loop(loop0), Frame(1, {1}).Delay(delay).Loop(loop1),
            Frame(2, {2}).Delay(delay).Loop(loop2)};
}

// ---- Timing ---------------------------------------------------------------------------

TEST(GifPainterTiming, DelayAfterEachDelayTimeAtEachSpeed) {
    struct Case {
        int delayTime, speed;
        int64_t threadedMs, unthreadedMs;
    };
    // At speed 100 a unit lasts 12 ms: Delay Time 1 becomes 3 units, 36 ms, and speed 200 halves
    // that to 18. At speed 0 a thread waits without end, but a run without one would block its
    // caller, so it gets the cap of 1000 units, 12000 ms.
    const Case cases[] = {
        {0, 100, 120, 120}, {0, 200, 60, 60},     {0, 0, kInfinite, 12000},  // Delay Time 0: 10 units
        {1, 100, 36, 36},   {1, 200, 18, 18},     {1, 0, kInfinite, 12000},  // raised to 3 units
        {100, 100, 1200, 1200}, {100, 200, 600, 600}, {100, 0, kInfinite, 12000},
        // Only a painter without a thread cuts the delay to 1000 units.
        {5000, 100, 60000, 12000},
    };
    for (const Case& c : cases) {
        auto gif = LoadAnimation(BuildAnimation(1, 1, {Frame(0, {0}).Delay(c.delayTime)}));
        for (bool threaded : {true, false}) {
            // Made afresh for each call because DelayMilliseconds writes the planned wait and the
            // frame time back into it. With these values nothing is overdue, so no correction
            // enters the result.
            TGIFPainter::TTiming timing{1000, 0};
            const int units = TGIFPainter::FrameDelay(gif->Images()[0], threaded);
            EXPECT_EQ(TGIFPainter::DelayMilliseconds(units, c.speed, threaded, 1000, timing),
                      threaded ? c.threadedMs : c.unthreadedMs)
                << "Delay Time " << c.delayTime << ", speed " << c.speed << (threaded ? ", threaded" : "");
        }
    }
    // This frame has no graphic control extension and hence no Delay Time to read, so FrameDelay
    // has to answer with the fallback.
    auto noControl = LoadAnimation(GifBuilder().Header(1, 1, kAnimationPalette).Frame(0, 0, 1, 1).Pixels(3, {0}).Result());
    EXPECT_EQ(TGIFPainter::FrameDelay(noControl->Images()[0], true), TGIFPainter::FallbackDelay);

    // Half of the time beyond the planned wait comes off the next one; the
    // speed then scales it, rounded to the nearest millisecond.
    TGIFPainter::TTiming late{0, 120};
    // Ten units are 120 ms. The frame came 130 - 120 = 10 ms late, half of that is 5, and 120 - 5
    // = 115. The call also stores 115 and 130 for the next frame's correction.
    EXPECT_EQ(TGIFPainter::DelayMilliseconds(10, 100, true, 130, late), 115);
    EXPECT_EQ(late.Planned, 115);
    EXPECT_EQ(late.LastFrame, 130);
    TGIFPainter::TTiming lateFast{0, 120};
    // The order of the steps matters: (120 - 5) / 2 = 57.5 rounds to 58, whereas scaling first and
    // correcting afterwards would give 60 - 5 = 55.
    EXPECT_EQ(TGIFPainter::DelayMilliseconds(10, 200, true, 130, lateFast), 58);  // 57.5
}

// Follows one threaded painter from its suspended start to its end. The painter hands its paints
// to the main thread through the queue, so each wait for progress has to serve that queue, and
// time passes only through Advance.
TEST(GifPainterTiming, ThreadedPainterWaitsOnTheInjectedClock) {
    struct Case {
        int delayTime, speed;
        int64_t ms;
    };
    const Case cases[] = {{0, 100, 120}, {1, 100, 36},   {100, 100, 1200},     {0, 200, 60},
                          {1, 200, 18},  {100, 200, 600}, {100, 0, kInfinite}};
    for (const Case& c : cases) {
        SCOPED_TRACE("Delay Time " + std::to_string(c.delayTime) + ", speed " + std::to_string(c.speed));
        // Counted before the inner block, so that the comparison after it covers everything the
        // image and its painter started.
        const int threads = TThread::LiveCount();
        {
            // A start other than zero shows that deadlines are absolute: Delay Time 1 at speed 100
            // must give 5036, not 36.
            TManualClock clock(5000);
            TSynchronizeQueue queue;
            auto target = MakeSolidBitmap(2, 1, clWhite);
            auto gif = LoadAnimation(BuildAnimation(2, 1, {Frame(0, {0}).Delay(c.delayTime), Frame(1, {2})}));
            gif->PainterClock = &clock;
            gif->PainterQueue = &queue;
            gif->SpeedPercent = c.speed;
            std::vector<int> shown;
            gif->OnFrameShow = [&](TObject* p) { shown.push_back(painterOf(p)->ActiveImage()); };
            TGIFPainter* painter = gif->StartPainter(kGifDefaultDrawFlags, target->Canvas(), wholeOf(*target));
            ASSERT_NE(painter, nullptr);
            // StartPainter only creates and lists the painter. It runs no step until
            // LaunchPainter, which leaves the caller time to set it up.
            EXPECT_TRUE(painter->Suspended());
            TGIFImage::LaunchPainter(painter);
            // Frame 0 at once, then the wait before frame 1.
            ASSERT_TRUE(ServeUntil(queue, [&] { return clock.Waiters() == 1; }));
            EXPECT_EQ(shown, std::vector<int>{0});
            EXPECT_EQ(clock.NextDeadline(), c.ms == kInfinite ? kInfinite : 5000 + c.ms);
            if (c.ms != kInfinite) {
                // Stops one millisecond short of the deadline and serves the queue, so that a
                // paint sent too soon would show up in the list. The last millisecond then has to
                // release frame 1.
                clock.Advance(c.ms - 1);
                queue.CheckSynchronize(20);
                EXPECT_EQ(shown.size(), 1u) << "frame 1 came early";
                clock.Advance(1);
                ASSERT_TRUE(ServeUntil(queue, [&] { return shown.size() == 2; }));
                // The last frame of a file without a looping extension ends the run.
                ASSERT_TRUE(ServeUntil(queue, [&] { return gif->PainterCount() == 0; }));
                EXPECT_EQ(PixelsOf(*target), (std::vector<TColor>{R, B}));
            }
            // With an endless wait the painter is still listed here. It must be stopped before the
            // block ends, because shown is declared after the image and is destroyed first, while
            // the callback still refers to it.
            gif->HaltAllPainters();
            EXPECT_EQ(gif->PainterCount(), 0);
        }
        EXPECT_EQ(TThread::LiveCount(), threads);
    }
}

// ---- Frame and pass sequences -------------------------------------------------------------

TEST(GifPainter, FramesCallbacksAndDelaysWithoutThread) {
    // The times recorded are those at which frames appear, so the Delay Time of 100 on the last
    // frame enters none of them.
    auto gif = LoadAnimation(BuildAnimation(3, 1,
                                            {Frame(0, {0}).Delay(0), Frame(1, {1}).Delay(1), Frame(2, {2}).Delay(100)}));
    auto target = MakeSolidBitmap(3, 1, S);
    const Shown s = runWithoutThread(*gif, *target);
    EXPECT_EQ(s.frames, (std::vector<int>{0, 1, 2}));
    // One unit before frame 0, then 10 units (Delay Time 0) and 3 units (Delay Time 1).
    EXPECT_EQ(s.times, (std::vector<int64_t>{12, 12 + 120, 12 + 120 + 36}));
    EXPECT_EQ(s.events, (std::vector<std::string>{"begin", "finish"}));
    EXPECT_EQ(s.passBegins, 0);
    // It stops on the last frame.
    EXPECT_EQ(PixelsOf(*target), (std::vector<TColor>{R, L, B}));
}

TEST(GifPainter, LoopCountsAndEmptyFramesWithoutThread) {
    std::vector<AnimationFrame> emptyMiddle = threeFrames(2);
    // The order becomes frame 0, frame 1, empty entry, blue frame. The blue one is never reached,
    // since each pass ends at the empty entry; the loop count of 2 still gives 0, 1, 0, 1.
    emptyMiddle.insert(emptyMiddle.begin() + 2, EmptyEntry());
    std::vector<AnimationFrame> emptyFirst = threeFrames(2);
    emptyFirst.insert(emptyFirst.begin(), EmptyEntry());
    struct Case {
        const char* name;
        std::vector<AnimationFrame> frames;
        GifDrawFlags flags;
        std::vector<int> shown;
        int passBegins;
    };
    // A count of n means n passes in all, and passBegins leaves out the first. With 3 on frame 1
    // the run shows 0, 1, 2 and then twice 1, 2, so two pass beginnings are counted.
    const std::vector<Case> cases = {
        {"no looping extension: one pass", threeFrames(), kUnthreaded, {0, 1, 2}, 0},
        {"Repeats 3 on frame 1: later passes start there", threeFrames({}, 3), kUnthreaded, {0, 1, 2, 1, 2, 1, 2}, 2},
        {"only the first looping extension counts", threeFrames(2, {}, 5), kUnthreaded, {0, 1, 2, 0, 1, 2}, 1},
        {"Repeats 0 without a thread: one pass", threeFrames(0), kUnthreaded, {0, 1, 2}, 0},
        {"without dfLoop: one pass", threeFrames(3), kUnthreaded.Without(dfLoop), {0, 1, 2}, 0},
        {"without dfAnimate: frame 0 only", threeFrames(3), kUnthreaded.Without(dfAnimate), {0}, 0},
        {"an empty frame in the middle ends every pass", emptyMiddle, kUnthreaded, {0, 1, 0, 1}, 1},
        {"an empty first frame: nothing is shown", emptyFirst, kUnthreaded, {}, 0},
        // Passes that show nothing never wait: this run must still end.
        {"dfLoopForever with an empty first frame ends", emptyFirst, kUnthreaded.With(dfLoopForever), {}, 0},
    };
    for (const Case& c : cases) {
        auto gif = LoadAnimation(BuildAnimation(3, 1, c.frames));
        auto target = MakeSolidBitmap(3, 1, S);
        const Shown s = runWithoutThread(*gif, *target, c.flags);
        EXPECT_EQ(s.frames, c.shown) << c.name;
        EXPECT_EQ(s.passBegins, c.passBegins) << c.name;
        // An empty list of frames alone would not rule out painting without a callback, so the
        // target must also still be silver throughout.
        if (c.shown.empty()) {
            EXPECT_EQ(PixelsOf(*target), std::vector<TColor>(3, S)) << c.name;
        }
    }
}

TEST(GifPainter, RepeatsZeroPlaysUntilStoppedWithThread) {
    TManualClock clock;
    TSynchronizeQueue queue;
    auto target = MakeSolidBitmap(3, 1, S);
    // Delay Time 1 is raised to 3 units, so each turn of the loop below moves the clock by 36 ms.
    auto gif = LoadAnimation(BuildAnimation(3, 1, threeFrames(0, {}, {}, /*delay=*/1)));
    gif->PainterClock = &clock;
    gif->PainterQueue = &queue;
    std::vector<int> shown;
    int passBegins = 0;
    gif->OnFrameShow = [&](TObject* p) { shown.push_back(painterOf(p)->ActiveImage()); };
    gif->OnPassBegin = [&](TObject*) { ++passBegins; };
    TGIFImage::LaunchPainter(gif->StartPainter(kGifDefaultDrawFlags, target->Canvas(), wholeOf(*target)));
    // Seven frames are two full passes and the first frame of a third, hence two pass beginnings.
    while (shown.size() < 7) {
        // The second condition matters right after an Advance: the painter may not have woken yet
        // and still be registered with its old deadline. Waiting for a deadline in the future
        // makes sure the next frame has been shown and its own delay has begun.
        ASSERT_TRUE(ServeUntil(queue, [&] { return clock.Waiters() == 1 && clock.NextDeadline() > clock.Milliseconds(); }));
        clock.Advance(clock.NextDeadline() - clock.Milliseconds());
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(passBegins, 2);
    EXPECT_EQ(gif->PainterCount(), 1);
    // The run has no end of its own, so it is stopped here, before shown and passBegins go out of
    // scope ahead of the image whose callbacks use them.
    gif->HaltAllPainters();
    EXPECT_EQ(gif->PainterCount(), 0);
}

// ---- Disposal --------------------------------------------------------------------------------

TEST(GifPainter, DisposalThroughTheWorkBuffers) {
    // A 4 × 1 screen over a silver target; background colour gray (index 4).
    struct Case {
        const char* name;
        std::vector<AnimationFrame> frames;
        GifDrawFlags flags;
        std::vector<std::vector<TColor>> after;  // the target after each frame
    };
    // Disposal takes effect when the next frame comes, so a frame's own snapshot still shows it.
    // In the swap buffer case, lime at x = 1 gives way to silver once blue is drawn at x = 2; blue
    // then gives way to the red beneath it once black is drawn at x = 3, leaving R, S, R, K.
    const std::vector<Case> cases = {
        {"2 restores what the target showed (dfTransparent)",
         {Frame(0, {0, 0, 0, 0}), Frame(1, {2, 2}).Disposal(2), Frame(3, {3})},
         kUnthreaded,
         {{R, R, R, R}, {R, B, B, R}, {R, S, S, K}}},
        {"2 fills with the background colour (no dfTransparent)",
         {Frame(0, {0, 0, 0, 0}), Frame(1, {2, 2}).Disposal(2), Frame(3, {3})},
         kUnthreaded.Without(dfTransparent),
         {{R, R, R, R}, {R, B, B, R}, {R, G, G, K}}},
        {"3 brings back the picture before the frame",
         {Frame(0, {0, 0, 0, 0}).Disposal(1), Frame(1, {2, 2}).Disposal(3), Frame(3, {3}).Disposal(1)},
         kUnthreaded,
         {{R, R, R, R}, {R, B, B, R}, {R, R, R, K}}},
        {"3 after 2 draws through the swap buffer",
         {Frame(0, {0, 0, 0, 0}), Frame(1, {1}).Disposal(2), Frame(2, {2}).Disposal(3), Frame(3, {3}).Disposal(1)},
         kUnthreaded,
         {{R, R, R, R}, {R, L, R, R}, {R, S, B, R}, {R, S, R, K}}},
        {"4 to 7 are not drawn, nor 3 after them",
         {Frame(0, {0, 0, 0, 0}), Frame(1, {1}).Disposal(5), Frame(2, {2}).Disposal(3), Frame(3, {3})},
         kUnthreaded,
         {{R, R, R, R}, {R, R, R, R}, {R, R, R, R}, {R, R, R, K}}},
        // Frame 0 is transparent at its second pixel: without the refill the
        // second pass would show frame 1's lime there.
        {"dfClearOnLoop refills frame 0's area before each pass",
         {Frame(0, {0, 7}).Disposal(1).Transparent(7).Loop(2), Frame(1, {1, 1, 1}).Disposal(1)},
         kUnthreaded.With(dfClearOnLoop),
         {{R, S, S, S}, {R, L, L, L}, {R, S, L, L}, {R, L, L, L}}},
    };
    for (const Case& c : cases) {
        auto gif = LoadAnimation(BuildAnimation(4, 1, c.frames, kAnimationPalette, /*backgroundIndex=*/4));
        auto target = MakeSolidBitmap(4, 1, S);
        // Comparing the whole list also checks the number of frames: the dfClearOnLoop case has
        // two frames and two passes, so four snapshots.
        EXPECT_EQ(runWithoutThread(*gif, *target, c.flags).after, c.after) << c.name;
    }
}

TEST(GifPainter, BackgroundColourOfTheRefill) {
    // Frame 0 (disposal 2) is refilled with the background before frame 1.
    const std::vector<AnimationFrame> frames{Frame(0, {0}).Disposal(2), Frame(1, {2})};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<TColor> backdrop;
        TColor want;
        std::vector<std::string> warnings;
    };
    // Pixel 0 ends up with the refill colour and pixel 1 with frame 1's blue. Index 9 lies outside
    // a table of four entries, so the refill falls back to entry 0, red, and a warning is
    // recorded.
    const std::vector<Case> cases = {
        {"BackdropColor wins", BuildAnimation(2, 1, frames, kAnimationPalette, 1), Y, Y, {}},
        {"the global table's Background Color Index", BuildAnimation(2, 1, frames, kAnimationPalette, 1), {}, L, {}},
        {"an index beyond the table: entry 0", BuildAnimation(2, 1, frames, {R, L, B, K}, 9), {}, R, {kMsgGifBadColorIndex}},
        {"no global table: the window background",
         GifBuilder().Header(2, 1).GraphicControl(false, 0, 0, 2).Frame(0, 0, 1, 1, {R, B}).Pixels(2, {0})
             .GraphicControl(false, 0).Frame(1, 0, 1, 1, {R, B}).Pixels(2, {1}).Trailer().Result(),
         {}, clWhite, {}},
    };
    for (const Case& c : cases) {
        LoadedGif g = LoadGif(c.bytes);
        ASSERT_EQ(g.error, "") << c.name;
        // An empty optional leaves the choice to the file, as in the cases after the first.
        g.image->BackdropColor = c.backdrop;
        auto target = MakeSolidBitmap(2, 1, S);
        // With dfTransparent, disposal 2 would put back the target's silver and the background
        // colour would not be used at all.
        runWithoutThread(*g.image, *target, kUnthreaded.Without(dfTransparent));
        EXPECT_EQ(PixelsOf(*target), (std::vector<TColor>{c.want, B})) << c.name;
        EXPECT_EQ(g.warnings, c.warnings) << c.name;
    }
}

TEST(GifPainter, CheckCanvasStopsBeforePaintingOnAGoneSurface) {
    struct TGoneCanvas : TBitmapCanvas {
        using TBitmapCanvas::TBitmapCanvas;
        // Reports the surface as gone from the start, although drawing on it still reaches the
        // bitmap. The pixels therefore tell whether the painter asked.
        bool IsValid() const override { return false; }
    };
    auto gif = LoadAnimation(BuildAnimation(2, 1, {Frame(0, {0}).Disposal(2), Frame(1, {2})}));
    for (bool check : {false, true}) {
        auto target = MakeSolidBitmap(2, 1, S);
        TGoneCanvas canvas(*target);
        const Shown s = runWithoutThread(*gif, *target, check ? kUnthreaded.With(dfCheckCanvas) : kUnthreaded, &canvas);
        // OnFrameShow comes before the canvas check: with dfCheckCanvas frame 0 is still
        // announced, but nothing is painted and the run ends. Without the flag both frames play,
        // and disposal 2 turns pixel 0 back to silver before blue lands on pixel 1.
        EXPECT_EQ(s.frames, (check ? std::vector<int>{0} : std::vector<int>{0, 1}));
        EXPECT_EQ(PixelsOf(*target), check ? (std::vector<TColor>{S, S}) : (std::vector<TColor>{S, B}));
    }
}

// ---- The draw operation ------------------------------------------------------------------------

const std::vector<AnimationFrame> kTwoFramesLooping{
    Frame(1, {0, 1, 2, 0}).Rows(2).Delay(10).Transparent(1).Loop(0), Frame(0, {2, 2, 2, 2, 2, 2}).Rows(2).Delay(10)};

TEST(GifPainterDraw, ColorizerGetsFrameZeroAndNoThreadOutlivesTheImage) {
    const auto animation = BuildAnimation(3, 2, kTwoFramesLooping);
    // The same first frame in a file of its own gives the expected picture without an animation
    // being involved.
    const auto firstAlone = BuildAnimation(3, 2, {kTwoFramesLooping[0]});
    const std::vector<TColor> frameZero = PixelsOf(*ColorizerDraw(*LoadAnimation(firstAlone)));
    // The frame is two pixels wide at x = 1 with rows 0, 1 and 2, 0. Index 1 is transparent, so
    // the top row reads white, red, white and the bottom row white, blue, red.
    EXPECT_EQ(frameZero, (std::vector<TColor>{clWhite, R, clWhite, clWhite, B, R}));
    const int threads = TThread::LiveCount();
    {
        auto gif = LoadAnimation(animation);
        EXPECT_EQ(PixelsOf(*ColorizerDraw(*gif)), frameZero);
        // The painter lives on in its delay until the image goes.
        EXPECT_EQ(gif->PainterCount(), 1);
        // The draw returns once frame 0 is in the screen bitmap, but the file loops, so exactly
        // one painter thread stays until the image is destroyed at the end of this block.
        EXPECT_EQ(TThread::LiveCount(), threads + 1);
        EXPECT_NE(gif->ScreenBitmap(), nullptr);
    }
    EXPECT_EQ(TThread::LiveCount(), threads);

    // The colorizer draws its own copy of the GIF and frees it at once.
    TImageColorizer animated, still;
    // The loaded image is a temporary that dies at the end of the statement, so the colorizer
    // cannot depend on it later.
    animated.PictureOriginal().SetGraphic(LoadAnimation(animation).get());
    still.PictureOriginal().SetGraphic(LoadAnimation(firstAlone).get());
    EXPECT_EQ(TThread::LiveCount(), threads);
    auto* a = dynamic_cast<TBitmap*>(animated.Picture().Graphic());
    auto* b = dynamic_cast<TBitmap*>(still.Picture().Graphic());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::string why;
    EXPECT_TRUE(SamePixels(*a, *b, &why)) << why;
    EXPECT_EQ(PixelsOf(*a), frameZero);
}

TEST(GifPainterDraw, KeptErrorIsAWarningWithThreadAndRaisedWithout) {
    // Neither the header nor a frame brings a colour table, so loading works and the error arises
    // only when a frame is painted.
    const auto noTable =
        GifBuilder().Header(2, 1).Frame(0, 0, 2, 1).Pixels(2, {0, 1}).Frame(0, 0, 2, 1).Pixels(2, {1, 0}).Trailer().Result();
    LoadedGif g = LoadGif(noTable);
    struct Report {
        int severity;
        std::string message, place;
        bool onMain;
    };
    std::vector<Report> reports;
    const auto mainThread = std::this_thread::get_id();
    g.image->OnGifWarning = [&](TObject* sender, int severity, const std::string& message) {
        TGIFPainter* painter = painterOf(sender);
        // The place is copied while the painter is alive, since the painter may be gone when the
        // reports are read. The thread is noted too: the error arises during a threaded run, yet
        // the handler must be called on the main thread.
        reports.push_back({severity, message, painter != nullptr ? painter->KeptError().Place : "",
                           std::this_thread::get_id() == mainThread});
    };
    EXPECT_EQ(PixelsOf(*ColorizerDraw(*g.image)), std::vector<TColor>(2, clWhite));
    // Stops the painter before the reports are counted, so that none can arrive during the checks.
    g.image->HaltAllPainters();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, kPainterErrorSeverity);
    EXPECT_EQ(reports[0].message, kMsgGifNoColorTable);
    EXPECT_EQ(reports[0].place, "PaintDirect");
    EXPECT_TRUE(reports[0].onMain);

    LoadedGif unthreaded = LoadGif(noTable);
    unthreaded.image->DrawFlags = kUnthreaded;
    // Here the painter runs inside the draw call, so its error can travel to the caller as an
    // exception. The painter must still leave the list on that way out.
    try {
        ColorizerDraw(*unthreaded.image);
        ADD_FAILURE() << "no error out of the draw";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), kMsgGifNoColorTable);
    }
    EXPECT_EQ(unthreaded.image->PainterCount(), 0);
}

TEST(GifPainterDraw, UnthreadedDrawShowsWhereTheRunEnded) {
    auto gif = LoadAnimation(BuildAnimation(3, 1, threeFrames()));
    gif->DrawFlags = kUnthreaded;
    TManualClock clock;
    // The two delays between the frames pass on this clock inside the draw, so the test takes no
    // real time for them and sees the last frame's picture.
    gif->PainterClock = &clock;
    EXPECT_EQ(PixelsOf(*ColorizerDraw(*gif)), (std::vector<TColor>{R, L, B}));
}

TEST(GifPainterDraw, DirectCanvasPaintsTheGivenCanvasWithoutWaiting) {
    // Nobody serves this queue until ServeUntil below, so the target staying silver after Draw
    // shows that the call neither painted nor waited.
    TSynchronizeQueue queue;
    auto target = MakeSolidBitmap(3, 2, S);
    auto gif = LoadAnimation(BuildAnimation(3, 2, kTwoFramesLooping));
    gif->PainterQueue = &queue;
    gif->DrawFlags = kGifDefaultDrawFlags.With(dfDirectCanvas);
    gif->Draw(target->Canvas(), wholeOf(*target));
    TGIFPainter* painter = gif->CurrentPainter;
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(gif->ScreenBitmap(), nullptr);
    EXPECT_EQ(PixelsOf(*target), std::vector<TColor>(6, S)) << "the draw waited for the painter";
    ASSERT_TRUE(ServeUntil(queue, [&] { return painter->FirstFramePainted(); }));
    // Unlike the draw through the screen bitmap, the pixels around the frame and under its
    // transparent index keep the target's silver.
    EXPECT_EQ(PixelsOf(*target), (std::vector<TColor>{S, R, S, S, B, R}));
    // Drawn again onto the same place: the same painter goes on.
    gif->Draw(target->Canvas(), wholeOf(*target));
    EXPECT_EQ(gif->CurrentPainter, painter);
    EXPECT_EQ(gif->PainterCount(), 1);
    // An empty rectangle starts nothing and clears the owner slot.
    EXPECT_EQ(gif->StartPainter(kGifDefaultDrawFlags, target->Canvas(), TRect{1, 1, 1, 2}), nullptr);
    EXPECT_EQ(gif->CurrentPainter, nullptr);
    // The painter from the first draw plays on although the owner slot is empty. Only the list
    // still knows it, so HaltAllPainters is what stops it.
    EXPECT_EQ(gif->PainterCount(), 1);
    gif->HaltAllPainters();
    EXPECT_EQ(gif->PainterCount(), 0);
}

// ---- Lifetime ---------------------------------------------------------------------------------

TEST(GifPainterLifetime, FreeingTheImageStopsAPainterWhereverItIs) {
    enum class Where { NeverLaunched, InItsDelay, WaitingWithoutEnd, InRunOnMain };
    for (Where where : {Where::NeverLaunched, Where::InItsDelay, Where::WaitingWithoutEnd, Where::InRunOnMain}) {
        SCOPED_TRACE(int(where));
        const int threads = TThread::LiveCount();
        TManualClock clock;
        TSynchronizeQueue queue;
        auto target = MakeSolidBitmap(3, 1, S);
        // The clock is never advanced, so a painter that reaches its delay after frame 0 stays
        // there until the image is freed.
        auto gif = LoadAnimation(BuildAnimation(3, 1, threeFrames(0, {}, {}, /*delay=*/100)));
        gif->PainterClock = &clock;
        gif->PainterQueue = &queue;
        if (where == Where::WaitingWithoutEnd) gif->SpeedPercent = 0;
        TGIFPainter* painter = gif->StartPainter(kGifDefaultDrawFlags, target->Canvas(), wholeOf(*target));
        ASSERT_NE(painter, nullptr);
        switch (where) {
            case Where::NeverLaunched: break;
            case Where::InItsDelay:
            case Where::WaitingWithoutEnd:
                TGIFImage::LaunchPainter(painter);
                ASSERT_TRUE(ServeUntil(queue, [&] { return clock.Waiters() == 1; }));
                break;
            case Where::InRunOnMain:
                TGIFImage::LaunchPainter(painter);
                // Frame 0's paint is queued and nobody serves it.
                ASSERT_TRUE(Eventually([&] { return queue.Pending() == 1; }));
                break;
        }
        // In the last case the painter waits for this very thread to run its paint, so the
        // destructor has to release it from that wait before joining, or both would block. Clock
        // and queue are still alive here, as the painter uses them until it ends.
        gif.reset();
        EXPECT_EQ(TThread::LiveCount(), threads);
        // A call left in the queue would later run against a freed painter, so stopping must
        // withdraw it as well.
        EXPECT_EQ(queue.Pending(), 0);
        EXPECT_EQ(clock.Waiters(), 0);
    }
}

}  // namespace
}  // namespace lumivance::test
