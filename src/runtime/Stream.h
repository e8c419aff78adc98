// SPDX-License-Identifier: GPL-3.0-or-later
// Byte streams: the abstract stream, memory streams and a read-only file stream.
// Saves go through TSafeFileStream (SafeFile.h), never through a truncating open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lumivance {

inline constexpr const char* kMsgCannotOpenFile = "Impossible d'ouvrir le fichier %s";
inline constexpr const char* kMsgCannotCreateFile = "Impossible de créer le fichier %s";
inline constexpr const char* kMsgStreamWriteError = "Erreur d'écriture dans le flux";
inline constexpr const char* kMsgStreamReadError = "Erreur de lecture du flux";
inline constexpr const char* kMsgInputTooLarge = "Fichier trop grand (plus de %s octets)";

// The most a stream of unknown size (FIFO, device, pipe) is read into memory
// before a reader gets it: well above any photograph, and small enough that an
// endless device such as /dev/zero is refused quickly.
inline constexpr int64_t kMaxUnsizedInput = int64_t{128} << 20;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // Moves the position; returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    // Bytes from the position to the end (never negative).
    int64_t Remaining();

    // Exactly count bytes or EReadError "Erreur de lecture du flux".
    void ReadBuffer(void* buffer, size_t count);
    // Exactly count bytes or EWriteError "Erreur d'écriture dans le flux".
    void WriteBuffer(const void* buffer, size_t count);
    void WriteBuffer(std::span<const uint8_t> bytes) { WriteBuffer(bytes.data(), bytes.size()); }
};

// A growable stream in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }

    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::vector<uint8_t>& Bytes() { return data_; }
    void Clear() { data_.clear(); pos_ = 0; }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

// A read-only view of bytes owned by someone else (fuzzers, clipboard data).
class TReadOnlyMemoryStream : public TStream {
public:
    explicit TReadOnlyMemoryStream(std::span<const uint8_t> bytes) : data_(bytes) {}

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void*, size_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// A file opened for reading, with other writers denied where the platform
// allows it. Fails with "Impossible d'ouvrir le fichier %s".
class TFileStream : public TStream {
public:
    explicit TFileStream(const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void*, size_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    const std::string& FileName() const { return fileName_; }
    // False for a FIFO, device or socket: its size and positions mean nothing.
    bool SizeKnown() const { return sizeKnown_; }

private:
    std::string fileName_;
    int fd_ = -1;
    bool sizeKnown_ = true;
};

// Everything a stream of unknown size holds, read once into memory in large
// blocks, then served like a memory stream. Refuses with "Fichier trop grand
// (plus de %s octets)" past maxBytes.
class TUnsizedInputCopy : public TStream {
public:
    TUnsizedInputCopy(TStream& source, int64_t maxBytes);
    ~TUnsizedInputCopy() override;
    TUnsizedInputCopy(const TUnsizedInputCopy&) = delete;
    TUnsizedInputCopy& operator=(const TUnsizedInputCopy&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void*, size_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(size_); }

private:
    uint8_t* data_ = nullptr;  // grown with realloc, which moves large blocks without copying
    size_t size_ = 0;
    size_t pos_ = 0;
};

// Opens a file for a reader: a regular file is read where it lies; anything
// else is first copied into memory (TUnsizedInputCopy, up to kMaxUnsizedInput).
std::unique_ptr<TStream> OpenInputFile(const std::string& fileName);

// Reads another stream through a block buffer, so readers that take a byte
// at a time, step back a byte and ask how much is left stay cheap on a file,
// without the file being copied beyond what they read.
class TBufferedReadStream : public TStream {
public:
    explicit TBufferedReadStream(TStream& source, size_t blockSize = 1 << 20);

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void*, size_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }

private:
    TStream& source_;
    // Filled by each read of the source and never cleared first: a small
    // file costs no more than its own bytes.
    std::unique_ptr<uint8_t[]> block_;
    size_t blockCapacity_ = 0;
    size_t blockLength_ = 0;
    int64_t blockStart_ = 0;   // source position of block_[0]
    int64_t pos_ = 0;
    int64_t size_ = 0;
};

// Fails with "Impossible d'ouvrir le fichier %s" and the cause when path
// names nothing (a missing file, a dangling link, a folder not searchable),
// so a command says so before it looks at the name's extension.
void CheckInputExists(const std::string& path);

// Reads a whole file into memory ("Impossible d'ouvrir le fichier %s").
std::vector<uint8_t> ReadWholeFile(const std::string& fileName);

// True when fileName names a regular file (links followed).
bool IsRegularFile(const std::string& fileName);
// Up to count first bytes of a regular file (fewer when it is shorter, none
// when it cannot be read: its reader then says why).
std::vector<uint8_t> ReadFileHead(const std::string& fileName, size_t count);

}  // namespace lumivance
