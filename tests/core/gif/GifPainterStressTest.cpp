// SPDX-License-Identifier: GPL-3.0-or-later
// Many start / launch / halt cycles of threaded painters, for the thread
// sanitiser: every hand-over between a painter thread and the main thread,
// stops at every point of a run, and no thread or listed painter left behind.
#include <gtest/gtest.h>

#include "codecs/gif/GIFImage.h"
#include "codecs/gif/GifPainter.h"
#include "core/gif/GifPainterTestUtil.h"
#include "runtime/Clock.h"
#include "runtime/Thread.h"
#include "support/TestSupport.h"

namespace lumivance::test {
namespace {

constexpr int kCycles = 12000;

// Four frames on a 4 × 2 screen with the given delays and disposals; the
// first carries a looping extension, the second a transparent pixel.
std::vector<uint8_t> animation(int delay, int firstDisposal, std::optional<uint16_t> loop) {
    return BuildAnimation(4, 2,
                          {Frame(0, {0, 1, 2, 3, 4, 5, 6, 7}).Rows(2).Delay(delay).Disposal(firstDisposal).Loop(loop),
                           Frame(1, {1, 7}).Delay(delay).Disposal((firstDisposal + 1) % 8).Transparent(7),
                           Frame(2, {2, 2}).Rows(2).Delay(delay).Disposal((firstDisposal + 2) % 8),
                           Frame(3, {3}).Delay(delay).Disposal((firstDisposal + 3) % 8)},
                          kAnimationPalette, /*backgroundIndex=*/5);
}

TEST(GifPainterStress, StartLaunchHaltCyclesLeaveNothingBehind) {
    TManualClock clock;
    TSynchronizeQueue queue;
    struct Subject {
        std::unique_ptr<TGIFImage> gif;
        std::unique_ptr<TBitmap> target;
    };
    // Delays 0, 1 and 100; every Disposal Method; endless, counted and no looping.
    std::vector<Subject> subjects;
    const int delays[] = {0, 1, 100};
    const std::optional<uint16_t> loops[] = {0, 2, {}};
    for (int disposal = 0; disposal < 8; ++disposal) {
        Subject s{LoadAnimation(animation(delays[disposal % 3], disposal, loops[disposal % 3])),
                  MakeSolidBitmap(4, 2, clSilver)};
        s.gif->PainterClock = &clock;
        s.gif->PainterQueue = &queue;
        if (disposal % 4 == 1) s.gif->DrawFlags = s.gif->DrawFlags.Without(dfTransparent);
        if (disposal % 4 == 2) s.gif->DrawFlags = s.gif->DrawFlags.With(dfClearOnLoop);
        subjects.push_back(std::move(s));
    }
    const int speeds[] = {0, 100, 200};
    const TRect rect{0, 0, 4, 2};
    const int threads = TThread::LiveCount();

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Subject& s = subjects[size_t(cycle) % subjects.size()];
        TGIFImage& gif = *s.gif;
        gif.SpeedPercent = speeds[(cycle / int(subjects.size())) % 3];
        switch (cycle % 6) {
            case 0: {  // halted at once: the painter may be anywhere in its first steps
                TGIFImage::LaunchPainter(gif.StartPainter(gif.DrawFlags, s.target->Canvas(), rect));
                gif.HaltAllPainters();
                break;
            }
            case 1: {  // never launched
                ASSERT_NE(gif.StartPainter(gif.DrawFlags, s.target->Canvas(), rect), nullptr);
                gif.HaltAllPainters();
                break;
            }
            case 2: {  // a few frames played, then stopped where it is
                TGIFImage::LaunchPainter(gif.StartPainter(gif.DrawFlags, s.target->Canvas(), rect));
                for (int step = 0; step < 4; ++step) {
                    ASSERT_TRUE(ServeUntil(queue, [&] { return clock.Waiters() > 0 || gif.PainterCount() == 0; }));
                    clock.Advance(2000);
                }
                gif.HaltPainter();
                break;
            }
            case 3: {  // the draw: waits for frame 0 in the screen bitmap
                gif.Draw(s.target->Canvas(), rect);
                gif.HaltAllPainters();
                break;
            }
            case 4: {  // two painters on one image, straight onto two canvases
                auto other = MakeSolidBitmap(4, 2, clWhite);
                TGIFImage::LaunchPainter(gif.StartPainter(gif.DrawFlags, s.target->Canvas(), rect));
                TGIFImage::LaunchPainter(gif.StartPainter(gif.DrawFlags.With(dfDirectCanvas), other->Canvas(), rect));
                queue.CheckSynchronize(0);
                gif.HaltAllPainters();
                break;
            }
            case 5: {  // a copy, taken while the source plays, drawn once and freed at once
                // Frames render afresh, the next one on the painter's thread
                // right after the first paint.
                for (int i = 0; i < gif.Images().Count(); ++i) gif.Images()[i].FreeCaches();
                TGIFImage::LaunchPainter(gif.StartPainter(gif.DrawFlags, s.target->Canvas(), rect));
                ASSERT_TRUE(ServeUntil(queue, [&] { return gif.CurrentPainter == nullptr || gif.CurrentPainter->FirstFramePainted(); }));
                auto copy = std::make_unique<TGIFImage>();
                copy->Assign(&gif);
                copy->PainterClock = &clock;
                copy->PainterQueue = &queue;
                auto bitmap = MakeSolidBitmap(4, 2, clWhite);
                copy->Draw(bitmap->Canvas(), rect);
                copy.reset();
                gif.HaltAllPainters();
                break;
            }
        }
        ASSERT_EQ(TThread::LiveCount(), threads) << "cycle " << cycle;
        ASSERT_EQ(gif.PainterCount(), 0) << "cycle " << cycle;
        ASSERT_EQ(gif.CurrentPainter, nullptr) << "cycle " << cycle;
    }
    EXPECT_EQ(queue.Pending(), 0);
    EXPECT_EQ(clock.Waiters(), 0);
}

}  // namespace
}  // namespace lumivance::test
