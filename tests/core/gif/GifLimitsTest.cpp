// SPDX-License-Identifier: GPL-3.0-or-later
// Files that ask for more pixels than the limit are refused before their
// buffers exist: the process's peak memory stays small.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "codecs/gif/GIFImage.h"
#include "core/gif/GifTestUtil.h"
#include "support/GifBuilder.h"

namespace lumivance::test {
namespace {

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string tooLarge(int w, int h) {
    TPictureLimits l = PictureLimits();
    return FormatMessage(kMsgPictureTooLarge,
                         {std::to_string(w), std::to_string(h), std::to_string(l.maxSide), std::to_string(l.maxPixels)});
}

TEST(GifLimits, HugeRequestsAreRefusedWithoutLargeAllocations) {
    const long before = peakRssKiB();
    // A minimal image datum: clear code and end code.
    LzwCodeStream tiny(2);
    tiny.Clear().End();

    LoadedGif screen = LoadGif(GifBuilder().Header(65535, 65535, {clRed, clLime}).Trailer().Result());
    EXPECT_EQ(screen.error, tooLarge(65535, 65535));

    LoadedGif frame =
        LoadGif(GifBuilder().Header(1, 1, {clRed, clLime}).Frame(0, 0, 65535, 65535).Data(tiny).Trailer().Result());
    EXPECT_EQ(frame.error, tooLarge(65535, 65535));

    // 10,000 frames of 4000 × 3000: each fits the limit, together they would
    // need 120 GB. The shared budget, held as one byte a pixel (the memory
    // of 2^27 24-bit pixels), refuses the thirty-fourth.
    GifBuilder many;
    many.Header(4000, 3000, {clRed, clLime});
    for (int i = 0; i < 10000; ++i) many.Frame(0, 0, 4000, 3000).Data(tiny);
    many.Trailer();
    LoadedGif frames = LoadGif(many.Result());
    EXPECT_EQ(frames.error, "Images trop grandes : 120000000000 pixels pour toutes les images (au plus 402653184 "
                            "pixels en tout)");
    EXPECT_EQ(frames.image->Images().Count(), 33);

    const long grownMiB = (peakRssKiB() - before) / 1024;
    EXPECT_LT(grownMiB, 64) << "peak memory grew by " << grownMiB << " MiB";
}

}  // namespace
}  // namespace lumivance::test
