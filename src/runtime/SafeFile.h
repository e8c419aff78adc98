// SPDX-License-Identifier: GPL-3.0-or-later
// Safe saving: every file the program writes is written to a temporary file
// in the target's folder and renamed over the target only once every byte
// is on disk. A failed save leaves the previous file byte-identical and no
// temporary file behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/Stream.h"

namespace lumivance {

class TSafeFileStream : public TStream {
public:
    // Creates the temporary file ("Impossible de créer le fichier %s").
    explicit TSafeFileStream(const std::string& fileName);
    // Without Commit() the temporary file is removed and the target untouched.
    ~TSafeFileStream() override;
    TSafeFileStream(const TSafeFileStream&) = delete;
    TSafeFileStream& operator=(const TSafeFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    // Flushes, syncs, renames over the target and syncs the folder.
    // Fails with "Erreur d'écriture dans le flux"; the target is then untouched.
    void Commit();
    // Drops everything written so far.
    void Discard();

    const std::string& FileName() const { return fileName_; }

private:
    void flushBuffer();
    void writeAll(const uint8_t* data, size_t count);

    std::string fileName_;     // as given, for messages
    std::string targetPath_;   // the file that is replaced (symbolic links followed)
    std::string tempPath_;
    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    int64_t filePos_ = 0;      // position of the descriptor
    bool failed_ = false;
};

// Writes a file through TSafeFileStream: runs writer on the stream and
// commits it when writer returns; any exception leaves the target as it was.
void SaveFileSafely(const std::string& fileName, const std::function<void(TStream&)>& writer);

}  // namespace lumivance
