// SPDX-License-Identifier: GPL-3.0-or-later
// Batches with --frame N and --frame all: the same files, byte for byte, as
// the single-file form writes for each input; a missing frame fails only its
// picture; the frame files of one input are one output set for the
// existing-file policies, collisions and outputs landing on inputs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "cli/Convert.h"
#include "codecs/Export.h"
#include "imaging/Bitmap.h"
#include "support/GifBuilder.h"
#include "support/ConvertRun.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// The regular files directly in dir, with their bytes.
std::map<std::string, std::vector<uint8_t>> filesIn(const std::string& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return files;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        struct stat st {};
        if (::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) files[name] = ReadFile(dir + "/" + name);
    }
    ::closedir(d);
    return files;
}

// 4 × 2 in three frames (red; a green pixel over it; a blue one), or as
// many of them as asked.
void writeAnimation(const std::string& path, int frames = 3) {
    GifBuilder gif;
    gif.Header(4, 2, {clRed, clLime, clBlue, clWhite}).Loop(0);
    gif.GraphicControl(false, 0, 10, 1).Frame(0, 0, 4, 2).Pixels(2, {0, 0, 0, 0, 0, 0, 0, 0});
    if (frames >= 2) gif.GraphicControl(false, 0, 20, 1).Frame(1, 0, 2, 1).Pixels(2, {1, 3});
    if (frames >= 3) gif.GraphicControl(false, 0, 30, 1).Frame(0, 1, 1, 1).Pixels(2, {2});
    gif.Trailer();
    WriteFile(path, gif.Result());
}

void writeStill(const std::string& path) {
    auto picture = MakePhotoBitmap(7, 5, 3);
    ExportPicture(TExportKind::BMP, *picture, path, {});
}

}  // namespace

// Every (frame, output kind, input) case gives the files the single-file
// form gives for that input, with the same bytes, or fails as it does.
TEST(BatchFrames, SameFilesAsTheSingleForm) {
    struct Case {
        const char* frame;
        const char* format;  // png and webp animate, bmp and jpg do not
        const char* input;   // anim.gif (3 frames) or still.bmp
        std::vector<std::string> files;  // written, empty: the picture fails
    };
    const std::vector<Case> cases = {
        {"2", "png", "anim.gif", {"anim.png"}},
        {"2", "bmp", "anim.gif", {"anim.bmp"}},
        {"all", "png", "anim.gif", {"anim.png"}},
        {"all", "webp", "anim.gif", {"anim.webp"}},
        {"all", "bmp", "anim.gif", {"anim-001.bmp", "anim-002.bmp", "anim-003.bmp"}},
        {"all", "jpg", "anim.gif", {"anim-001.jpg", "anim-002.jpg", "anim-003.jpg"}},
        {"1", "bmp", "still.bmp", {"still.bmp"}},
        {"1", "png", "still.bmp", {"still.png"}},
        {"2", "png", "still.bmp", {}},
        {"all", "png", "still.bmp", {"still.png"}},
        {"all", "bmp", "still.bmp", {"still-001.bmp"}},
    };
    const std::string dir = MakeTempDir("batch-frames-table");
    writeAnimation(dir + "/anim.gif");
    writeStill(dir + "/still.bmp");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frame) + " → " + c.format + " from " + c.input);
        const std::string batchDir = dir + "/batch-" + std::to_string(n), singleDir = dir + "/single-" + std::to_string(n);
        ++n;
        ASSERT_TRUE(Shell("mkdir -p '" + singleDir + "'"));
        const std::string input = dir + "/" + c.input;
        const std::string stem = std::string(c.input).substr(0, std::string(c.input).find('.'));
        const ConvertOutcome single =
            RunTwin({"--invert", "--frame", c.frame, input, singleDir + "/" + stem + "." + c.format});
        const ConvertOutcome batch = RunTwin({"--invert", "--frame", c.frame, "--to", c.format, "--output-dir", batchDir,
                                       "--json", input});
        const auto written = filesIn(batchDir);
        if (c.files.empty()) {
            EXPECT_EQ(single.status, kConvertInputFailed);
            EXPECT_EQ(batch.status, kConvertInputFailed);
            EXPECT_NE(batch.out.find("image 2 demandée, l'image n'en a qu'une"), std::string::npos) << batch.out;
            EXPECT_TRUE(written.empty());
            continue;
        }
        ASSERT_EQ(single.status, kConvertDone) << single.err;
        ASSERT_EQ(batch.status, kConvertDone) << batch.err;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : written) names.push_back(name);
        EXPECT_EQ(names, c.files);
        EXPECT_EQ(written, filesIn(singleDir));
        // One report line: the first file, and how many when more than one.
        EXPECT_NE(batch.out.find("\"output\":\"" + batchDir + "/" + c.files.front() + "\""), std::string::npos)
            << batch.out;
        const std::string files = "\"files\":" + std::to_string(c.files.size());
        EXPECT_EQ(batch.out.find(files) != std::string::npos, c.files.size() > 1) << batch.out;
        EXPECT_EQ(std::count(batch.out.begin(), batch.out.end(), '\n'), 1) << batch.out;
    }
}

TEST(BatchFrames, AMissingFrameFailsOnlyThatPicture) {
    const std::string dir = MakeTempDir("batch-frames-missing");
    writeAnimation(dir + "/three.gif", 3);
    writeAnimation(dir + "/two.gif", 2);
    writeStill(dir + "/still.bmp");
    const ConvertOutcome r = RunTwin({"--frame", "3", "--to", "png", "--jobs", "2", dir + "/three.gif", dir + "/two.gif",
                               dir + "/still.bmp"});
    EXPECT_EQ(r.status, kConvertInputFailed);
    EXPECT_NE(r.err.find("two.gif: image 3 demandée, l'animation en a 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("still.bmp: image 3 demandée, l'image n'en a qu'une"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 convertie, 0 ignorées, 2 en échec sur 3"), std::string::npos) << r.err;
    const auto files = filesIn(dir);
    EXPECT_EQ(files.count("three.png"), 1u);
    EXPECT_EQ(files.count("two.png"), 0u);
    EXPECT_EQ(files.count("still.png"), 0u);
}

// The frame files of one input are one output set: skipped when one of them
// exists, renamed together, never landing on an input or on another input's set.
TEST(BatchFrames, FrameFilesAreOneOutputSet) {
    const std::string dir = MakeTempDir("batch-frames-set");
    writeAnimation(dir + "/anim.gif");
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    const std::vector<std::string> all = {"--frame", "all", "--to", "bmp", dir + "/anim.gif"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), all.begin(), all.end());
        return RunTwin(more);
    };

    // Skip: the first file there, or a later one, skips the input whole.
    WriteFile(dir + "/anim-001.bmp", mine);
    ConvertOutcome r = with({});
    EXPECT_EQ(r.status, kConvertDone) << r.err;
    EXPECT_NE(r.err.find("0 converties, 1 ignorée"), std::string::npos) << r.err;
    ::unlink((dir + "/anim-001.bmp").c_str());
    WriteFile(dir + "/anim-003.bmp", mine);
    r = with({"--json"});
    EXPECT_NE(r.out.find("\"status\":\"skipped\""), std::string::npos) << r.out;
    auto files = filesIn(dir);
    EXPECT_EQ(files.count("anim-001.bmp"), 0u);
    EXPECT_EQ(files.count("anim-002.bmp"), 0u);
    EXPECT_EQ(files["anim-003.bmp"], mine);
    for (const auto& [name, bytes] : files) EXPECT_NE(name[0], '.') << "private file left: " << name;

    // Rename: the whole set takes the first number free for all of its files.
    r = with({"--on-exists", "rename", "--json"});
    EXPECT_EQ(r.status, kConvertDone) << r.err;
    EXPECT_NE(r.out.find("\"output\":\"" + dir + "/anim-1-001.bmp\""), std::string::npos) << r.out;
    files = filesIn(dir);
    for (const char* name : {"anim-1-001.bmp", "anim-1-002.bmp", "anim-1-003.bmp"}) EXPECT_EQ(files.count(name), 1u) << name;
    EXPECT_EQ(files.count("anim-001.bmp"), 0u);
    EXPECT_EQ(files["anim-003.bmp"], mine);

    // Overwrite: every frame file replaced.
    r = with({"--on-exists", "overwrite"});
    EXPECT_EQ(r.status, kConvertDone) << r.err;
    files = filesIn(dir);
    EXPECT_EQ(files["anim-003.bmp"], files["anim-1-003.bmp"]);

    // A frame file that would be an input of the batch, and two inputs with
    // the same set of names, are refused before anything is written.
    const std::string other = MakeTempDir("batch-frames-set-inputs");
    writeAnimation(other + "/a.gif");
    writeStill(other + "/a-002.bmp");
    const std::vector<uint8_t> input = ReadFile(other + "/a-002.bmp");
    r = RunTwin({"--frame", "all", "--to", "bmp", "--on-exists", "overwrite", other});
    EXPECT_EQ(r.status, kConvertOutputFailed);
    EXPECT_NE(r.err.find("la sortie " + other + "/a-002.bmp serait l'entrée " + other + "/a-002.bmp"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(other + "/a-002.bmp"), input);
    EXPECT_EQ(filesIn(other).count("a-001.bmp"), 0u);

    ASSERT_TRUE(Shell("mkdir -p '" + other + "/sub'"));
    writeAnimation(other + "/sub/a.gif", 2);
    r = RunTwin({"--frame", "all", "--to", "bmp", "--output-dir", other + "/out", other + "/a.gif", other + "/sub/a.gif"});
    EXPECT_EQ(r.status, kConvertOutputFailed);
    EXPECT_NE(r.err.find("même sortie " + other + "/out/a-001.bmp"), std::string::npos) << r.err;
    EXPECT_TRUE(filesIn(other + "/out").empty());
}
