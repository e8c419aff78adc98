// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/Exception.h"

namespace lumivance {

// Implements the byte streams that readers consume: memory, descriptor, copied and block-buffered
// ones. The base class builds its helpers on the virtual calls, so asking a stream for its size
// here seeks to the end and back unless a subclass overrides it. In the in-memory and buffered
// streams a seek only moves a number, and the next read finds out whether anything lies there.
// File input normally enters through OpenInputFile, which keeps a regular file on its descriptor
// and drains anything else into memory first, so the reader can always seek.
int64_t TStream::Size() {
    int64_t here = Seek(0, TSeekOrigin::soCurrent);
    int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

int64_t TStream::Remaining() {
    int64_t left = Size() - Position();
    // The position may lie past the end, since seeking there is allowed; that counts as nothing
    // left.
    return left > 0 ? left : 0;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        size_t got = Read(out, count);
        // Read may return less than asked, so only zero means the end. Bytes already copied stay
        // in buffer and the position stays advanced when this throws.
        if (got == 0) throw EReadError(kMsgStreamReadError);
        out += got;
        count -= got;
    }
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        size_t put = Write(in, count);
        // A stream that accepts nothing would otherwise keep this loop running forever.
        if (put == 0) throw EWriteError(kMsgStreamWriteError);
        in += put;
        count -= put;
    }
}

namespace {

// Clamps below but not above. With size 100, soEnd and -120 gives -20, hence 0; soEnd and +10
// gives 110, where Read returns 0.
int64_t seekWithin(int64_t size, int64_t pos, int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos : size;
    int64_t target = base + offset;
    return target < 0 ? 0 : target;
}

}  // namespace

size_t TMemoryStream::Read(void* buffer, size_t count) {
    if (pos_ >= data_.size()) return 0;
    size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    // Writing past the end fills the gap with zeros: with 4 bytes held and the position at 10,
    // writing 2 makes the size 12 and bytes 4 to 9 zero.
    if (pos_ + count > data_.size()) data_.resize(pos_ + count);
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    pos_ = static_cast<size_t>(seekWithin(static_cast<int64_t>(data_.size()), static_cast<int64_t>(pos_), offset, origin));
    return static_cast<int64_t>(pos_);
}

size_t TReadOnlyMemoryStream::Read(void* buffer, size_t count) {
    if (pos_ >= data_.size()) return 0;
    size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    pos_ = static_cast<size_t>(seekWithin(static_cast<int64_t>(data_.size()), static_cast<int64_t>(pos_), offset, origin));
    return static_cast<int64_t>(pos_);
}

void CheckInputExists(const std::string& path) {
    struct stat st {};
    // Needs no read permission on the file itself, so an unreadable file passes here and fails
    // only when it is opened.
    if (::stat(path.c_str(), &st) != 0)
        throw EFOpenError(FormatMessage(kMsgCannotOpenFile, {path}) + " : " + SystemErrorText(errno));
}

TFileStream::TFileStream(const std::string& fileName) : fileName_(fileName) {
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    // Kept at once, because later calls may change errno before the message is built.
    int error = errno;
    struct stat st {};
    // Opening a folder read-only succeeds on POSIX systems, so it has to be refused here.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) {
        error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd_);
        fd_ = -1;
    }
    // The fixed text, then why.
    if (fd_ < 0) throw EFOpenError(FormatMessage(kMsgCannotOpenFile, {fileName}) + " : " + SystemErrorText(error));
    sizeKnown_ = S_ISREG(st.st_mode);
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

size_t TFileStream::Read(void* buffer, size_t count) {
    for (;;) {
        ssize_t got = ::read(fd_, buffer, count);
        if (got >= 0) return static_cast<size_t>(got);
        // A signal only restarts the read; other errors throw, so a return of 0 for a non-zero
        // count means the end.
        if (errno != EINTR) throw EReadError(kMsgStreamReadError);
    }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    // A refused seek, such as one before the start, leaves the position alone and reports it,
    // where the memory streams would go to 0. On a pipe both calls fail and the result is -1.
    if (pos < 0) pos = ::lseek(fd_, 0, SEEK_CUR);
    return static_cast<int64_t>(pos);
}

int64_t TFileStream::Size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

TUnsizedInputCopy::TUnsizedInputCopy(TStream& source, int64_t maxBytes) {
    // Blocks of at least 64 KiB, so a pipe or device costs few system calls;
    // the buffer doubles, so a large input costs few reallocations.
    constexpr size_t kFirstBlock = 1 << 20;
    size_t capacity = 0;
    for (;;) {
        if (size_ == capacity) {
            const size_t grown = capacity == 0 ? kFirstBlock : capacity * 2;
            // The one byte above maxBytes tells an input of exactly the limit from a longer one.
            // For 128 MiB the capacity goes 1, 2, 4 and so on to 128 MiB, then 128 MiB + 1: a read
            // of 0 there accepts the input, one more byte refuses it.
            const size_t wanted = std::min<size_t>(grown, static_cast<size_t>(maxBytes) + 1);
            if (wanted <= capacity) throw EInvalidGraphic(FormatMessage(kMsgInputTooLarge, {std::to_string(maxBytes)}));
            auto* bigger = static_cast<uint8_t*>(std::realloc(data_, wanted));
            if (bigger == nullptr) {
                // A failed realloc leaves the old block allocated, and the destructor does not run
                // for a constructor that throws.
                std::free(data_);
                data_ = nullptr;
                throw std::bad_alloc();
            }
            data_ = bigger;
            capacity = wanted;
        }
        size_t got = source.Read(data_ + size_, std::min<size_t>(capacity - size_, 1 << 20));
        if (got == 0) break;
        size_ += got;
        if (static_cast<int64_t>(size_) > maxBytes) {
            std::free(data_);
            data_ = nullptr;
            throw EInvalidGraphic(FormatMessage(kMsgInputTooLarge, {std::to_string(maxBytes)}));
        }
    }
}

TUnsizedInputCopy::~TUnsizedInputCopy() { std::free(data_); }

size_t TUnsizedInputCopy::Read(void* buffer, size_t count) {
    if (pos_ >= size_) return 0;
    size_t n = std::min(count, size_ - pos_);
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

int64_t TUnsizedInputCopy::Seek(int64_t offset, TSeekOrigin origin) {
    pos_ = static_cast<size_t>(seekWithin(static_cast<int64_t>(size_), static_cast<int64_t>(pos_), offset, origin));
    return static_cast<int64_t>(pos_);
}

std::unique_ptr<TStream> OpenInputFile(const std::string& fileName) {
    auto file = std::make_unique<TFileStream>(fileName);
    if (file->SizeKnown()) return file;
    // The copy is complete when its constructor returns, so the file can be closed here.
    return std::make_unique<TUnsizedInputCopy>(*file, kMaxUnsizedInput);
}

TBufferedReadStream::TBufferedReadStream(TStream& source, size_t blockSize)
    : source_(source), pos_(source.Position()), size_(source.Size()) {
    // A source of known size needs no block larger than what is left of it.
    if (size_ > pos_) blockSize = std::min<size_t>(blockSize, static_cast<size_t>(size_ - pos_));
    blockCapacity_ = std::max<size_t>(blockSize, 1);
    block_.reset(new uint8_t[blockCapacity_]);
    blockStart_ = pos_;
}

size_t TBufferedReadStream::Read(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // Short reads of the source are joined, so fewer than count bytes come back only when the
    // source ends or cannot seek to pos_.
    while (done < count) {
        const int64_t end = blockStart_ + static_cast<int64_t>(blockLength_);
        // A step back inside the block is served without touching the source. With a block
        // covering 1000 to 1999, a seek from 1500 to 1499 costs no system call.
        if (pos_ >= blockStart_ && pos_ < end) {
            size_t n = std::min(count - done, static_cast<size_t>(end - pos_));
            std::memcpy(out + done, block_.get() + (pos_ - blockStart_), n);
            done += n;
            pos_ += n;
            continue;
        }
        // Refill from the current position.
        if (source_.Seek(pos_, TSeekOrigin::soBeginning) != pos_) break;
        const size_t got = source_.Read(block_.get(), blockCapacity_);
        blockLength_ = got;
        blockStart_ = pos_;
        if (got == 0) break;
    }
    return done;
}

int64_t TBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
    // Leaves the source where it is; Read moves it when it next has to refill.
    pos_ = seekWithin(size_, pos_, offset, origin);
    return pos_;
}

bool IsRegularFile(const std::string& fileName) {
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<uint8_t> ReadFileHead(const std::string& fileName, size_t count) {
    std::vector<uint8_t> head(count);
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, head.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Cuts off the zeros that a short file or a failed read left unfilled.
    head.resize(got);
    return head;
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
    TFileStream file(fileName);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        // Reads until nothing comes instead of relying on Size(), which means nothing for a FIFO
        // or device.
        size_t got = file.Read(chunk, sizeof chunk);
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

}  // namespace lumivance
