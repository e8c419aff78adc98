// SPDX-License-Identifier: GPL-3.0-or-later
// Safe saving: one contract for every file the program writes, chosen by
// what the target is.
//
// - A regular file with one link, in a folder the user may write, is
//   replaced: the picture goes to a temporary file in the same folder (an
//   unnamed one where the file system offers it, so even a kill leaves
//   nothing), which is synced and renamed over the target only once every
//   byte is written. Mode and owner are kept.
// - A file the user may not write (mode, ACL, immutable flag, read-only
//   mount) is refused before anything is written.
// - A writable file with several links, or in a folder the user may not
//   write, is written in place once the whole picture is encoded, so its
//   links, inode and permissions stay.
// - A device, FIFO or socket is written straight into, never replaced.
// - A symbolic link is followed: its target is written (or created when it
//   does not exist yet) and the link kept; a loop is refused.
// - A folder is refused.
//
// A failed save leaves the previous file byte-identical and no temporary
// file behind.
//
// A save may instead be asked never to replace anything: the complete file
// then takes the first of its candidate names that is free, atomically, and
// fails with EFileExists when every candidate is taken.
//
// Durability: a save alone syncs the file before it gets its name and the
// folder after, so a name only ever holds a whole picture, even after a
// power cut. The saves of a batch share a TSaveGroup that names them
// together: one sync of the file system before the names, one sync per
// folder after (see TSaveGroup).
//
// Temporary names are ".lumivance-" with the writing process's host and
// id: a temporary left by a killed process is recognised and removed by
// RemoveStaleTemporaries (the batch does it in every output folder).
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>
#include <string>
#include <vector>

#include "runtime/Exception.h"
#include "runtime/Stream.h"

namespace lumivance {

// How a save reaches its target.
enum class TSaveRoad {
    Replace,   // temporary file renamed over the target
    InPlace,   // encoded in memory, then written into the existing file
    Direct,    // encoded in memory, then written into a device, FIFO or socket
};

class TSaveGroup;

// The names a file saved without replacing may take, tried in order: call n
// gives the n-th candidate (0 first), or an empty string when there is none
// left. Every candidate lies in the first one's folder.
using TFreeNamePicker = std::function<std::string(int n)>;

// What a save whose naming was deferred learns when it is named: the name
// it took, or why it got none (EFileExists: every candidate was taken).
using TPlacedCallback = std::function<void(const std::string& name, std::exception_ptr error)>;

// Every candidate name of a save without replacing is taken; nothing was
// written under any of them.
class EFileExists : public EFCreateError {
public:
    using EFCreateError::EFCreateError;
};

class TSafeFileStream : public TStream {
public:
    // Looks at the target and prepares the save ("Impossible de créer le
    // fichier %s" when the target cannot be written).
    explicit TSafeFileStream(const std::string& fileName, TSaveGroup* group = nullptr);
    // A save that never replaces a file: the picture goes to a temporary file
    // in the candidates' folder, and Commit() gives it the first free name of
    // names (names(0) is the file named in messages). An existing file is
    // never opened, whatever it is.
    TSafeFileStream(const std::string& fileName, TFreeNamePicker names, TSaveGroup* group = nullptr);
    // Without Commit() the temporary file is removed and the target untouched.
    ~TSafeFileStream() override;
    TSafeFileStream(const TSafeFileStream&) = delete;
    TSafeFileStream& operator=(const TSafeFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    // Puts the written bytes into the target and syncs it (and its folder).
    // Fails with "Erreur d'écriture dans le flux"; a replaced target is then untouched.
    // Without replacing: fails with EFileExists when every name is taken,
    // trying them all on the same finished temporary.
    void Commit();
    // Drops everything written so far.
    void Discard();

    const std::string& FileName() const { return fileName_; }
    TSaveRoad Road() const { return road_; }
    // True when the temporary file has no name until it is complete.
    bool UnnamedTemporary() const { return unnamed_; }
    // The name the file took: the target, or the free candidate of a save
    // without replacing (empty until then).
    const std::string& PlacedName() const { return placedName_; }
    // Commit writes the file under a temporary name and leaves the naming
    // to the group (which must defer names), which calls placed then.
    void DeferNaming(TPlacedCallback placed, std::string reported) {
        deferred_ = std::move(placed);
        reported_ = std::move(reported);
    }
    bool NamingDeferred() const { return static_cast<bool>(deferred_); }

private:
    void openTemporary(mode_t mode, const struct ::stat* previous);
    void flushBuffer();
    void writeAll(const uint8_t* data, size_t count);
    void commitReplace();
    void commitInto();
    void prepareReplace();
    void prepareNoReplace();
    void syncFolder();
    void commitDeferred();
    void commitNoReplace();
    bool placeNamed(const std::string& name);

    std::string fileName_;     // as given, for messages
    std::string targetPath_;   // the file written (symbolic links followed)
    std::string folder_;       // targetPath_'s folder
    std::string baseName_;     // targetPath_'s last component
    TSaveRoad road_ = TSaveRoad::Replace;
    int fd_ = -1;              // the temporary file (Replace) or the target itself
    int dirFd_ = -1;           // the folder (Replace)
    bool unnamed_ = false;
    bool existed_ = false;     // Replace: the target existed when the save began
    std::string tempName_;     // the temporary's name in the folder, while it has one
    int cleanupSlot_ = -1;     // its entry in the signal-time cleanup list
    std::vector<uint8_t> buffer_;
    TMemoryStream memory_;     // the whole picture, for InPlace and Direct
    int64_t filePos_ = 0;      // position of the descriptor
    int64_t writebackFrom_ = 0;  // bytes before it already handed to the disk
    bool failed_ = false;
    TFreeNamePicker freeNames_;  // set for a save without replacing
    TSaveGroup* group_ = nullptr;   // set: the folder is synced when the group ends
    TPlacedCallback deferred_;      // set: the group names the file
    std::string reported_;
    std::string placedName_;
};

// The saves of one batch. Each save syncs its file before naming it, as
// alone, and the folders they changed are synced once each by Finish (or
// the destructor), instead of after every file.
//
// A group that defers names does better for saves that ask it (a placed
// callback in their policy): such a save returns once its file is written
// under a temporary name, unsynced; Commit then makes every such file
// durable with one sync of each file system, names them (renames, or the
// first free candidate), syncs their folders and calls the callbacks. No
// name is given before its file's bytes are on disk, so a name only ever
// holds a whole picture, even after a power cut; a process killed before
// Commit leaves temporaries that RemoveStaleTemporaries recognises.
class TSaveGroup {
public:
    explicit TSaveGroup(bool defersNames = false) : defers_(defersNames) {}
    ~TSaveGroup();
    TSaveGroup(const TSaveGroup&) = delete;
    TSaveGroup& operator=(const TSaveGroup&) = delete;

    bool DefersNames() const { return defers_; }
    // A folder whose entries a save changed (synced by Finish).
    void NoteFolder(const std::string& folder);
    // Names every file waiting for its name (see above).
    void Commit();
    // Commit, then syncs every folder noted since the last call, once each.
    void Finish();
    // Files written and waiting for their names.
    size_t Waiting() const;

private:
    friend class TSafeFileStream;
    struct TWaiting {
        std::string folder;      // where the temporary lies
        std::string temporary;   // its name there
        std::string target;      // Replace: the name in folder it replaces
        std::string reported;    // Replace: the name as the caller gave it
        TFreeNamePicker names;   // FirstFreeName: the candidates
        TPlacedCallback placed;
    };
    void addWaiting(TWaiting waiting);

    const bool defers_;
    mutable std::mutex lock_;
    std::mutex commitLock_;     // one Commit at a time
    std::set<std::string> folders_;
    std::vector<TWaiting> waiting_;
};

enum class TSaveMode {
    Replace,        // the save contract above: the named file is replaced (or written into)
    FirstFreeName,  // nothing is replaced: the first free of the candidate names
};

// How one save places its file.
struct TSavePolicy {
    TSaveMode mode = TSaveMode::Replace;
    // FirstFreeName: the candidates, names(0) first (a save of one name:
    // names(0) is the file, names(1) empty).
    TFreeNamePicker names;
    // Null: the save is durable when it returns. Set: its folder is synced
    // when the group ends.
    TSaveGroup* group = nullptr;
    // Set, with a group that defers names: the save returns an empty name
    // once written, and this is called when the group names the file.
    TPlacedCallback placed;

    static TSavePolicy Replace(TSaveGroup* group = nullptr) { return {TSaveMode::Replace, {}, group, {}}; }
    static TSavePolicy FirstFree(TFreeNamePicker names, TSaveGroup* group = nullptr) {
        return {TSaveMode::FirstFreeName, std::move(names), group, {}};
    }
};

// Writes path through TSafeFileStream as policy says: runs writer on the
// stream and commits it when writer returns; any exception leaves every
// file as it was. Returns the name the file took (path, or the free
// candidate). EFileExists when every candidate is taken.
std::string Save(const std::string& path, const TSavePolicy& policy, const std::function<void(TStream&)>& writer);

// The names of a set of files for attempt n (0 first): one name per file,
// all in one folder; empty when no attempt is left.
using TSetNamePicker = std::function<std::vector<std::string>(int n)>;

// Saves count files that belong together (the frames of one picture).
// Replace: each file as Save does. FirstFreeName: every file is written
// complete under a temporary name first; then the set takes the first
// attempt whose names are all free, atomically name by name (names given
// back when one is taken), or fails with EFileExists. writer(i, stream)
// writes file i. Returns the names the files took.
std::vector<std::string> SaveSet(size_t count, TSaveMode mode, const TSetNamePicker& names,
                                 const std::function<void(size_t index, TStream& out)>& writer,
                                 TSaveGroup* group = nullptr);

// Writes a file through the save contract, replacing (Save with Replace).
void SaveFileSafely(const std::string& fileName, const std::function<void(TStream&)>& writer);

// Removes from folder the temporary files that processes of this host which
// no longer run left behind (killed between writing a file and naming it).
// Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder);

// Lets tests take the named-temporary road where unnamed ones would work.
void AllowUnnamedTemporaries(bool allowed);

}  // namespace lumivance
