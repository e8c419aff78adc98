// SPDX-License-Identifier: GPL-3.0-or-later
// lumivance-convert run as its own process: every option at the ends of the
// int range, memory and thread limits, a standard output that cannot be
// written, and stop signals during a save. Whatever happens, the command
// ends with a message and a status (or by the signal that stopped it),
// never with an abort. (Under the sanitizer build, undefined behaviour in
// any effect also ends the command with an abort, which these tests catch.)
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <future>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "imaging/Bitmap.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // reserves terabytes of address space: no address-space limit
#else
constexpr bool kAddressSanitizer = false;
#endif

struct TwinRun {
    bool signaled = false;
    int status = -1;  // the exit status, or the signal
    std::string out, err;
};

// stdoutMode: "pipe" captures it, "full" sends it to /dev/full, "closed" closes it.
TwinRun runTwin(const std::vector<std::string>& args, const std::function<void()>& inChild = {},
            const std::string& stdoutMode = "pipe") {
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) std::abort();
    // Everything the child needs is made before the fork: other threads may
    // hold the allocator's lock, so the child only calls system functions.
    std::vector<char*> argv{const_cast<char*>(LUMIVANCE_CONVERT)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (stdoutMode == "pipe") {
            ::dup2(outPipe[1], 1);
        } else if (stdoutMode == "full") {
            int fd = ::open("/dev/full", O_WRONLY);
            ::dup2(fd, 1);
        } else {
            ::close(1);
        }
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]), ::close(errPipe[0]);
        if (inChild) inChild();
        ::execv(LUMIVANCE_CONVERT, argv.data());
        _exit(127);
    }
    ::close(outPipe[1]), ::close(errPipe[1]);
    auto drain = [](int fd) {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        ::close(fd);
        return text;
    };
    TwinRun r;
    std::string err;
    std::thread errReader([&] { err = drain(errPipe[0]); });
    r.out = drain(outPipe[0]);
    errReader.join();
    r.err = err;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.signaled = WIFSIGNALED(status);
    r.status = r.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    return r;
}

std::string describe(const TwinRun& r) {
    return (r.signaled ? "killed by signal " : "exit ") + std::to_string(r.status) + ", stderr: " + r.err;
}

// The effect options, as the command's help lists them under "Effets :".
std::vector<std::pair<std::string, bool>> effectOptions() {
    TwinRun help = runTwin({"--help"});
    std::vector<std::pair<std::string, bool>> options;
    std::istringstream lines(help.out);
    bool inEffects = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Effets :") inEffects = true;
        if (line.empty()) inEffects = false;
        if (!inEffects || line.rfind("  --", 0) != 0) continue;
        std::istringstream words(line);
        std::string name, value;
        words >> name >> value;
        if (name == "--info" || name == "--help" || name == "--version") continue;
        options.emplace_back(name, value == "N");
    }
    return options;
}

}  // namespace

TEST(ConvertProcess, EveryOptionTakesTheEndsOfTheIntRange) {
    std::string dir = MakeTempDir("twin-values");
    MakePhotoBitmap(40, 9)->SaveToFile(dir + "/in.bmp");
    auto options = effectOptions();
    ASSERT_GE(options.size(), 15u);
    for (const auto& [name, takesValue] : options) {
        // The values of one option run side by side.
        std::vector<std::pair<std::string, std::future<TwinRun>>> runs;
        for (const char* value : {"-2147483648", "-1", "0", "255", "256", "2147483647"}) {
            std::vector<std::string> args{name};
            if (takesValue) args.push_back(value);
            args.push_back(dir + "/in.bmp");
            args.push_back(dir + "/out-" + std::to_string(runs.size()) + ".png");
            runs.emplace_back(name + " " + (takesValue ? value : ""),
                              std::async(std::launch::async, [args] { return runTwin(args); }));
            if (!takesValue) break;
        }
        for (auto& [what, run] : runs) {
            TwinRun r = run.get();
            SCOPED_TRACE(what);
            EXPECT_FALSE(r.signaled) << describe(r);
            // Done, or an effect that cannot apply to this picture, with its message.
            EXPECT_TRUE(r.status == 0 || r.status == 4) << describe(r);
            if (r.status != 0) {
                EXPECT_EQ(r.err.rfind("lumivance-convert: " + dir + "/in.bmp: ", 0), 0u) << r.err;
            }
        }
    }
}

TEST(ConvertProcess, AMemoryLimitGivesAMessageNeverAnAbort) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    std::string dir = MakeTempDir("twin-memory");
    MakeSolidBitmap(3000, 2000, RGB(90, 120, 200))->SaveToFile(dir + "/in.bmp");
    bool roomiestSucceeded = false;
    for (int megabytes : {60, 80, 100, 125, 150, 200}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        fs::remove(dir + "/out.bmp");
        TwinRun r = runTwin({"--brightness", "10", dir + "/in.bmp", dir + "/out.bmp"}, [megabytes] {
            rlimit limit{rlim_t(megabytes) << 20, rlim_t(megabytes) << 20};
            ::setrlimit(RLIMIT_AS, &limit);
        });
        EXPECT_FALSE(r.signaled) << describe(r);
        if (megabytes == 200) roomiestSucceeded = r.status == 0;
        if (r.status == 0) {
            EXPECT_EQ(fs::file_size(dir + "/out.bmp"), fs::file_size(dir + "/in.bmp"));
        } else {
            EXPECT_TRUE(r.status == 2 || r.status == 3 || r.status == 4) << describe(r);
            EXPECT_EQ(r.err.rfind("lumivance-convert: ", 0), 0u) << r.err;
            EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(dir + "/out.bmp")) << "a failed save left a file";
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), r.status == 0 ? 2 : 1);
    }
    EXPECT_TRUE(roomiestSucceeded) << "200 MB was not enough for an 18 MB picture";
}

TEST(ConvertProcess, NoThreadToSpareStillConverts) {
    std::string dir = MakeTempDir("twin-threads");
    ::chmod(dir.c_str(), 0777);  // nobody writes the output when the test runs as root
    MakePhotoBitmap(600, 500)->SaveToFile(dir + "/in.bmp");
    TwinRun free = runTwin({"--brightness", "10", "--saturation", "40", dir + "/in.bmp", dir + "/free.bmp"});
    ASSERT_EQ(free.status, 0) << describe(free);
    TwinRun limited = runTwin({"--brightness", "10", "--saturation", "40", dir + "/in.bmp", dir + "/one.bmp"}, [] {
        // Root ignores the process limit: the command then runs as nobody.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(120);
        rlimit one{1, 1};  // the user already runs a process, so no thread can start
        ::setrlimit(RLIMIT_NPROC, &one);
        // The leak checker of the sanitizer build needs a thread of its own at exit.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    });
    ASSERT_FALSE(limited.signaled) << describe(limited);
    ASSERT_EQ(limited.status, 0) << describe(limited);
    EXPECT_EQ(ReadFile(dir + "/one.bmp"), ReadFile(dir + "/free.bmp"));
}

TEST(ConvertProcess, StandardOutputFullOrClosedIsExitThree) {
    std::string dir = MakeTempDir("twin-stdout");
    MakeSolidBitmap(3, 3, clRed)->SaveToFile(dir + "/in.bmp");
    for (const char* mode : {"full", "closed"}) {
        for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"--version"}, {"--info", dir + "/in.bmp"}}) {
            SCOPED_TRACE(std::string(mode) + " " + args[0]);
            TwinRun r = runTwin(args, {}, mode);
            EXPECT_FALSE(r.signaled) << describe(r);
            EXPECT_EQ(r.status, 3) << describe(r);
            EXPECT_NE(r.err.find("Erreur d'écriture dans le flux"), std::string::npos) << r.err;
        }
    }
}

namespace {

// Whether the process pid has a file open in folder (its save's temporary:
// an unnamed one shows as "folder/#… (deleted)", a named one by its name).
bool savingInto(pid_t pid, const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(e.path(), linkError).string();
        if (!linkError && target.rfind(folder + "/", 0) == 0) return true;
    }
    return false;
}

std::map<std::string, std::vector<uint8_t>> filesIn(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = ReadFile(e.path());
    return files;
}

}  // namespace

// A stop signal during the save: one conversion ends at once by the signal,
// leaving the previous output as it was; a batch stops starting pictures,
// prints its summary and exits with 130. Neither leaves a partial or hidden
// file.
TEST(ConvertProcess, AStopSignalMidSaveLeavesOnlyWholeFiles) {
    const std::string dir = MakeTempDir("convert-signal");
    fs::create_directories(dir + "/in");
    for (int i = 0; i < 4; ++i) MakePhotoBitmap(1600, 1600, 7)->SaveToFile(dir + "/in/p" + std::to_string(i) + ".bmp");
    TwinRun whole = runTwin({dir + "/in/p0.bmp", dir + "/ref.png"});
    ASSERT_EQ(whole.status, 0) << describe(whole);
    const auto reference = ReadFile(dir + "/ref.png");
    const std::vector<uint8_t> previous = {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};

    struct Case {
        const char* name;
        bool batch;
        int signal;
    } cases[] = {{"single, SIGINT", false, SIGINT}, {"single, SIGTERM", false, SIGTERM}, {"batch, SIGINT", true, SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/out-" + std::to_string(&c - cases);
        fs::create_directories(out);
        if (!c.batch) WriteFile(out + "/p0.png", previous);
        std::vector<std::string> args = c.batch ? std::vector<std::string>{"--to", "png", "--jobs", "1", "--output-dir", out, dir + "/in"}
                                                : std::vector<std::string>{dir + "/in/p0.bmp", out + "/p0.png"};
        std::vector<char*> argv{const_cast<char*>(LUMIVANCE_CONVERT)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int errPipe[2];
        ASSERT_EQ(::pipe(errPipe), 0);
        pid_t pid = fork();
        if (pid == 0) {
            ::dup2(errPipe[1], 2);
            ::close(errPipe[0]);
            ::execv(LUMIVANCE_CONVERT, argv.data());
            _exit(127);
        }
        ::close(errPipe[1]);
        bool midSave = false;
        for (int i = 0; i < 20000 && !(midSave = savingInto(pid, out)); ++i) ::usleep(200);
        ::kill(pid, c.signal);
        std::string err;
        char buf[4096];
        for (ssize_t n; (n = ::read(errPipe[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
        ::close(errPipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(midSave) << "the save was never seen in progress";
        const auto files = filesIn(out);
        if (c.batch) {
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 130);
            EXPECT_NE(err.find("interrompu"), std::string::npos) << err;
            EXPECT_LT(files.size(), 4u);
            for (const auto& [name, bytes] : files) EXPECT_EQ(bytes, reference) << name;  // whole, none hidden
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status << ", " << err;
            EXPECT_EQ(files, (std::map<std::string, std::vector<uint8_t>>{{"p0.png", previous}}));
        }
    }
}
