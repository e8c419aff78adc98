// SPDX-License-Identifier: GPL-3.0-or-later
// Streams, messages, the resource limit and the row pool.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/RowPool.h"
#include "runtime/Stream.h"

using namespace lumivance;

// Each placeholder takes the next argument, and %d takes its number as text too. %% gives a
// percent sign without using up an argument.
TEST(Messages, PlaceholdersAreFilledInOrder) {
    EXPECT_EQ(FormatMessage("Impossible d'affecter %s à %s", {"TIcon", "TBitmap"}), "Impossible d'affecter TIcon à TBitmap");
    EXPECT_EQ(FormatMessage("Erreur JPEG #%d", {"42"}), "Erreur JPEG #42");
    EXPECT_EQ(FormatMessage("100%% (.%s)", {""}), "100% (.)");
}

TEST(Streams, OpeningAMissingFileNamesIt) {
    try {
        TFileStream f("/nonexistent/x.bmp");
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Impossible d'ouvrir le fichier /nonexistent/x.bmp : fichier introuvable");
    }
}

TEST(Streams, ShortReadsAndWritesRaiseTheStreamMessages) {
    std::vector<uint8_t> bytes = {1, 2, 3};
    TReadOnlyMemoryStream in(bytes);
    uint8_t buf[4];
    // Three bytes are there and four are asked for: ReadBuffer delivers the full count or raises.
    EXPECT_THROW(in.ReadBuffer(buf, 4), EReadError);
    try {
        // The stream is read-only, so even one byte cannot be written, and WriteBuffer raises
        // instead of returning a short count.
        in.WriteBuffer(buf, 1);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Erreur d'écriture dans le flux");
    }
}

TEST(ResourceLimit, RefusesSidesAndAreasBeyondTheLimitIn64Bits) {
    // 65535 × 2048 = 134215680 pixels, just under the limit of 2^27 = 134217728.
    EXPECT_TRUE(PictureSizeAllowed(65535, 2048));
    EXPECT_TRUE(PictureSizeAllowed(0, 0));
    // The area is small here; the side alone is over its limit of 65535.
    EXPECT_FALSE(PictureSizeAllowed(65536, 1));
    EXPECT_FALSE(PictureSizeAllowed(65535, 65535));  // 4.29e9 pixels
    EXPECT_FALSE(PictureSizeAllowed(-1, 10));
    // The product would be 2^80, too large even for 64 bits, so the sides have to refuse it.
    EXPECT_FALSE(PictureSizeAllowed(int64_t{1} << 40, int64_t{1} << 40));
    EXPECT_THROW(CheckPictureSize(70000, 1), EPictureTooLarge);
}

TEST(ResourceLimit, ABudgetIsSharedByTheImagesOfOneFile) {
    TPixelBudget budget;
    budget.Take(8192, 8192);  // 2^26
    budget.Take(8192, 8192);  // 2^27 in all
    try {
        // The total may reach 2^27 but not pass it. The message counts the refused image too:
        // 134217728 + 40000 = 134257728.
        budget.Take(200, 200);
        ADD_FAILURE() << "the budget was overrun";
    } catch (const EPictureTooLarge& e) {
        EXPECT_EQ(e.Message(), "Images trop grandes : 134257728 pixels pour toutes les images (au plus 134217728 "
                               "pixels en tout)");
    }
}

TEST(RowPool, WorksWithTheThreadsItCouldStart) {
    for (int allowed : {0, 1, 3}) {
        // The limit is shared by all pools, so it is set just before the constructor starts its
        // threads and lifted with -1 right after.
        TRowPool::LimitThreadStarts(allowed);
        TRowPool pool(8);
        TRowPool::LimitThreadStarts(-1);
        // The calling thread works as well, so a pool that could start no thread still has one.
        EXPECT_EQ(pool.Threads(), allowed + 1);
        std::vector<std::atomic<int>> seen(1000);
        pool.ParallelFor(1000, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) ++seen[static_cast<size_t>(i)];
        });
        // Exactly 1 proves that the bands neither overlap nor leave a row out.
        for (const auto& s : seen) ASSERT_EQ(s.load(), 1);
    }
}

TEST(RowPool, ABandsFailureReachesTheCallerAndThePoolGoesOn) {
    TRowPool pool(3);
    for (int failing : {0, 3}) {  // the caller's band and a worker's band
        std::atomic<int> rows{0};
        try {
            pool.ParallelFor(
                400,
                [&](int begin, int end) {
                    // Four bands over 400 rows begin at 0, 100, 200 and 300, so exactly one of
                    // them fails.
                    if (begin == failing * 100) throw EOutOfResources(kMsgOutOfMemory);
                    rows += end - begin;
                },
                4);
            ADD_FAILURE() << "the failure was lost";
        } catch (const EOutOfResources& e) {
            EXPECT_EQ(e.Message(), kMsgOutOfMemory);
        }
        // The count can be read here because ParallelFor rethrows after the other three bands have
        // ended.
        EXPECT_EQ(rows.load(), 300);  // the other bands still ran
    }
    std::atomic<int> rows{0};
    pool.ParallelFor(10, [&](int begin, int end) { rows += end - begin; });
    EXPECT_EQ(rows.load(), 10);
}

TEST(ResourceLimit, RunningOutOfMemoryBecomesTheProgramsError) {
    EXPECT_EQ(CatchOutOfMemory([] { return 7; }), 7);
    try {
        // The return type is spelled out because a body that just throws would be deduced as void.
        CatchOutOfMemory([]() -> int { throw std::bad_alloc(); });
        ADD_FAILURE();
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), "Mémoire insuffisante pour cette image");
    }
}
