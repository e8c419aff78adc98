// SPDX-License-Identifier: GPL-3.0-or-later
// The animated writers keep every delay and the loop count, a lone frame
// included, and the frame files of an animation sort in frame order.
#include <gtest/gtest.h>

#include "codecs/AnimationFrames.h"
#include "codecs/webp/WebPImage.h"
#include "convert/ConvertJob.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Makes one 6 × 5 picture per delay, matching the size declared for the animation. The seed moves
// on with each frame, so that frames swapped by a writer can be told apart.
TAnimation animationOf(const std::vector<int>& delays, int loopCount) {
    TAnimation animation;
    animation.width = 6;
    animation.height = 5;
    animation.loopCount = loopCount;
    uint32_t seed = 1;
    for (int delay : delays) animation.frames.push_back({std::shared_ptr<TBitmap>(MakePhotoBitmap(6, 5, seed++)), delay});
    return animation;
}

// The fcTL delays of an APNG file, as seconds.
std::vector<double> apngDelays(const std::vector<uint8_t>& file) {
    std::vector<double> delays;
    // Chunks start after the 8-byte PNG signature. Each takes 12 bytes (length, type, checksum)
    // besides its data, hence the guard and the step.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = Be32(file, at);
        if (std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8) == "fcTL") {
            // The data starts 8 bytes into the chunk, and 20 bytes of sequence number, size and
            // offsets come before the two big-endian delay fields.
            const size_t d = at + 8 + 20;
            const int num = file[d] << 8 | file[d + 1], den = file[d + 2] << 8 | file[d + 3];
            // APNG reads a denominator of 0 as hundredths of a second.
            delays.push_back(double(num) / (den == 0 ? 100 : den));
        }
        at += 12 + length;
    }
    return delays;
}

}  // namespace

TEST(AnimationWriters, ApngDelaysKeepTheirLengthBeyondSixtyFiveSeconds) {
    // Both fields hold 16 bits, so the unit coarsens as the delay grows: 65535 ms still fits in
    // thousandths, 65540 becomes 6554 hundredths, and 700000 needs whole seconds. A negative delay
    // becomes 0.
    struct Case { int ms; uint16_t num, den; } cases[] = {
        {0, 0, 1000}, {100, 100, 1000}, {65535, 65535, 1000}, {65540, 6554, 100},
        {70000, 7000, 100}, {655350, 65535, 100}, {700000, 700, 1}, {-5, 0, 1000},
    };
    for (const Case& c : cases) {
        const TApngDelay d = ApngDelay(c.ms);
        EXPECT_EQ(d.numerator, c.num) << c.ms;
        EXPECT_EQ(d.denominator, c.den) << c.ms;
    }
    const std::vector<double> delays = apngDelays(EncodeAPNG(animationOf({40, 70000, 120000}, 0)));
    EXPECT_EQ(delays, (std::vector<double>{0.04, 70.0, 120.0}));
}

TEST(AnimationWriters, OneFrameWebPKeepsItsDelayAndLoopCount) {
    for (const std::vector<int>& delays : {std::vector<int>{7000}, std::vector<int>{300, 500}}) {
        const TAnimation animation = animationOf(delays, 3);
        // Lossless output is needed for the exact pixel comparison below.
        TExportOptions lossless;
        lossless.webpLossless = true;
        const std::vector<uint8_t> file = EncodeAnimatedWebP(animation, lossless);
        const TAnimation back = DecodeWebPAnimation(file);
        // ASSERT, because the loop indexes the decoded frames by the number of delays.
        ASSERT_EQ(back.frames.size(), delays.size());
        EXPECT_EQ(back.loopCount, 3);
        for (size_t i = 0; i < delays.size(); ++i) {
            EXPECT_EQ(back.frames[i].delayMs, delays[i]);
            EXPECT_TRUE(SamePixels(*back.frames[i].picture, *animation.frames[i].picture));
        }
    }
}

TEST(AnimationWriters, FrameFilesAreNumberedToTheWidthOfTheFrameCount) {
    // The index counts from 0 and the name from 1. The count sets the digits, three at least: 999
    // frames keep three, 1000 take four.
    struct Case { int index, count; const char* name; } cases[] = {
        {0, 0, "d/x-001.jpg"},   {0, 3, "d/x-001.jpg"},     {99, 999, "d/x-100.jpg"},
        {0, 1000, "d/x-0001.jpg"}, {999, 1000, "d/x-1000.jpg"}, {41, 12345, "d/x-00042.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameFileName("d/x.jpg", c.index, c.count), c.name);
}
