// SPDX-License-Identifier: GPL-3.0-or-later
// Safe saving: a failed save leaves the previous file byte-identical and no
// temporary file behind; a good save keeps the target's permissions; every
// kind of target (device, FIFO, links, unwritable files and folders) gets the
// treatment a shell's redirection would give it, without being replaced.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/SafeFile.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;
namespace fs = std::filesystem;

namespace {

// Nine bytes that are no picture, so a file left alone can't be mistaken for a saved bitmap,
// either by content or by size.
const std::vector<uint8_t> kPrevious = {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', '\n'};

// Tests compare this count before and after a save: a forgotten temporary raises it, a lost target
// lowers it. The iterator leaves out "." and "..".
size_t entriesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// Writes whole 64 KiB chunks, so the size is rounded up: asking for 1024 bytes writes 65536.
void writeBig(TStream& s, size_t bytes) {
    std::vector<uint8_t> chunk(64 * 1024, 0xAB);
    for (size_t done = 0; done < bytes; done += chunk.size()) s.WriteBuffer(chunk.data(), chunk.size());
}

// Runs body in a child process and returns its exit status (the child
// reports 0 when the save failed with the expected message).
int inChild(const std::function<int()>& body) {
    // The fork keeps resource limits, ignored signals and a changed user out of the test process.
    // The child leaves through _exit so that it runs none of the parent's exit handlers. A failed
    // expectation in the child would not reach the parent, which is why bodies report by number.
    // Death by a signal maps to 100 plus its number, so SIGKILL gives 109.
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

TEST(SafeSave, ReplacesTheFileAndKeepsItsPermissions) {
    std::string dir = MakeTempDir("safe");
    std::string target = dir + "/picture.bmp";
    WriteFile(target, kPrevious);
    ::chmod(target.c_str(), 0640);
    auto bmp = MakeSolidBitmap(3, 2, clRed);
    bmp->SaveToFile(target);
    // A 54-byte header plus two rows of 3 * 3 = 9 bytes, each padded to 12: 54 + 24 = 78.
    EXPECT_EQ(ReadFile(target).size(), 78u);
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entriesIn(dir), 1u);
}

TEST(SafeSave, SavingThroughASymbolicLinkReplacesTheFileItNames) {
    std::string dir = MakeTempDir("safe-link");
    WriteFile(dir + "/real.bmp", kPrevious);
    // The link text is relative, so it must be resolved from the link's folder and not from the
    // working directory.
    fs::create_symlink("real.bmp", dir + "/link.bmp");
    MakeSolidBitmap(1, 1, clRed)->SaveToFile(dir + "/link.bmp");
    EXPECT_TRUE(fs::is_symlink(dir + "/link.bmp"));
    // 54 bytes of header and one row of 3 bytes padded to 4.
    EXPECT_EQ(ReadFile(dir + "/real.bmp").size(), 58u);
}

TEST(SafeSave, AWriterFailureLeavesThePreviousFile) {
    std::string dir = MakeTempDir("safe-throw");
    std::string target = dir + "/out.bin";
    WriteFile(target, kPrevious);
    EXPECT_THROW(SaveFileSafely(target,
                                [](TStream& s) {
                                    // One mebibyte goes out before the exception, so the failure
                                    // comes when data has already been written and not at the
                                    // opening.
                                    writeBig(s, 1 << 20);
                                    throw EWriteError("Erreur d'écriture dans le flux");
                                }),
                 EWriteError);
    EXPECT_EQ(ReadFile(target), kPrevious);
    EXPECT_EQ(entriesIn(dir), 1u);
}

TEST(SafeSave, AFullDiskLeavesThePreviousFileAndNoTemporary) {
    std::string dir = MakeTempDir("safe-full");
    // Mounting needs root. When it is refused, the child uses a file-size limit instead.
    bool mounted = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0;
    std::string target = dir + "/out.bin";
    // Must come after the mount, which would otherwise hide this file beneath the new file system.
    WriteFile(target, kPrevious);
    int status = inChild([&] {
        if (!mounted) {
            // Not root: the file-size limit plays the full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            // 128 KiB is far below the 4 MiB written. With SIGXFSZ ignored, crossing the limit
            // makes the write fail with an error instead of killing the child.
            rlimit limit{128 * 1024, 128 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        try {
            SaveFileSafely(target, [](TStream& s) { writeBig(s, 4 << 20); });
        } catch (const EWriteError& e) {
            // The codes tell failures apart: 2 is the right exception with the wrong message, 3 is
            // another exception.
            return e.Message() == "Erreur d'écriture dans le flux" ? 0 : 2;
        } catch (...) {
            return 3;
        }
        return 1;  // the save claimed success
    });
    EXPECT_EQ(status, 0) << (mounted ? "tmpfs" : "RLIMIT_FSIZE");
    EXPECT_EQ(ReadFile(target), kPrevious);
    EXPECT_EQ(entriesIn(dir), 1u);
    // Comes last, because the files checked above disappear with the tmpfs.
    if (mounted) ::umount(dir.c_str());
}

namespace {

enum class TNeed { Anyone, Root };
// Refused means EFCreateError, raised when the target can't be opened for saving; WriteFailed
// means EWriteError, raised once the target was accepted but the data could not be written.
enum class TResult { Saved, Refused, WriteFailed };

// One kind of target. setup makes it in dir and returns the name to save to;
// an empty name skips the row (what it needs is not available here).
struct TTargetCase {
    const char* name;
    TNeed need;
    // Has an effect only when the tests run as root; otherwise the current user is already bound
    // by the modes.
    bool asOtherUser;  // as root, the save runs as nobody (root bypasses modes)
    std::function<std::string(const std::string& dir)> setup;
    TResult result;
    // Compared through stat, which follows symbolic links, so it is about the file at the end of
    // the link and not the link itself.
    bool sameInode;    // the file written is the one that was there (links kept)
};

// Starts from zeroes, so a path that can't be followed, such as a dangling link or a link loop,
// comes back with st_nlink 0. The test below relies on that to tell whether the target existed.
struct stat statOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// The explicit chmod gives the exact mode whatever the process umask is.
std::string prepared(const std::string& path, mode_t mode = 0644) {
    WriteFile(path, kPrevious);
    ::chmod(path.c_str(), mode);
    return path;
}

// A writable tmpfs in dir/mnt, later made read-only; empty when mounting is not allowed.
std::string readOnlyMount(const std::string& dir) {
    std::string mnt = dir + "/mnt";
    fs::create_directory(mnt);
    // The mount starts out writable because the file has to be put there before the remount makes
    // it read-only.
    if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) return "";
    prepared(mnt + "/f.bmp");
    if (::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "";
    return mnt + "/f.bmp";
}

}  // namespace

TEST(SafeSave, EachKindOfTargetGetsItsOwnRoad) {
    const bool root = ::geteuid() == 0;
    const std::string longName = std::string(251, 'n') + ".bmp";  // 255 bytes, the longest a name can be
    // Columns: name, need, asOtherUser, setup, result, sameInode. To add a kind of target, add a
    // row; the loop below derives its checks from these values.
    const TTargetCase cases[] = {
        {"regular file", TNeed::Anyone, false, [](auto& d) { return prepared(d + "/f.bmp"); }, TResult::Saved, false},
        {"new file", TNeed::Anyone, false, [](auto& d) { return d + "/f.bmp"; }, TResult::Saved, false},
        {"255-byte name", TNeed::Anyone, false, [&](auto& d) { return prepared(d + "/" + longName); }, TResult::Saved,
         false},
        {"accented name", TNeed::Anyone, false, [](auto& d) { return prepared(d + "/Été à Noël.bmp"); },
         TResult::Saved, false},
        {"mode 0444", TNeed::Anyone, true, [](auto& d) { return prepared(d + "/f.bmp", 0444); }, TResult::Refused,
         true},
        {"immutable", TNeed::Root, false,
         [](auto& d) {
             std::string f = prepared(d + "/f.bmp");
             // Not every file system supports the immutable flag, so a failing chattr skips the
             // row.
             return std::system(("chattr +i '" + f + "' 2>/dev/null").c_str()) == 0 ? f : std::string();
         },
         TResult::Refused, true},
        {"read-only mount", TNeed::Root, false, readOnlyMount, TResult::Refused, true},
        {"hard link", TNeed::Anyone, false,
         [](auto& d) {
             prepared(d + "/a.bmp");
             // Renaming a new file over b.bmp would cut it off from a.bmp, so the save has to
             // write into the existing inode. The unchanged inode and link count prove it.
             fs::create_hard_link(d + "/a.bmp", d + "/b.bmp");
             return d + "/b.bmp";
         },
         TResult::Saved, true},
        {"symbolic link", TNeed::Anyone, false,
         [](auto& d) {
             prepared(d + "/real.bmp");
             fs::create_symlink("real.bmp", d + "/link.bmp");
             return d + "/link.bmp";
         },
         TResult::Saved, false},
        {"dangling link", TNeed::Anyone, false,
         [](auto& d) {
             // The save must create made.bmp, the file the link names, and keep the link. That is
             // why this row ends with one more entry in the folder.
             fs::create_symlink("made.bmp", d + "/link.bmp");
             return d + "/link.bmp";
         },
         TResult::Saved, false},
        {"link loop", TNeed::Anyone, false,
         [](auto& d) {
             // Each link names the other, so there is no file to reach and nothing may be created.
             fs::create_symlink("b.bmp", d + "/a.bmp");
             fs::create_symlink("a.bmp", d + "/b.bmp");
             return d + "/a.bmp";
         },
         TResult::Refused, false},
        {"folder", TNeed::Anyone, false,
         [](auto& d) {
             fs::create_directory(d + "/f.bmp");
             return d + "/f.bmp";
         },
         TResult::Refused, false},
        {"writable file, unwritable folder", TNeed::Anyone, true,
         [](auto& d) {
             // No temporary can be created beside the file, but the file itself may be written, so
             // the save goes in place and the inode stays.
             std::string f = prepared(d + "/f.bmp", 0666);
             ::chmod(d.c_str(), 0555);
             return f;
         },
         TResult::Saved, true},
        {"unwritable file, unwritable folder", TNeed::Anyone, true,
         [](auto& d) {
             std::string f = prepared(d + "/f.bmp", 0444);
             ::chmod(d.c_str(), 0555);
             return f;
         },
         TResult::Refused, true},
        {"someone else's writable file in a sticky folder", TNeed::Root, true,
         [](auto& d) {
             // In a sticky folder another user may add files but may not rename over one that
             // belongs to someone else. A temporary could be made yet not put in place, so the
             // file is written directly.
             std::string f = prepared(d + "/f.bmp", 0666);
             ::chmod(d.c_str(), 01777);
             return f;
         },
         TResult::Saved, true},
        {"link to /dev/null", TNeed::Anyone, false,
         [](auto& d) {
             fs::create_symlink("/dev/null", d + "/null.bmp");
             return d + "/null.bmp";
         },
         TResult::Saved, true},
        {"link to /dev/full", TNeed::Anyone, false,
         [](auto& d) {
             // /dev/full opens normally and fails each write for lack of space, which tests the
             // path where the error comes after the opening.
             fs::create_symlink("/dev/full", d + "/full.bmp");
             return d + "/full.bmp";
         },
         TResult::WriteFailed, true},
        {"character device made here", TNeed::Root, false,
         [](auto& d) {
             std::string f = d + "/null.bmp";
             // Device 1, 3 is the null device on Linux. A container may forbid mknod even to root,
             // and the row is then skipped.
             return ::mknod(f.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? f : std::string();
         },
         TResult::Saved, true},
        {"FIFO", TNeed::Anyone, false,
         [](auto& d) {
             std::string f = d + "/pipe.bmp";
             ::mkfifo(f.c_str(), 0644);
             return f;
         },
         TResult::Saved, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.need == TNeed::Root && !root) {
            std::printf("[ SKIPPED  ] %s: needs root\n", c.name);
            continue;
        }
        std::string dir = MakeTempDir("target");
        ::chmod(dir.c_str(), 0755);  // nobody may enter it
        std::string target = c.setup(dir);
        if (target.empty()) {
            std::printf("[ SKIPPED  ] %s: not available on this system\n", c.name);
            continue;
        }
        // With the error code, is_fifo returns false for a link loop; the form without it would
        // throw.
        std::error_code ec;
        const bool fifo = fs::is_fifo(target, ec);
        // The FIFO's reader: opened read-write so neither side waits.
        int reader = fifo ? ::open(target.c_str(), O_RDWR | O_NONBLOCK) : -1;
        const struct stat before = statOf(target);
        // Counted after setup, so that links and helper files made by the row are part of the
        // starting point.
        const size_t entriesBefore = entriesIn(dir);
        const bool linkBefore = fs::is_symlink(target);

        int status = inChild([&] {
            // The group goes first: after setuid the process no longer has the right to change it.
            // A failure returns 4 so that the save can't run as root unnoticed.
            if (c.asOtherUser && root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 4;
            try {
                // The child returns 1 when the outcome is the expected one. 5 and 6 mean a wrong
                // or misworded create or write error, 7 another exception, 8 a save that succeeded
                // when it should not have.
                MakeSolidBitmap(3, 2, clRed)->SaveToFile(target);
            } catch (const EFCreateError& e) {
                return c.result == TResult::Refused && e.Message() == "Impossible de créer le fichier " + target ? 1 : 5;
            } catch (const EWriteError& e) {
                return c.result == TResult::WriteFailed && e.Message() == "Erreur d'écriture dans le flux" ? 1 : 6;
            } catch (...) {
                return 7;
            }
            return c.result == TResult::Saved ? 1 : 8;
        });
        EXPECT_EQ(status, 1);
        const struct stat after = statOf(target);
        const bool existed = before.st_nlink != 0;
        // True for a new file and for a dangling link, the cases where a save adds an entry to the
        // folder.
        const bool created = c.result == TResult::Saved && !existed;
        EXPECT_EQ(entriesIn(dir), entriesBefore + (created ? 1 : 0)) << "a file was left or lost";
        EXPECT_EQ(fs::is_symlink(target), linkBefore);
        if (existed) {
            // A device or a FIFO must still be one afterwards: replacing /dev/null by a regular
            // file would be the worst outcome.
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        }
        if (c.sameInode) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_nlink, before.st_nlink);
        }
        // Devices and FIFOs are left out, having no stored content to measure.
        if (c.result == TResult::Saved && S_ISREG(after.st_mode)) {
            EXPECT_EQ(ReadFile(target).size(), 78u);
            if (existed) {
                EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
            }
        }
        if (c.result == TResult::Refused && S_ISREG(before.st_mode)) {
            EXPECT_EQ(ReadFile(target), kPrevious);
        }
        if (fifo) {
            uint8_t got[256];
            // The reader was opened before the save and stays open, so the 78 bytes wait in the
            // pipe after the child has closed its end.
            EXPECT_EQ(::read(reader, got, sizeof got), 78);
            ::close(reader);
        }
        ::chmod(dir.c_str(), 0755);
        // Lifts the immutable flag and the mount so that the folder can be deleted. Where a row
        // has neither, the commands fail and their messages are dropped.
        std::system(("chattr -i '" + dir + "/f.bmp' 2>/dev/null; umount '" + dir + "/mnt' 2>/dev/null").c_str());
    }
}

TEST(SafeSave, AStopSignalMidWriteLeavesNoTemporary) {
    // SIGKILL appears only with an unnamed temporary: no handler can run for it, so a named file
    // would stay behind, whereas an unnamed one disappears with its last descriptor.
    struct Case {
        int signal;
        bool unnamed;
    } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGPIPE, false},
                 {SIGINT, true},  {SIGTERM, true},  {SIGKILL, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.unnamed ? ", unnamed temporary" : ", named temporary"));
        std::string dir = MakeTempDir("safe-signal");
        std::string target = dir + "/big.bmp";
        WriteFile(target, kPrevious);
        // The pipe tells the parent when the data is written, so the signal arrives at a known
        // point and no sleep is needed.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = fork();
        if (pid == 0) {
            ::close(ready[0]);
            // Called in the child, so the setting of the test process stays as it was.
            AllowUnnamedTemporaries(c.unnamed);
            SaveFileSafely(target, [&](TStream& s) {
                writeBig(s, 8 << 20);
                // Reports which road the save really took, since the file system may not offer
                // unnamed temporaries even when they are allowed. The cast throws if the stream is
                // of another type.
                char road = dynamic_cast<TSafeFileStream&>(s).UnnamedTemporary() ? 'U' : 'N';
                (void)!::write(ready[1], &road, 1);
                // Staying inside the writer keeps the save unfinished until the signal ends the
                // process.
                for (;;) ::pause();
            });
            _exit(0);
        }
        ::close(ready[1]);
        char road = 0;
        // Blocks until the child is ready. The parent has closed its own write end, so if the
        // child dies early the read returns 0 and the test fails instead of hanging.
        ASSERT_EQ(::read(ready[0], &road, 1), 1);
        ::close(ready[0]);
        // Taken before the signal, while the temporary still exists.
        const size_t midWrite = entriesIn(dir);
        ::kill(pid, c.signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The process must die of the signal itself and not exit with a code, so that its parent
        // can see it was stopped.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        if (c.unnamed && road != 'U') {
            std::printf("[ SKIPPED  ] %s: no unnamed temporaries on this file system\n", strsignal(c.signal));
            continue;
        }
        // An unnamed temporary has no folder entry, leaving just the target; a named one makes
        // two.
        EXPECT_EQ(midWrite, c.unnamed ? 1u : 2u) << "the temporary was not where expected";
        EXPECT_EQ(entriesIn(dir), 1u);
        EXPECT_EQ(ReadFile(target), kPrevious);
    }
}

// A save without replacing: taken names are passed over (an existing file, a
// dangling link, a file made by someone else while the picture was being
// written) without writing the picture again, and when every name is taken
// nothing is left and nothing changed.
TEST(SafeSave, ANoReplaceSaveTakesTheFirstFreeNameAndNeverReplaces) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        const std::string dir = MakeTempDir("safe-noreplace");
        const std::string first = dir + "/a.bin";
        WriteFile(first, kPrevious);
        fs::create_symlink("nowhere.bin", dir + "/a-1.bin");
        auto names = [&](int last) {
            return [&, last](int n) { return n > last ? std::string() : n == 0 ? first : dir + "/a-" + std::to_string(n) + ".bin"; };
        };
        AllowUnnamedTemporaries(unnamed);
        int writes = 0;
        bool unnamedRoad = false;
        auto writer = [&](TStream& s) {
            ++writes;
            unnamedRoad = dynamic_cast<TSafeFileStream&>(s).UnnamedTemporary();
            writeBig(s, 320 * 1024);
            WriteFile(dir + "/a-2.bin", kPrevious);  // another program takes a name meanwhile
        };
        EXPECT_EQ(Save(first, TSavePolicy::FirstFree(names(3)), writer), dir + "/a-3.bin");
        if (unnamed && !unnamedRoad) {
            std::printf("[ SKIPPED  ] no unnamed temporaries on this file system\n");
            AllowUnnamedTemporaries(true);
            continue;
        }
        EXPECT_EQ(unnamedRoad, unnamed);
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(ReadFile(dir + "/a-3.bin").size(), 320u * 1024u);
        EXPECT_EQ(ReadFile(first), kPrevious);
        EXPECT_EQ(ReadFile(dir + "/a-2.bin"), kPrevious);
        EXPECT_TRUE(fs::is_symlink(dir + "/a-1.bin"));
        EXPECT_FALSE(fs::exists(dir + "/nowhere.bin"));

        // Every name taken: EFileExists, and the folder as it was.
        EXPECT_THROW(Save(first, TSavePolicy::FirstFree(names(3)), [](TStream& s) { writeBig(s, 1024); }),
                     EFileExists);
        EXPECT_EQ(entriesIn(dir), 4u);
        EXPECT_EQ(ReadFile(first), kPrevious);
        // The replacing policy replaces as usual.
        SaveFileSafely(first, [](TStream& s) { writeBig(s, 1024); });
        EXPECT_EQ(ReadFile(first).size(), 64u * 1024u);
        AllowUnnamedTemporaries(true);
    }
}

// A process killed while its temporary has a name (between writing and
// naming) leaves that temporary; a later run recognises it by its name and
// removes it, while the temporaries of running processes and unrelated
// hidden files stay.
TEST(SafeSave, TemporariesOfKilledProcessesAreRemovedByALaterRun) {
    const std::string dir = MakeTempDir("safe-stale");
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
        if (replacing) WriteFile(dir + "/a.bin", kPrevious);
        const int status = inChild([&] {
            AllowUnnamedTemporaries(false);
            SaveFileSafely(dir + "/a.bin", [](TStream& s) {
                writeBig(s, 64 * 1024);
                ::kill(::getpid(), SIGKILL);
            });
            return 0;
        });
        ASSERT_EQ(status, 100 + SIGKILL);
    }
    WriteFile(dir + "/.lumivance-notes", kPrevious);  // not a temporary's name
    size_t hidden = 0;
    for (const auto& e : fs::directory_iterator(dir))
        hidden += e.path().filename().string().rfind(".lumivance-", 0) == 0;
    ASSERT_EQ(hidden, 3u);  // two left by the kills, and the unrelated file
    // This process's own temporary, while it writes, is never taken for a stale one.
    SaveFileSafely(dir + "/b.bin", [&](TStream& s) {
        writeBig(s, 1024);
        AllowUnnamedTemporaries(true);
        EXPECT_EQ(RemoveStaleTemporaries(dir), 2);
    });
    EXPECT_EQ(ReadFile(dir + "/a.bin"), kPrevious);
    EXPECT_EQ(ReadFile(dir + "/b.bin").size(), 64u * 1024u);
    EXPECT_EQ(ReadFile(dir + "/.lumivance-notes"), kPrevious);
    EXPECT_EQ(entriesIn(dir), 3u);
}

// A set saved without replacing: every name or none; the next attempt's
// names when one is taken; nothing left behind when every attempt fails.
TEST(SafeSave, ASetTakesAllItsNamesOrNone) {
    const std::string dir = MakeTempDir("safe-set");
    WriteFile(dir + "/f-002.bin", kPrevious);
    auto names = [&](int last) {
        return [&dir, last](int n) {
            std::vector<std::string> set;
            if (n > last) return set;
            const std::string stem = dir + "/f" + (n == 0 ? "" : "-" + std::to_string(n));
            for (int i = 1; i <= 3; ++i) set.push_back(stem + "-00" + std::to_string(i) + ".bin");
            return set;
        };
    };
    auto writer = [](size_t i, TStream& s) { writeBig(s, (i + 1) * 64 * 1024); };
    EXPECT_THROW(SaveSet(3, TSaveMode::FirstFreeName, names(0), writer), EFileExists);
    EXPECT_EQ(entriesIn(dir), 1u);
    const auto placed = SaveSet(3, TSaveMode::FirstFreeName, names(5), writer);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0], dir + "/f-1-001.bin");
    EXPECT_EQ(ReadFile(dir + "/f-1-003.bin").size(), 3u * 64u * 1024u);
    EXPECT_EQ(ReadFile(dir + "/f-002.bin"), kPrevious);
    EXPECT_EQ(entriesIn(dir), 4u);
    // A writer that fails leaves nothing of the set.
    EXPECT_THROW(SaveSet(3, TSaveMode::FirstFreeName, names(5),
                         [](size_t i, TStream& s) {
                             if (i == 2) throw EWriteError("disque plein");
                             writeBig(s, 1024);
                         }),
                 EWriteError);
    EXPECT_EQ(entriesIn(dir), 4u);
}

// A group that defers names: a save returns with its file written under a
// temporary name only; Commit names every such file (replacing, or the
// first free candidate, even when another program took a name meanwhile)
// and tells each save the name it took.
TEST(SafeSave, AGroupNamesItsFilesTogetherAtItsCommit) {
    const std::string dir = MakeTempDir("safe-deferred");
    WriteFile(dir + "/old.bin", kPrevious);
    TSaveGroup group(/*defersNames=*/true);
    std::map<std::string, std::string> placed;
    std::vector<std::string> refused;
    auto note = [&](const std::string& asked) {
        return [&, asked](const std::string& name, std::exception_ptr error) {
            if (error == nullptr) {
                placed[asked] = name;
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const EFileExists&) {
                refused.push_back(asked);
            }
        };
    };
    TSavePolicy replace = TSavePolicy::Replace(&group);
    replace.placed = note("old");
    EXPECT_EQ(Save(dir + "/old.bin", replace, [](TStream& s) { writeBig(s, 64 * 1024); }), "");
    TSavePolicy free = TSavePolicy::FirstFree(
        [&](int n) { return n > 2 ? std::string() : dir + "/new" + (n ? "-" + std::to_string(n) : "") + ".bin"; },
        &group);
    free.placed = note("new");
    EXPECT_EQ(Save(dir + "/new.bin", free, [](TStream& s) { writeBig(s, 128 * 1024); }), "");
    TSavePolicy taken = TSavePolicy::FirstFree([&](int n) { return n ? std::string() : dir + "/taken.bin"; }, &group);
    taken.placed = note("taken");
    EXPECT_EQ(Save(dir + "/taken.bin", taken, [](TStream& s) { writeBig(s, 1024); }), "");
    // Before the commit: the old file as it was, no new name, three temporaries.
    EXPECT_EQ(group.Waiting(), 3u);
    EXPECT_EQ(ReadFile(dir + "/old.bin"), kPrevious);
    EXPECT_FALSE(fs::exists(dir + "/new.bin"));
    EXPECT_EQ(entriesIn(dir), 4u);
    WriteFile(dir + "/new.bin", kPrevious);  // another program, meanwhile
    WriteFile(dir + "/taken.bin", kPrevious);
    group.Commit();
    EXPECT_EQ(group.Waiting(), 0u);
    EXPECT_EQ(placed["old"], dir + "/old.bin");
    EXPECT_EQ(placed["new"], dir + "/new-1.bin");
    EXPECT_EQ(refused, std::vector<std::string>{"taken"});
    EXPECT_EQ(ReadFile(dir + "/old.bin").size(), 64u * 1024u);
    EXPECT_EQ(ReadFile(dir + "/new-1.bin").size(), 128u * 1024u);
    EXPECT_EQ(ReadFile(dir + "/new.bin"), kPrevious);
    EXPECT_EQ(ReadFile(dir + "/taken.bin"), kPrevious);
    EXPECT_EQ(entriesIn(dir), 4u);  // old, new, new-1, taken: no temporary left
    // Without a callback a save in the same group is named at once.
    EXPECT_EQ(Save(dir + "/now.bin", TSavePolicy::Replace(&group), [](TStream& s) { writeBig(s, 1024); }),
              dir + "/now.bin");
    EXPECT_TRUE(fs::exists(dir + "/now.bin"));
}
