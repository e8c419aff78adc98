// SPDX-License-Identifier: GPL-3.0-or-later
// lumivance-convert batches run as their own process under a time limit:
// every run ends (animated inputs, FIFOs, stop signals), reruns beside the
// inputs find their own outputs, and every failure says which file and why.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/GifBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;
namespace fs = std::filesystem;

namespace {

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
