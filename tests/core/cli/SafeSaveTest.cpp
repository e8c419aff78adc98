// SPDX-License-Identifier: GPL-3.0-or-later
// Safe saving: a failed save leaves the previous file byte-identical and no
// temporary file behind; a good save keeps the target's permissions.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/mount.h>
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

const std::vector<uint8_t> kPrevious = {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', '\n'};

size_t entriesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

void writeBig(TStream& s, size_t bytes) {
    std::vector<uint8_t> chunk(64 * 1024, 0xAB);
    for (size_t done = 0; done < bytes; done += chunk.size()) s.WriteBuffer(chunk.data(), chunk.size());
}

// Runs body in a child process and returns its exit status (the child
// reports 0 when the save failed with the expected message).
int inChild(const std::function<int()>& body) {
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
    EXPECT_EQ(ReadFile(target).size(), 78u);
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entriesIn(dir), 1u);
}

TEST(SafeSave, SavingThroughASymbolicLinkReplacesTheFileItNames) {
    std::string dir = MakeTempDir("safe-link");
    WriteFile(dir + "/real.bmp", kPrevious);
    fs::create_symlink("real.bmp", dir + "/link.bmp");
    MakeSolidBitmap(1, 1, clRed)->SaveToFile(dir + "/link.bmp");
    EXPECT_TRUE(fs::is_symlink(dir + "/link.bmp"));
    EXPECT_EQ(ReadFile(dir + "/real.bmp").size(), 58u);
}

TEST(SafeSave, AWriterFailureLeavesThePreviousFile) {
    std::string dir = MakeTempDir("safe-throw");
    std::string target = dir + "/out.bin";
    WriteFile(target, kPrevious);
    EXPECT_THROW(SaveFileSafely(target,
                                [](TStream& s) {
                                    writeBig(s, 1 << 20);
                                    throw EWriteError("Erreur d'écriture dans le flux");
                                }),
                 EWriteError);
    EXPECT_EQ(ReadFile(target), kPrevious);
    EXPECT_EQ(entriesIn(dir), 1u);
}

TEST(SafeSave, AFullDiskLeavesThePreviousFileAndNoTemporary) {
    std::string dir = MakeTempDir("safe-full");
    bool mounted = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0;
    std::string target = dir + "/out.bin";
    WriteFile(target, kPrevious);
    int status = inChild([&] {
        if (!mounted) {
            // Not root: the file-size limit plays the full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{128 * 1024, 128 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        try {
            SaveFileSafely(target, [](TStream& s) { writeBig(s, 4 << 20); });
        } catch (const EWriteError& e) {
            return e.Message() == "Erreur d'écriture dans le flux" ? 0 : 2;
        } catch (...) {
            return 3;
        }
        return 1;  // the save claimed success
    });
    EXPECT_EQ(status, 0) << (mounted ? "tmpfs" : "RLIMIT_FSIZE");
    EXPECT_EQ(ReadFile(target), kPrevious);
    EXPECT_EQ(entriesIn(dir), 1u);
    if (mounted) ::umount(dir.c_str());
}

TEST(SafeSave, AnUnwritableFolderLeavesThePreviousFileAndNamesTheFile) {
    std::string dir = MakeTempDir("safe-ro");
    std::string target = dir + "/out.bmp";
    WriteFile(target, kPrevious);
    const bool root = ::geteuid() == 0;
    if (root) {
        ::chmod(dir.c_str(), 0755);  // root's folder: another user cannot write in it
    } else {
        ::chmod(dir.c_str(), 0555);
    }
    int status = inChild([&] {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 4;  // drop to nobody
        try {
            MakeSolidBitmap(2, 2, clRed)->SaveToFile(target);
        } catch (const EFCreateError& e) {
            return e.Message() == "Impossible de créer le fichier " + target ? 0 : 2;
        } catch (...) {
            return 3;
        }
        return 1;
    });
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(target), kPrevious);
    EXPECT_EQ(entriesIn(dir), 1u);
}
