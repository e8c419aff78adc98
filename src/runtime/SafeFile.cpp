// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/SafeFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "runtime/Exception.h"

namespace lumivance {

namespace {

constexpr size_t kBufferSize = 256 * 1024;
// Each write() call gets at most this much, so a slow device or a signal
// never holds one huge call.
constexpr size_t kMaxWritePiece = 1 << 20;
// Symbolic links followed before a chain counts as a loop (the kernel's own figure).
constexpr int kMaxLinkHops = 40;
// Temporary names have a fixed length, so any target name up to 255 bytes
// works: ".lumivance-HHHH-PPPPPPPP-RRRRRR", the host's tag, the process id
// (both in hexadecimal) and 6 random characters. A later run tells a
// temporary left by a killed process from one being written by its host
// and process.
constexpr const char* kTempPrefix = ".lumivance-";
constexpr size_t kTempPrefixLength = 11;
constexpr size_t kTempNameLength = kTempPrefixLength + 4 + 1 + 8 + 1 + 6;

std::atomic<bool> unnamedAllowed{true};

// Four hexadecimal digits of the host's name (FNV-1a).
const std::string& hostTag() {
    static const std::string tag = [] {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        uint32_t h = 2166136261u;
        for (const char* c = host; *c != 0; ++c) h = (h ^ uint8_t(*c)) * 16777619u;
        char text[8];
        std::snprintf(text, sizeof text, "%04x", unsigned(h & 0xFFFF));
        return std::string(text);
    }();
    return tag;
}

mode_t currentUmask() {
    // umask can only be read by setting it; done once, before any thread writes files.
    static const mode_t mask = [] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void refuse(const std::string& fileName) {
    throw EFCreateError(FormatMessage(kMsgCannotCreateFile, {fileName}));
}

// Follows symbolic links from path to the file they finally name, which may
// not exist yet (a dangling link gets its target created). Returns false on
// a loop or an unreadable link.
bool followLinks(std::string path, std::string& resolved, struct stat& st, bool& exists) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            exists = false;
            resolved = path;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            resolved = path;
            return true;
        }
        std::vector<char> link(static_cast<size_t>(std::max<off_t>(st.st_size, PATH_MAX)) + 1);
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size() - 1);
        if (n <= 0) return false;
        std::string next(link.data(), static_cast<size_t>(n));
        path = next[0] == '/' ? next : folderOf(path) + "/" + next;
    }
    return false;
}

// ---- Removal of named temporaries when the program is stopped by a signal.

struct TCleanupSlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 ready
    int dirFd = -1;
    char name[kTempNameLength + 1] = {};
};
std::array<TCleanupSlot, 64> cleanupSlots;
constexpr std::array<int, 4> kCleanupSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void removeTemporariesAndDie(int sig) {
    const int saved = errno;
    for (auto& slot : cleanupSlots)
        if (slot.state.load() == 2) ::unlinkat(slot.dirFd, slot.name, 0);
    // SA_RESETHAND gave the signal back its default action; raising it again
    // ends the program the way the signal would have.
    ::raise(sig);
    errno = saved;
}

// Looked at for every named temporary, not once: a program's own handler
// may have given a signal back its default action since (SA_RESETHAND).
void installCleanupHandlers() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    for (int sig : kCleanupSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // A signal the program ignores or handles itself is left alone.
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &action, nullptr);
    }
}

int registerTemporary(int dirFd, const std::string& name) {
    installCleanupHandlers();
    for (size_t i = 0; i < cleanupSlots.size(); ++i) {
        int expected = 0;
        if (!cleanupSlots[i].state.compare_exchange_strong(expected, 1)) continue;
        cleanupSlots[i].dirFd = dirFd;
        std::memcpy(cleanupSlots[i].name, name.c_str(), std::min(name.size(), kTempNameLength) + 1);
        cleanupSlots[i].state.store(2);
        return static_cast<int>(i);
    }
    return -1;  // more saves at once than slots: this temporary is not cleaned at a signal
}

void unregisterTemporary(int& slot) {
    if (slot < 0) return;
    cleanupSlots[static_cast<size_t>(slot)].state.store(1);
    cleanupSlots[static_cast<size_t>(slot)].state.store(0);
    slot = -1;
}

std::string randomTempName() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
    char pid[16];
    std::snprintf(pid, sizeof pid, "%08x", unsigned(::getpid()));
    std::string name = kTempPrefix + hostTag() + "-" + pid + "-";
    while (name.size() < kTempNameLength) name += kChars[engine() % (sizeof kChars - 1)];
    return name;
}

// The process id of a temporary name of this host, or -1 when name is not
// one (another host's, or not a temporary's).
long temporaryOwner(const char* name) {
    if (std::strlen(name) != kTempNameLength || std::strncmp(name, kTempPrefix, kTempPrefixLength) != 0) return -1;
    const char* tag = name + kTempPrefixLength;
    if (std::strncmp(tag, hostTag().c_str(), 4) != 0 || tag[4] != '-' || tag[13] != '-') return -1;
    long pid = 0;
    for (int i = 5; i < 13; ++i) {
        const char c = tag[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return -1;
        pid = pid * 16 + digit;
    }
    return pid;
}

// Opens a socket file for writing, as a connected stream client.
int connectSocket(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeFully(int fd, const uint8_t* data, size_t count, int64_t offset) {
    while (count > 0) {
        size_t piece = std::min(count, kMaxWritePiece);
        ssize_t put = offset >= 0 ? ::pwrite(fd, data, piece, offset) : ::write(fd, data, piece);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        count -= static_cast<size_t>(put);
        if (offset >= 0) offset += put;
    }
    return true;
}

}  // namespace

void AllowUnnamedTemporaries(bool allowed) { unnamedAllowed = allowed; }

TSafeFileStream::TSafeFileStream(const std::string& fileName, TFreeNamePicker names, TSaveGroup* group)
    : fileName_(fileName), freeNames_(std::move(names)), group_(group) {
    prepareNoReplace();
}

void TSafeFileStream::prepareNoReplace() {
    (void)currentUmask();
    const std::string first = freeNames_ ? freeNames_(0) : std::string();
    if (first.empty()) refuse(fileName_);
    targetPath_ = first;
    folder_ = folderOf(targetPath_);
    baseName_ = baseOf(targetPath_);
    road_ = TSaveRoad::Replace;
    dirFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) refuse(fileName_);
    try {
        openTemporary(0666 & ~currentUmask(), nullptr);
    } catch (...) {
        ::close(dirFd_);
        dirFd_ = -1;
        throw;
    }
    buffer_.reserve(kBufferSize);
}

TSafeFileStream::TSafeFileStream(const std::string& fileName, TSaveGroup* group) : fileName_(fileName), group_(group) {
    prepareReplace();
}

void TSafeFileStream::prepareReplace() {
    const std::string& fileName = fileName_;
    (void)currentUmask();
    if (fileName.empty()) refuse(fileName);
    struct stat target {};
    bool exists = false;
    if (!followLinks(fileName, targetPath_, target, exists)) refuse(fileName);
    folder_ = folderOf(targetPath_);
    baseName_ = baseOf(targetPath_);
    if (exists && S_ISDIR(target.st_mode)) refuse(fileName);

    if (exists && !S_ISREG(target.st_mode)) {
        // A device, FIFO or socket is never replaced by a file: it gets the bytes.
        road_ = TSaveRoad::Direct;
        fd_ = S_ISSOCK(target.st_mode) ? connectSocket(targetPath_)
                                       : ::open(targetPath_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) refuse(fileName);
        return;
    }

    if (exists) {
        // The user must be allowed to write the file itself, as a shell's
        // redirection requires: mode and ACL (access), immutable flag and
        // read-only mount (the open without truncation).
        if (::faccessat(AT_FDCWD, targetPath_.c_str(), W_OK, AT_EACCESS) != 0) refuse(fileName);
        int probe = ::open(targetPath_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) refuse(fileName);
        bool folderWritable = ::faccessat(AT_FDCWD, folder_.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
        // In a sticky folder (/tmp) only a file's owner may rename over it.
        struct stat folder {};
        if (folderWritable && ::stat(folder_.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
            target.st_uid != ::geteuid() && folder.st_uid != ::geteuid() && ::geteuid() != 0)
            folderWritable = false;
        if (target.st_nlink > 1 || !folderWritable) {
            // Renaming would cut the other links or is not allowed here: the
            // picture is encoded whole, then written into the file itself.
            road_ = TSaveRoad::InPlace;
            fd_ = probe;
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            return;
        }
        ::close(probe);
    }

    road_ = TSaveRoad::Replace;
    existed_ = exists;
    dirFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) refuse(fileName);
    try {
        openTemporary(exists ? (target.st_mode & 07777) : (0666 & ~currentUmask()), exists ? &target : nullptr);
    } catch (...) {
        ::close(dirFd_);
        dirFd_ = -1;
        throw;
    }
    buffer_.reserve(kBufferSize);
}

void TSafeFileStream::openTemporary(mode_t mode, const struct stat* previous) {
    // An unnamed temporary is linked into the folder only when complete,
    // which needs /proc to name its descriptor.
    static const bool procFd = ::access("/proc/self/fd", X_OK) == 0;
    if (unnamedAllowed && procFd) {
        fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        unnamed_ = fd_ >= 0;
    }
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        std::string name = randomTempName();
        cleanupSlot_ = registerTemporary(dirFd_, name);
        fd_ = ::openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            tempName_ = name;
            break;
        }
        unregisterTemporary(cleanupSlot_);
        if (errno != EEXIST) break;
    }
    if (fd_ < 0) refuse(fileName_);

    // A replaced file keeps its permissions (and owner, where allowed);
    // a new file gets the usual 0666 less the umask.
    if (previous != nullptr && (previous->st_uid != ::geteuid() || previous->st_gid != ::getegid())) {
        if (::fchown(fd_, previous->st_uid, previous->st_gid) != 0) mode &= 0777;
    }
    ::fchmod(fd_, mode);
}

TSafeFileStream::~TSafeFileStream() { Discard(); }

void TSafeFileStream::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempName_.empty()) {
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
        tempName_.clear();
    }
    unregisterTemporary(cleanupSlot_);
    if (dirFd_ >= 0) {
        ::close(dirFd_);
        dirFd_ = -1;
    }
    buffer_.clear();
    memory_.Clear();
}

void TSafeFileStream::writeAll(const uint8_t* data, size_t count) {
    if (!writeFully(fd_, data, count, -1)) {
        failed_ = true;
        throw EWriteError(kMsgStreamWriteError);
    }
    filePos_ += static_cast<int64_t>(count);
    // The bytes are handed to the disk a few megabytes at a time while the
    // rest is still being encoded, so the sync at the end has less to wait
    // for. A hint only: its failure changes nothing.
    constexpr int64_t kWritebackBytes = int64_t(1) << 20;
    if (filePos_ - writebackFrom_ >= kWritebackBytes) {
        ::sync_file_range(fd_, writebackFrom_, filePos_ - writebackFrom_, SYNC_FILE_RANGE_WRITE);
        writebackFrom_ = filePos_;
    }
}

void TSafeFileStream::flushBuffer() {
    if (buffer_.empty()) return;
    // Clear first so that a failed flush is not retried from the destructor.
    std::vector<uint8_t> pending;
    pending.swap(buffer_);
    buffer_.reserve(kBufferSize);
    writeAll(pending.data(), pending.size());
}

size_t TSafeFileStream::Write(const void* buffer, size_t count) {
    if (fd_ < 0 || failed_) return 0;
    if (road_ != TSaveRoad::Replace) return memory_.Write(buffer, count);
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (count >= kBufferSize) {
        flushBuffer();
        writeAll(in, count);
        return count;
    }
    if (buffer_.size() + count > kBufferSize) flushBuffer();
    buffer_.insert(buffer_.end(), in, in + count);
    return count;
}

size_t TSafeFileStream::Read(void* buffer, size_t count) {
    if (fd_ < 0) return 0;
    if (road_ != TSaveRoad::Replace) return memory_.Read(buffer, count);
    flushBuffer();
    ssize_t got = ::read(fd_, buffer, count);
    if (got <= 0) return 0;
    filePos_ += got;
    return static_cast<size_t>(got);
}

int64_t TSafeFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (fd_ < 0) return 0;
    if (road_ != TSaveRoad::Replace) return memory_.Seek(offset, origin);
    if (origin == TSeekOrigin::soCurrent && offset == 0) return filePos_ + static_cast<int64_t>(buffer_.size());
    flushBuffer();
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos >= 0) filePos_ = pos;
    return filePos_;
}

int64_t TSafeFileStream::Size() {
    if (fd_ < 0) return 0;
    if (road_ != TSaveRoad::Replace) return memory_.Size();
    flushBuffer();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

void TSafeFileStream::Commit() {
    if (fd_ < 0 || failed_) throw EWriteError(kMsgStreamWriteError);
    try {
        if (road_ == TSaveRoad::Replace && deferred_ && group_ != nullptr && group_->DefersNames()) {
            commitDeferred();
            Discard();
            return;
        }
        if (road_ == TSaveRoad::Replace && freeNames_)
            commitNoReplace();
        else if (road_ == TSaveRoad::Replace)
            commitReplace();
        else
            commitInto();
    } catch (...) {
        Discard();
        throw;
    }
    if (placedName_.empty()) placedName_ = targetPath_;
    Discard();
}

void TSafeFileStream::commitReplace() {
    flushBuffer();
    if (::fsync(fd_) != 0) throw EWriteError(kMsgStreamWriteError);
    if (unnamed_) {
        std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
        // A new file is linked straight under its name: nothing but the
        // whole file ever has a name.
        if (!existed_ &&
            ::linkat(AT_FDCWD, procPath.c_str(), dirFd_, baseName_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            const int fd = fd_;
            fd_ = -1;
            if (::close(fd) != 0 && errno != EINTR) throw EWriteError(kMsgStreamWriteError);
            syncFolder();
            return;
        }
        // Replacing: the complete file gets a short name, then is renamed
        // over the target. A kill between the two leaves that temporary,
        // which its name lets a later run recognise (RemoveStaleTemporaries).
        for (int attempt = 0; tempName_.empty() && attempt < 100; ++attempt) {
            std::string name = randomTempName();
            cleanupSlot_ = registerTemporary(dirFd_, name);
            if (::linkat(AT_FDCWD, procPath.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tempName_ = name;
                break;
            }
            unregisterTemporary(cleanupSlot_);
            if (errno != EEXIST) break;
        }
        if (tempName_.empty()) throw EWriteError(kMsgStreamWriteError);
    }
    if (::close(fd_) != 0) {
        fd_ = -1;
        throw EWriteError(kMsgStreamWriteError);
    }
    fd_ = -1;
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, baseName_.c_str()) != 0) throw EWriteError(kMsgStreamWriteError);
    tempName_.clear();
    unregisterTemporary(cleanupSlot_);
    // The rename itself is durable only once the folder is synced.
    syncFolder();
}

void TSafeFileStream::commitDeferred() {
    flushBuffer();
    if (unnamed_) {
        // The file gets a temporary name of this process, unsynced: the
        // group names it once its bytes are on disk.
        const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; tempName_.empty() && attempt < 100; ++attempt) {
            const std::string name = randomTempName();
            if (::linkat(AT_FDCWD, procPath.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tempName_ = name;
                break;
            }
            if (errno != EEXIST) break;
        }
        if (tempName_.empty()) throw EWriteError(kMsgStreamWriteError);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw EWriteError(kMsgStreamWriteError);
    TSaveGroup::TWaiting waiting;
    waiting.folder = folder_;
    waiting.temporary = tempName_;
    waiting.target = baseName_;
    waiting.reported = reported_;
    waiting.names = freeNames_;
    waiting.placed = deferred_;
    group_->addWaiting(std::move(waiting));
    // The temporary is the group's now.
    tempName_.clear();
    unregisterTemporary(cleanupSlot_);
}

void TSafeFileStream::syncFolder() {
    if (group_ != nullptr)
        group_->NoteFolder(folder_);
    else
        ::fsync(dirFd_);
}

void TSafeFileStream::commitNoReplace() {
    flushBuffer();
    if (::fsync(fd_) != 0) throw EWriteError(kMsgStreamWriteError);
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    std::string placed;
    for (int n = 0; placed.empty(); ++n) {
        const std::string name = freeNames_(n);
        if (name.empty()) throw EFileExists(FormatMessage("Le fichier %s existe déjà", {fileName_}));
        if (unnamed_) {
            // Linking the complete file fails when the name exists, so
            // nothing is ever replaced and nothing has a name before now.
            if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                placed = name;
            else if (errno != EEXIST)
                throw EWriteError(kMsgStreamWriteError);
        } else if (placeNamed(name)) {
            placed = name;
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        ::unlink(placed.c_str());
        throw EWriteError(kMsgStreamWriteError);
    }
    placedName_ = placed;
    syncFolder();
}

// Gives the named temporary the name name unless a file has it, even one
// another process makes at the same moment. false: the name is taken.
bool TSafeFileStream::placeNamed(const std::string& name) {
    auto placedAs = [&] {
        tempName_.clear();
        unregisterTemporary(cleanupSlot_);
        return true;
    };
    if (::renameat2(dirFd_, tempName_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return placedAs();
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw EWriteError(kMsgStreamWriteError);
    // A file system without that rename: a hard link is made only when the
    // name is free.
    if (::linkat(dirFd_, tempName_.c_str(), AT_FDCWD, name.c_str(), 0) == 0) {
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
        return placedAs();
    }
    if (errno == EEXIST) return false;
    // Nor hard links: the name is claimed by creating it exclusively, then
    // replaced by the finished file.
    const int claim = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0) {
        if (errno == EEXIST) return false;
        throw EWriteError(kMsgStreamWriteError);
    }
    ::close(claim);
    if (::renameat(dirFd_, tempName_.c_str(), AT_FDCWD, name.c_str()) != 0) {
        ::unlink(name.c_str());
        throw EWriteError(kMsgStreamWriteError);
    }
    return placedAs();
}

void TSafeFileStream::commitInto() {
    const auto& bytes = memory_.Bytes();
    if (road_ == TSaveRoad::InPlace) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw EWriteError(kMsgStreamWriteError);
        // Reserve the room first, so a full disk is found before the file changes.
        if (static_cast<int64_t>(bytes.size()) > st.st_size &&
            ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && errno == ENOSPC)
            throw EWriteError(kMsgStreamWriteError);
        if (::ftruncate(fd_, 0) != 0 || !writeFully(fd_, bytes.data(), bytes.size(), 0) || ::fsync(fd_) != 0)
            throw EWriteError(kMsgStreamWriteError);
    } else {
        if (!writeFully(fd_, bytes.data(), bytes.size(), -1)) throw EWriteError(kMsgStreamWriteError);
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw EWriteError(kMsgStreamWriteError);
}

void SaveFileSafely(const std::string& fileName, const std::function<void(TStream&)>& writer) {
    Save(fileName, TSavePolicy::Replace(), writer);
}

std::string Save(const std::string& path, const TSavePolicy& policy, const std::function<void(TStream&)>& writer) {
    const bool defer = policy.placed && policy.group != nullptr && policy.group->DefersNames();
    if (policy.mode == TSaveMode::FirstFreeName) {
        TSafeFileStream stream(path, policy.names, policy.group);
        if (defer) stream.DeferNaming(policy.placed, path);
        writer(stream);
        stream.Commit();
        return stream.NamingDeferred() && stream.Road() == TSaveRoad::Replace ? std::string() : stream.PlacedName();
    }
    TSafeFileStream stream(path, policy.group);
    if (defer && stream.Road() == TSaveRoad::Replace) stream.DeferNaming(policy.placed, path);
    writer(stream);
    stream.Commit();
    // The name as given, even when it is a link to the file written.
    return stream.NamingDeferred() ? std::string() : path;
}

namespace {

// Gives the finished file at from (in dirFd) the name to without ever
// replacing a file there, even one another process makes at the same
// moment. false: the name is taken.
bool moveWithoutReplacing(int dirFd, const std::string& from, const std::string& to) {
    if (::renameat2(dirFd, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw EWriteError(kMsgStreamWriteError);
    // A file system without that rename: a hard link is made only when the
    // name is free.
    if (::linkat(dirFd, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
        ::unlinkat(dirFd, from.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) return false;
    // Nor hard links: the name is claimed by creating it exclusively, then
    // replaced by the finished file.
    const int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0) {
        if (errno == EEXIST) return false;
        throw EWriteError(kMsgStreamWriteError);
    }
    ::close(claim);
    if (::renameat(dirFd, from.c_str(), AT_FDCWD, to.c_str()) != 0) {
        ::unlink(to.c_str());
        throw EWriteError(kMsgStreamWriteError);
    }
    return true;
}

}  // namespace

std::vector<std::string> SaveSet(size_t count, TSaveMode mode, const TSetNamePicker& names,
                                 const std::function<void(size_t index, TStream& out)>& writer, TSaveGroup* group) {
    const std::vector<std::string> first = names(0);
    if (first.size() < count) refuse(first.empty() ? std::string() : first.front());
    if (mode == TSaveMode::Replace) {
        std::vector<std::string> placed;
        for (size_t i = 0; i < count; ++i)
            placed.push_back(Save(first[i], TSavePolicy::Replace(group),
                                  [&](TStream& out) { writer(i, out); }));
        return placed;
    }
    const std::string folder = count > 0 ? folderOf(first.front()) : std::string(".");
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) refuse(first.empty() ? folder : first.front());
    // Every file complete under a temporary name of its own, removed at a
    // stop signal and recognised by a later run after a kill.
    struct TPrivate {
        std::string name;
        int slot = -1;
    };
    std::vector<TPrivate> privates;
    auto dropPrivates = [&] {
        for (auto& p : privates) {
            ::unlinkat(dirFd, p.name.c_str(), 0);
            unregisterTemporary(p.slot);
        }
        privates.clear();
    };
    try {
        for (size_t i = 0; i < count; ++i) {
            TPrivate p;
            p.name = randomTempName();
            p.slot = registerTemporary(dirFd, p.name);
            privates.push_back(p);
            const std::string path = folder + "/" + p.name;
            // Messages name the file the user asked for.
            TSafeFileStream stream(first[i], [&](int n) { return n == 0 ? path : std::string(); }, group);
            writer(i, stream);
            stream.Commit();
        }
        for (int n = 0;; ++n) {
            const std::vector<std::string> set = n == 0 ? first : names(n);
            if (set.size() < count)
                throw EFileExists(FormatMessage("Le fichier %s existe déjà", {first.empty() ? folder : first.front()}));
            size_t placed = 0;
            while (placed < count && moveWithoutReplacing(dirFd, privates[placed].name, set[placed])) ++placed;
            if (placed == count) {
                for (auto& p : privates) unregisterTemporary(p.slot);
                privates.clear();
                if (group != nullptr)
                    group->NoteFolder(folder);
                else
                    ::fsync(dirFd);
                ::close(dirFd);
                return set;
            }
            // A name of the set is taken: the files already named go back.
            for (size_t k = 0; k < placed; ++k)
                ::renameat(AT_FDCWD, set[k].c_str(), dirFd, privates[k].name.c_str());
        }
    } catch (...) {
        dropPrivates();
        ::close(dirFd);
        throw;
    }
}

int RemoveStaleTemporaries(const std::string& folder) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    const long self = ::getpid();
    while (dirent* e = ::readdir(dir)) {
        const long owner = temporaryOwner(e->d_name);
        if (owner <= 0 || owner == self) continue;
        // Only a process that has ended: one still running may be writing it.
        if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dirFd, e->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

TSaveGroup::~TSaveGroup() { Finish(); }

void TSaveGroup::addWaiting(TWaiting waiting) {
    std::lock_guard guard(lock_);
    waiting_.push_back(std::move(waiting));
}

size_t TSaveGroup::Waiting() const {
    std::lock_guard guard(lock_);
    return waiting_.size();
}

void TSaveGroup::Commit() {
    std::lock_guard commit(commitLock_);
    std::vector<TWaiting> waiting;
    {
        std::lock_guard guard(lock_);
        waiting.swap(waiting_);
    }
    if (waiting.empty()) return;
    // The folders, opened once; one sync of each file system they lie on
    // makes every waiting file's bytes durable before any gets its name.
    std::map<std::string, int> folders;
    std::map<dev_t, bool> fileSystems;
    for (const auto& w : waiting) {
        if (folders.count(w.folder) != 0) continue;
        const int fd = ::open(w.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folders[w.folder] = fd;
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && fileSystems.count(st.st_dev) == 0)
            fileSystems[st.st_dev] = ::syncfs(fd) == 0;
    }
    auto durable = [&](int fd) {
        struct stat st {};
        return fd >= 0 && ::fstat(fd, &st) == 0 && fileSystems[st.st_dev];
    };
    std::vector<std::pair<const TWaiting*, std::pair<std::string, std::exception_ptr>>> results;
    for (const auto& w : waiting) {
        const int dirFd = folders[w.folder];
        std::string placed;
        std::exception_ptr error;
        try {
            if (!durable(dirFd)) throw EWriteError(kMsgStreamWriteError);
            if (!w.names) {
                if (::renameat(dirFd, w.temporary.c_str(), dirFd, w.target.c_str()) != 0)
                    throw EWriteError(kMsgStreamWriteError);
                placed = w.reported;
            } else {
                for (int n = 0; placed.empty(); ++n) {
                    const std::string name = w.names(n);
                    if (name.empty()) throw EFileExists(FormatMessage("Le fichier %s existe déjà", {w.reported}));
                    if (moveWithoutReplacing(dirFd, w.temporary, name)) placed = name;
                }
            }
        } catch (...) {
            error = std::current_exception();
            if (dirFd >= 0) ::unlinkat(dirFd, w.temporary.c_str(), 0);
        }
        results.push_back({&w, {placed, error}});
    }
    // The names themselves are durable once their folders are synced.
    for (auto& [folder, fd] : folders) {
        if (fd < 0) continue;
        ::fsync(fd);
        ::close(fd);
    }
    for (auto& [w, result] : results)
        if (w->placed) w->placed(result.first, result.second);
}

void TSaveGroup::NoteFolder(const std::string& folder) {
    std::lock_guard guard(lock_);
    folders_.insert(folder);
}

void TSaveGroup::Finish() {
    Commit();
    std::set<std::string> folders;
    {
        std::lock_guard guard(lock_);
        folders.swap(folders_);
    }
    for (const auto& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace lumivance
