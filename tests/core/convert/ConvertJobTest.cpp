// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion job's pieces: one render pass for many settings, the
// file-name unit and the row pool's helper limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "codecs/RegisterPictureKinds.h"
#include "convert/ConvertJob.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/effects/Neighbourhood.h"
#include "runtime/Exception.h"
#include "runtime/FileNames.h"
#include "runtime/RowPool.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

// Checks that grouping colorizer settings changes the number of render passes but not the pixels,
// that the file-name helpers split and join paths by one rule, and that row loops cover their rows
// however few helpers a thread may use. The colorizer tests count passes through OnRepaint and
// compare a batched picture with one built setter by setter. Noise draws on a shared random state,
// so that state is reset before each of the two renders. The pool tests gather bands under a
// mutex, since the callbacks can run on several threads at once.
TEST(ColorizerUpdate, ManySettingsOnePassSameBytes) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("colorizer-update");
    MakePhotoBitmap(61, 43, 5)->SaveToFile(dir + "/in.bmp");
    using K = TEffectKind;
    const std::vector<std::vector<TEffectSetting>> cases = {
        {{K::Brightness, 40}, {K::Contrast, 20}, {K::Saturation, -30}},
        {{K::ColorNoise, 30}, {K::Mosaic, 4}, {K::Posterize, 40}, {K::Solarise, 90}},
        {{K::Emboss}, {K::Invert}, {K::Splitlight, 3}, {K::MonoNoise, 12}},
        {{K::GaussianBlur, 2}, {K::Saturation, 400}, {K::GrayScale}},
    };
    for (const auto& settings : cases) {
        // One by one, as the sliders do, each setter with its own pass.
        SetRandomState(0);
        TImageColorizer single;
        single.PictureOriginal().LoadFromFile(dir + "/in.bmp");
        for (const auto& s : settings) ApplyEffect(single, s);

        SetRandomState(0);
        TImageColorizer batched;
        int passes = 0;
        batched.OnRepaint = [&] { ++passes; };
        // Opened before the load, so that neither the new picture nor a setter renders on its own;
        // the count stays 0 until EndUpdate makes the single pass.
        batched.BeginUpdate();
        batched.PictureOriginal().LoadFromFile(dir + "/in.bmp");
        for (const auto& s : settings) ApplyEffect(batched, s);
        EXPECT_EQ(passes, 0);
        batched.EndUpdate();
        EXPECT_EQ(passes, 1);
        std::string why;
        // The case number is a pointer distance, which works because settings is a reference into
        // the vector; looping by value would break it.
        EXPECT_TRUE(SamePixels(*batched.Picture().Bitmap(), *single.Picture().Bitmap(), &why)) << why << " case " << (&settings - &cases[0]);
    }
}

TEST(ColorizerUpdate, AFailedSettingLeavesTheScopeWithoutAPass) {
    TImageColorizer c;
    int passes = 0;
    c.OnRepaint = [&] { ++passes; };
    c.SetPictureOriginal(nullptr);
    // The throw unwinds update before EXPECT_THROW catches the exception, so closing the scope is
    // left to its destructor.
    EXPECT_THROW(
        {
            TImageColorizer::TUpdate update(c);
            c.SetPicBrightness(10);
            throw Exception("x");
        },
        Exception);
    // The colorizer is not left in update mode: the next setter renders.
    auto picture = MakePhotoBitmap(8, 8);
    TPicture holder;
    holder.Assign(picture.get());
    c.SetPictureOriginal(&holder);
    // Assigning the picture may already have rendered, so the count restarts here and the 1 below
    // belongs to SetPicContrast alone.
    passes = 0;
    c.SetPicContrast(5);
    EXPECT_EQ(passes, 1);
}

TEST(FileNames, OneRuleForEveryWindow) {
    struct Case {
        std::string name, folder, file, ext, proposed;
    } cases[] = {
        {"/home/u/Photos//chat.gif", "/home/u/Photos", "chat.gif", "gif", "chat.png"},
        {"/home/u/Photos/chat.gif", "/home/u/Photos", "chat.gif", "gif", "chat.png"},
        {"/chat.gif", "/", "chat.gif", "gif", "chat.png"},
        {"//chat.gif", "/", "chat.gif", "gif", "chat.png"},
        {"chat", "", "chat", "", "chat.png"},
        {"dossier.v2/archive.tar.gif", "dossier.v2", "archive.tar.gif", "gif", "archive.tar.png"},
        {"dossier.v2/sans", "dossier.v2", "sans", "", "sans.png"},
        {"", "", "", "", ".png"},
    };
    // Repeated slashes before the name are dropped from the folder, but the root keeps one:
    // //chat.gif gives /. Only a dot in the last part starts an extension, so dossier.v2/sans has
    // none and .png is appended, while archive.tar.gif loses just its gif.
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileDir(c.name), c.folder) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
        EXPECT_EQ(ProposedFileName(c.name, ".png"), c.proposed) << c.name;
    }
    EXPECT_EQ(ChangeFileExt("dossier.v2/sans", ".png"), "dossier.v2/sans.png");
    EXPECT_EQ(ChangeFileExt("a/b.gif", ".png"), "a/b.png");
    EXPECT_EQ(JoinFileName("/", "a.png"), "/a.png");
    EXPECT_EQ(JoinFileName("out", "a.png"), "out/a.png");
}

TEST(RowPoolHelpers, ALimitedThreadKeepsItsBandsAndNeverWaits) {
    TRowPool pool(3);
    std::mutex lock;
    // Runs 100 rows and returns their bands in row order. A negative limit means no THelperLimit
    // at all; threads, when not null, receives the ids of the threads that ran a band.
    auto bandsOf = [&](int limit, std::set<std::thread::id>* threads) {
        std::vector<std::pair<int, int>> bands;
        auto run = [&] {
            pool.ParallelFor(100, [&](int b, int e) {
                std::lock_guard guard(lock);
                bands.emplace_back(b, e);
                if (threads) threads->insert(std::this_thread::get_id());
            }, 4);
        };
        if (limit < 0) {
            run();
        } else {
            TRowPool::THelperLimit helpers(limit);
            run();
        }
        // Threads append in whatever order they get the lock; sorting by first row makes two
        // passes comparable.
        std::sort(bands.begin(), bands.end());
        return bands;
    };
    std::set<std::thread::id> alone;
    // With limit 0 the caller works alone, yet its bands must equal those of an unlimited pass:
    // the split does not depend on how many threads share it.
    EXPECT_EQ(bandsOf(0, &alone), bandsOf(-1, nullptr));
    EXPECT_EQ(alone, std::set<std::thread::id>{std::this_thread::get_id()});

    // Many limited threads at once: each pass completes whether it got the
    // pool or ran alone.
    std::vector<std::thread> threads;
    std::atomic<int> rows{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            TRowPool::THelperLimit helpers(1);
            for (int i = 0; i < 50; ++i) pool.ParallelFor(64, [&](int b, int e) { rows += e - b; }, 4);
        });
    for (auto& t : threads) t.join();
    // 8 threads × 50 passes × 64 rows is 25600; a skipped or repeated band would change the sum.
    EXPECT_EQ(rows.load(), 8 * 50 * 64);
}
