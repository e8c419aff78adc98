// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/SafeFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/Exception.h"

namespace lumivance {

namespace {

constexpr size_t kBufferSize = 256 * 1024;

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

std::string resolveTarget(const std::string& path) {
    // Saving through a symbolic link replaces the file it points to, not the link.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    }
    return path;
}

}  // namespace

TSafeFileStream::TSafeFileStream(const std::string& fileName) : fileName_(fileName) {
    (void)currentUmask();
    targetPath_ = resolveTarget(fileName);
    struct stat target {};
    bool exists = ::stat(targetPath_.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) throw EFCreateError(FormatMessage(kMsgCannotCreateFile, {fileName}));

    std::string base = targetPath_.substr(targetPath_.find_last_of('/') == std::string::npos ? 0 : targetPath_.find_last_of('/') + 1);
    std::string pattern = folderOf(targetPath_) + "/." + base + ".lumivance-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw EFCreateError(FormatMessage(kMsgCannotCreateFile, {fileName}));
    tempPath_ = name.data();

    // A replaced file keeps its permissions (and owner, where allowed);
    // a new file gets the usual 0666 less the umask.
    mode_t mode = exists ? (target.st_mode & 07777) : (0666 & ~currentUmask());
    if (exists && (target.st_uid != ::geteuid() || target.st_gid != ::getegid())) {
        if (::fchown(fd_, target.st_uid, target.st_gid) != 0) mode &= 0777;
    }
    ::fchmod(fd_, mode);
    buffer_.reserve(kBufferSize);
}

TSafeFileStream::~TSafeFileStream() { Discard(); }

void TSafeFileStream::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    buffer_.clear();
}

void TSafeFileStream::writeAll(const uint8_t* data, size_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd_, data, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            failed_ = true;
            throw EWriteError(kMsgStreamWriteError);
        }
        data += put;
        count -= static_cast<size_t>(put);
        filePos_ += put;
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
    flushBuffer();
    ssize_t got = ::read(fd_, buffer, count);
    if (got <= 0) return 0;
    filePos_ += got;
    return static_cast<size_t>(got);
}

int64_t TSafeFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (fd_ < 0) return 0;
    if (origin == TSeekOrigin::soCurrent && offset == 0) return filePos_ + static_cast<int64_t>(buffer_.size());
    flushBuffer();
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos >= 0) filePos_ = pos;
    return filePos_;
}

int64_t TSafeFileStream::Size() {
    if (fd_ < 0) return 0;
    flushBuffer();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

void TSafeFileStream::Commit() {
    if (fd_ < 0 || failed_) throw EWriteError(kMsgStreamWriteError);
    try {
        flushBuffer();
    } catch (...) {
        Discard();
        throw;
    }
    bool ok = ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (!ok || ::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        Discard();
        throw EWriteError(kMsgStreamWriteError);
    }
    tempPath_.clear();
    // The rename itself is durable only once the folder is synced.
    int dir = ::open(folderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void SaveFileSafely(const std::string& fileName, const std::function<void(TStream&)>& writer) {
    TSafeFileStream stream(fileName);
    writer(stream);
    stream.Commit();
}

}  // namespace lumivance
