// SPDX-License-Identifier: GPL-3.0-or-later
// lumivance-convert batches run as their own process under a time limit:
// every run ends (animated inputs, FIFOs, stop signals), reruns beside the
// inputs find their own outputs, and every failure says which file and why.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "codecs/Export.h"
#include "codecs/FormatTable.h"
#include "convert/Batch.h"
#include "support/GifBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // its shadow memory and quarantine inflate every peak
#else
constexpr bool kAddressSanitizer = false;
#endif

struct TimedRun {
    bool timedOut = false;
    bool signaled = false;
    int status = -1;  // the exit status, or the signal
    std::string out, err;
};

// Runs the twin in dir with args; kills it after limitMs (timedOut). When
// signalAfterMs ≥ 0, sends signal once that time has passed.
TimedRun runTwin(const std::string& dir, const std::vector<std::string>& args, int limitMs = 20000,
                 int signalAfterMs = -1, int signal = SIGINT) {
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) std::abort();
    std::vector<char*> argv{const_cast<char*>(LUMIVANCE_CONVERT)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]), ::close(errPipe[0]);
        if (::chdir(dir.c_str()) != 0) _exit(126);
        ::execv(LUMIVANCE_CONVERT, argv.data());
        _exit(127);
    }
    ::close(outPipe[1]), ::close(errPipe[1]);
    TimedRun r;
    const auto start = std::chrono::steady_clock::now();
    bool signalled = false;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (!signalled && signalAfterMs >= 0 && elapsed >= signalAfterMs) {
            ::kill(pid, signal);
            signalled = true;
        }
        if (elapsed >= limitMs) {
            r.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, 20) <= 0) continue;
        for (auto& f : fds) {
            if (f.fd < 0 || (f.revents & (POLLIN | POLLHUP)) == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(f.fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(f.fd);
                f.fd = -1;
                --open;
            } else {
                (f.fd == outPipe[0] ? r.out : r.err).append(buf, size_t(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.signaled = WIFSIGNALED(status);
    r.status = r.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    return r;
}

std::string describe(const TimedRun& r) {
    return std::string(r.timedOut ? "TIMED OUT, " : "") + (r.signaled ? "killed by signal " : "exit ") +
           std::to_string(r.status) + ", stdout: " + r.out + ", stderr: " + r.err;
}

// Three frames over a 12 × 10 screen: a partial first frame with a
// transparent index, disposal to background, a loop extension.
std::vector<uint8_t> animatedGif() {
    const std::vector<TColor> colors{clBlack, clRed, clLime, clBlue};
    GifBuilder gif;
    gif.Header(12, 10, colors).Loop(0);
    for (int f = 0; f < 3; ++f) {
        std::vector<uint8_t> pixels(size_t(8 * 6));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i + size_t(f)) % 4);
        gif.GraphicControl(true, 0, 5 + f, 2).Frame(f, f, 8, 6).Pixels(2, pixels);
    }
    gif.Trailer();
    return gif.Result();
}

}  // namespace

// The batch draws an animated GIF on a picture thread: it ends, and writes
// what the one-picture form writes.
TEST(BatchEnds, AnimatedGifWithoutFrameOption) {
    const std::string dir = MakeTempDir("batch-anim");
    WriteFile(dir + "/anim.gif", animatedGif());
    for (const std::string ext : {"png", "jpg", "bmp"}) {
        TimedRun single = runTwin(dir, {"anim.gif", "single." + ext});
        ASSERT_EQ(single.status, 0) << describe(single);
        for (const std::string jobs : {"1", "3"}) {
            fs::remove_all(dir + "/o");
            TimedRun batch = runTwin(dir, {"--to", ext, "--jobs", jobs, "--output-dir", "o", "anim.gif"}, 10000);
            ASSERT_FALSE(batch.timedOut) << ext << ": " << describe(batch);
            ASSERT_EQ(batch.status, 0) << describe(batch);
            EXPECT_EQ(ReadFile(dir + "/o/anim." + ext), ReadFile(dir + "/single." + ext)) << ext;
        }
    }
}

namespace {

// Every regular file name in dir.
std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
}

void writeStills(const std::string& dir, const std::vector<std::string>& names) {
    uint32_t seed = 3;
    for (const auto& name : names) {
        MakePhotoBitmap(9, 7, seed++)->SaveToFile(dir + "/" + name);
    }
}

}  // namespace

// The documented rerun beside the inputs: the outputs of the first run are
// not taken for pictures to convert; a run cut short is completed.
TEST(BatchEnds, RerunsBesideTheInputsSkipTheirOwnOutputs) {
    const std::string dir = MakeTempDir("batch-rerun");
    fs::create_directory(dir + "/d");
    WriteFile(dir + "/d/anim.gif", animatedGif());
    writeStills(dir + "/d", {"b.bmp", "c.bmp"});
    TimedRun first = runTwin(dir, {"--to", "png", "d"});
    ASSERT_EQ(first.status, 0) << describe(first);
    const std::set<std::string> all{"anim.gif", "anim.png", "b.bmp", "b.png", "c.bmp", "c.png"};
    EXPECT_EQ(namesIn(dir + "/d"), all);
    const std::vector<uint8_t> anim = ReadFile(dir + "/d/anim.png");

    TimedRun again = runTwin(dir, {"--to", "png", "d"});
    EXPECT_EQ(again.status, 0) << describe(again);
    EXPECT_NE(again.err.find("0 converties, 6 ignorées, 0 en échec"), std::string::npos) << again.err;
    EXPECT_EQ(namesIn(dir + "/d"), all);

    // As after an interrupted run: the missing output is made, the others kept.
    fs::remove(dir + "/d/b.png");
    TimedRun resumed = runTwin(dir, {"--to", "png", "--json", "d"});
    EXPECT_EQ(resumed.status, 0) << describe(resumed);
    EXPECT_EQ(namesIn(dir + "/d"), all);
    EXPECT_EQ(ReadFile(dir + "/d/anim.png"), anim);
    EXPECT_NE(resumed.out.find("\"input\":\"d/b.bmp\",\"output\":\"d/b.png\",\"status\":\"ok\""), std::string::npos)
        << resumed.out;

    // Rename adds one numbered output per source, never one of an output.
    TimedRun renamed = runTwin(dir, {"--to", "png", "--on-exists", "rename", "d"});
    EXPECT_EQ(renamed.status, 0) << describe(renamed);
    std::set<std::string> withCopies = all;
    for (const char* name : {"anim-1.png", "b-1.png", "c-1.png"}) withCopies.insert(name);
    EXPECT_EQ(namesIn(dir + "/d"), withCopies);
}

// The input folder given as the outputs' folder converts its pictures.
TEST(BatchEnds, InputFolderAsOutputFolder) {
    const std::string dir = MakeTempDir("batch-same-folder");
    writeStills(dir, {"a.bmp", "b.bmp"});
    for (int run = 0; run < 2; ++run) {
        TimedRun r = runTwin(dir, {"--to", "jpg", "--output-dir", ".", "."});
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(namesIn(dir), (std::set<std::string>{"a.bmp", "a.jpg", "b.bmp", "b.jpg"})) << "run " << run;
        EXPECT_NE(r.err.find(run == 0 ? "2 converties" : "0 converties, 4 ignorées"), std::string::npos) << r.err;
    }
}

// A FIFO given as an input is refused at once, without opening it; one
// inside a folder, and a sub-folder without --recursive, are told about.
TEST(BatchEnds, FifosAndFoldersAreNamedNotWaitedFor) {
    const std::string dir = MakeTempDir("batch-fifo");
    fs::create_directory(dir + "/d");
    fs::create_directory(dir + "/d/sub");
    writeStills(dir + "/d", {"a.bmp"});
    ASSERT_EQ(::mkfifo((dir + "/d/tube.gif").c_str(), 0600), 0);

    TimedRun named = runTwin(dir, {"--to", "png", "--output-dir", "o1", "d/tube.gif", "d/a.bmp"}, 10000);
    ASSERT_FALSE(named.timedOut) << describe(named);
    EXPECT_EQ(named.status, 2) << describe(named);
    EXPECT_NE(named.err.find("d/tube.gif: c'est un tube nommé"), std::string::npos) << named.err;
    EXPECT_EQ(namesIn(dir + "/o1"), std::set<std::string>{"a.png"});

    TimedRun folder = runTwin(dir, {"--to", "png", "--output-dir", "o2", "d"}, 10000);
    ASSERT_FALSE(folder.timedOut) << describe(folder);
    EXPECT_EQ(folder.status, 0) << describe(folder);
    EXPECT_NE(folder.err.find("d/tube.gif : ignoré, c'est un tube nommé"), std::string::npos) << folder.err;
    EXPECT_NE(folder.err.find("d/sub : dossier ignoré (sans --recursive)"), std::string::npos) << folder.err;
    EXPECT_EQ(namesIn(dir + "/o2"), std::set<std::string>{"a.png"});
}

// Every frame to a still kind, run twice beside the input: the frame files
// of the first run are not inputs of the second.
TEST(BatchEnds, FrameFilesOfAnEarlierRunAreNotInputs) {
    const std::string dir = MakeTempDir("batch-frames-rerun");
    fs::create_directory(dir + "/d");
    WriteFile(dir + "/d/anim.gif", animatedGif());
    const std::set<std::string> all{"anim.gif", "anim-001.bmp", "anim-002.bmp", "anim-003.bmp"};
    for (int run = 0; run < 2; ++run) {
        TimedRun r = runTwin(dir, {"--frame", "all", "--to", "bmp", "d"});
        EXPECT_EQ(r.status, 0) << "run " << run << ": " << describe(r);
        EXPECT_EQ(namesIn(dir + "/d"), all) << "run " << run;
    }
}

// What is wrong with an input is said in French, with the file's name: a
// missing or empty file, a cut PNG, and a cut GIF (converted, with a warning).
TEST(BatchEnds, EveryInputFailureNamesTheFileAndTheCause) {
    const std::string dir = MakeTempDir("batch-messages");
    WriteFile(dir + "/empty.gif", {});
    WriteFile(dir + "/text.jpg", {'h', 'e', 'l', 'l', 'o', '\n'});
    std::vector<uint8_t> cutGif;
    {
        std::vector<uint8_t> pixels(size_t(40 * 30));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7 + i / 40) % 16);
        GifBuilder gif;
        gif.Header(40, 30, std::vector<TColor>(16, clRed)).Frame(0, 0, 40, 30).Pixels(4, pixels).Trailer();
        cutGif.assign(gif.Result().begin(), gif.Result().begin() + long(gif.Result().size() / 2));
    }
    WriteFile(dir + "/cut.gif", cutGif);
    MakePhotoBitmap(30, 20)->SaveToFile(dir + "/whole.bmp");
    ASSERT_EQ(runTwin(dir, {"whole.bmp", "whole.png"}).status, 0);
    std::vector<uint8_t> png = ReadFile(dir + "/whole.png");
    png.resize(png.size() / 2);
    WriteFile(dir + "/cut.png", png);

    struct Case {
        std::string input;
        int status;
        std::string message;
    } cases[] = {
        {"missing.gif", 2, "missing.gif: Impossible d'ouvrir le fichier missing.gif : fichier introuvable"},
        {"missing", 2, "missing: Impossible d'ouvrir le fichier missing : fichier introuvable"},
        {"empty.gif", 2, "empty.gif: Le fichier empty.gif est vide"},
        {"cut.png", 2, "cut.png: Fichier PNG incorrect : "},
        {"text.jpg", 2, "text.jpg: Erreur JPEG #53 : ce n'est pas un fichier JPEG"},
        {"cut.gif", 0, "cut.gif: avertissement : les données de l'image s'arrêtent avant son dernier pixel"},
    };
    for (const auto& c : cases) {
        TimedRun single = runTwin(dir, {c.input, "out.bmp"});
        EXPECT_EQ(single.status, c.status) << c.input << ": " << describe(single);
        EXPECT_NE(single.err.find("lumivance-convert: " + c.message), std::string::npos) << single.err;
        TimedRun batch = runTwin(dir, {"--to", "bmp", "--output-dir", "o", c.input});
        EXPECT_EQ(batch.status, c.status) << c.input << ": " << describe(batch);
        EXPECT_NE(batch.err.find("lumivance-convert: " + c.message), std::string::npos) << batch.err;
    }
}

namespace {

// The peak resident memory of one run of the twin, in bytes.
int64_t peakMemory(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(LUMIVANCE_CONVERT)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(126);
        ::execv(LUMIVANCE_CONVERT, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args.back();
    return int64_t{usage.ru_maxrss} * 1024;
}

}  // namespace

// The batch's memory estimate covers what a conversion really takes, AVIF
// (whose encoder needs far more than the other writers) included.
TEST(BatchEnds, MemoryEstimateCoversEachWriter) {
    if (kAddressSanitizer) GTEST_SKIP() << "peak memory is not the program's own under the address sanitizer";
    const std::string dir = MakeTempDir("batch-memory-estimate");
    MakePhotoBitmap(1200, 900, 5)->SaveToFile(dir + "/big.bmp");
    MakePhotoBitmap(8, 8, 5)->SaveToFile(dir + "/small.bmp");
    for (const char* ext : {"avif", "png", "jpg", "webp", "tif"}) {
        const TFormatRow* format = FindExportFormat(ext);
        ASSERT_NE(format, nullptr) << ext;
        const int64_t base = peakMemory(dir, {"small.bmp", std::string("small.") + ext});
        const int64_t big = peakMemory(dir, {"big.bmp", std::string("big.") + ext});
        EXPECT_LE(big - base, PictureMemoryEstimate(1200, 900, format->id))
            << ext << ": " << (big - base) / (1200 * 900) << " bytes a pixel";
        std::printf("%s: %.1f MB over the small picture, estimate %.1f MB\n", ext, double(big - base) / 1e6,
                    double(PictureMemoryEstimate(1200, 900, format->id)) / 1e6);
    }
}

// --info reads a WebP's size from its headers: a small file describing a
// large canvas is not decoded to be measured.
TEST(BatchEnds, InfoOfAWebPReadsItsHeadersOnly) {
    const std::string dir = MakeTempDir("info-webp");
    TExportOptions lossless;
    lossless.webpLossless = true;
    ExportPicture(TExportKind::WEBP, *MakeSolidBitmap(6000, 5000, clRed), dir + "/large.webp", lossless);
    ASSERT_LT(ReadFile(dir + "/large.webp").size(), 100000u);
    const int64_t base = peakMemory(dir, {"--info", "--json", "large.webp"});
    TimedRun info = runTwin(dir, {"--info", "large.webp"});
    EXPECT_EQ(info.status, 0) << describe(info);
    EXPECT_NE(info.out.find("large.webp: 6000 × 5000 pixels, TWebPGraphic"), std::string::npos) << info.out;
    // The canvas alone would be 120 MB of RGBA.
    if (!kAddressSanitizer) {
        EXPECT_LT(base, int64_t{60} << 20);
    }
}
