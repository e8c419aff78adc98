// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/Batch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "codecs/AnimationFrames.h"
#include "codecs/FormatTable.h"
#include "codecs/meta/Photo.h"
#include "convert/NamePattern.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/FileNames.h"
#include "runtime/ResourceLimit.h"
#include "runtime/RowPool.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A readable picture kind by its extension (what a folder contributes).
bool isPictureName(const std::string& name) {
    const std::string ext = ExtractFileExt(name);
    return !ext.empty() && FileFormats().FindExt(ext) != nullptr;
}

// "./a//b/" → "a/b": the same key for the same file however it is typed.
std::string normalisedKey(const std::string& path) {
    std::string out;
    size_t i = 0;
    const bool absolute = !path.empty() && path[0] == '/';
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        i = j + 1;
    }
    return absolute ? "/" + out : out;
}

// The folders a scan has entered (and the one it must leave out), by
// identity: a link back to a parent is not followed round and round.
struct TScan {
    bool recursive;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<TBatchInput>& into;
    std::vector<std::string>& errors;
    std::vector<std::string>* notes;
};

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool enterFolder(const std::string& folder, TScan& scan) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return true;
    return scan.seen.insert({st.st_dev, st.st_ino}).second;
}

void scanFolder(const std::string& folder, const std::string& prefix, TScan& scan) {
    if (!enterFolder(folder, scan)) return;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        scan.errors.push_back(folder + ": " + std::strerror(errno));
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string path = JoinFileName(folder, name);
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // A dangling link or a file gone since the listing.
            if (isPictureName(name)) scan.errors.push_back(path + ": " + std::strerror(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (scan.recursive)
                scanFolder(path, rel, scan);
            else if (scan.notes != nullptr)
                scan.notes->push_back(path + " : dossier ignoré (sans --recursive)");
        } else if (S_ISREG(st.st_mode)) {
            if (isPictureName(name)) scan.into.push_back(TBatchInput{path, rel, rel});
        } else if (isPictureName(name) && scan.notes != nullptr) {
            // Only regular files: a pipe or a device among the pictures would hold a thread.
            scan.notes->push_back(path + " : ignoré, " + NotRegularFileMessage(st.st_mode));
        }
    }
}

// The file's identity on disk, or the absolute name when it does not exist.
std::string identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return "#" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // A file not yet written: its folder's identity and its name.
    const TFileParts parts = SplitFileName(path);
    const std::string folder = parts.folder.empty() ? "." : parts.folder;
    if (::stat(folder.c_str(), &st) == 0)
        return "@" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + parts.name;
    return "=" + normalisedKey(path);
}

const std::string& firstExtension(TExportKind kind) { return FormatOf(kind).extensions.front(); }

int64_t meminfoAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    int64_t kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb * 1024;
    return 0;
}

int64_t cgroupLimit() {
    std::ifstream in("/sys/fs/cgroup/memory.max");
    std::string text;
    if (!(in >> text) || text == "max") return 0;
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

void makeFolders(const std::string& folder) {
    if (folder.empty() || isDirectory(folder)) return;
    makeFolders(ExtractFileDir(folder) == folder ? std::string() : ExtractFileDir(folder));
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        throw Exception("Impossible de créer le dossier " + folder + " : " + std::strerror(errno));
}

// name-1.ext, name-2.ext, … for the rename policy.
std::string numberedName(const std::string& output, int n) {
    if (n == 0) return output;
    const TFileParts parts = SplitFileName(output);
    const std::string stem = parts.name.substr(0, parts.name.size() - parts.extension.size());
    return JoinFileName(parts.folder, stem + "-" + std::to_string(n) + parts.extension);
}

int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string NotRegularFileMessage(unsigned mode) {
    const char* what = S_ISFIFO(mode)  ? "un tube nommé"
                       : S_ISSOCK(mode) ? "une socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "un périphérique"
                                                        : "un fichier spécial";
    return std::string("c'est ") + what + ", pas un fichier ordinaire : un lot ne lit que des fichiers";
}

std::vector<TBatchInput> CollectInputs(const std::vector<std::string>& paths, bool recursive,
                                       std::vector<std::string>& errors, const std::string& outputDir,
                                       std::vector<std::string>* notes, size_t* merged) {
    std::vector<TBatchInput> found;
    for (const auto& path : paths) {
        struct stat st {};
        const bool there = ::stat(path.c_str(), &st) == 0;
        if (there && S_ISDIR(st.st_mode)) {
            TScan scan{recursive, {}, found, errors, notes};
            // The outputs' folder inside an input folder holds what earlier
            // runs wrote, not pictures to convert; the input folder itself
            // given as the outputs' folder is scanned (its outputs are then
            // planned as their own outputs, see PlanBatch).
            if (!outputDir.empty() && !sameFile(outputDir, path)) enterFolder(outputDir, scan);
            scanFolder(path, "", scan);
        } else if (there && !S_ISREG(st.st_mode)) {
            // Opening a FIFO waits for a writer, and reading a device may
            // never end: a batch converts files only.
            errors.push_back(path + ": " + NotRegularFileMessage(st.st_mode));
        } else if (there || exists(path)) {
            found.push_back(TBatchInput{path, normalisedKey(path), ExtractFileName(path)});
        } else {
            // Kept: its conversion reports that it cannot be opened.
            found.push_back(TBatchInput{path, normalisedKey(path), ExtractFileName(path)});
        }
    }
    // Each file once, at its first place.
    std::vector<TBatchInput> unique;
    std::set<std::string> seen;
    for (auto& input : found)
        if (seen.insert(identity(input.path)).second) unique.push_back(std::move(input));
    if (merged != nullptr) *merged = found.size() - unique.size();
    return unique;
}

std::vector<std::string> SplitPathList(const std::string& text, bool nulSeparated) {
    std::vector<std::string> paths;
    const char separator = nulSeparated ? '\0' : '\n';
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(separator, i);
        if (j == std::string::npos) j = text.size();
        std::string entry = text.substr(i, j - i);
        if (!nulSeparated && !entry.empty() && entry.back() == '\r') entry.pop_back();
        if (!entry.empty()) paths.push_back(std::move(entry));
        i = j + 1;
    }
    return paths;
}

int ShardOf(const std::string& key, int count) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return count <= 1 ? 0 : static_cast<int>(h % static_cast<uint64_t>(count));
}

const char* StatusName(TItemStatus status) {
    switch (status) {
        case TItemStatus::Pending: return "pending";
        case TItemStatus::Running: return "running";
        case TItemStatus::Ok: return "ok";
        case TItemStatus::Skipped: return "skipped";
        case TItemStatus::Failed: return "failed";
    }
    return "";
}

std::string OutputNameFor(const TBatchInput& input, TExportKind kind, const std::string& outputDir) {
    const std::string extension = "." + firstExtension(kind);
    if (outputDir.empty()) return ChangeFileExt(input.path, extension);
    return JoinFileName(outputDir, ChangeFileExt(input.layout, extension));
}

namespace {

// The fields a name pattern reads for input index of the batch. The size
// is the output's, from the input's size and the geometry steps; it is only
// worked out (by reading the picture) when the pattern asks for it.
TNameFields nameFields(const std::vector<TBatchInput>& inputs, size_t index, const TBatchSettings& settings,
                       bool withPicture) {
    const TBatchInput& input = inputs[index];
    TNameFields f;
    f.input = input.path;
    if (!f.input.empty() && f.input[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) != nullptr) f.input = JoinFileName(cwd, f.input);
    }
    f.index = static_cast<int64_t>(index);
    struct stat st {};
    if (::stat(input.path.c_str(), &st) == 0) f.modified = st.st_mtime;
    f.format = firstExtension(settings.kind);
    f.outputFolder = SplitFileName(OutputNameFor(input, settings.kind, settings.outputDir)).folder;
    if (withPicture) {
        try {
            TPicture picture;
            picture.LoadFromFile(input.path);
            const TPhotoFacts facts = PhotoFacts(picture.Graphic()->Metadata());
            // The date taken, as the camera wrote it ("2026:07:14 18:03:52",
            // local time).
            std::tm tm{};
            if (strptime(facts.dateTaken.c_str(), "%Y:%m:%d %H:%M:%S", &tm) != nullptr) {
                tm.tm_isdst = -1;
                f.taken = std::mktime(&tm);
            }
            // The size of the picture as it opens: a quarter turn of its EXIF
            // orientation swaps the stored sides.
            int width = picture.Width(), height = picture.Height();
            if (settings.autoOrient && facts.orientation >= 5 && facts.orientation <= 8) std::swap(width, height);
            std::vector<TGeometryStep> steps;
            for (const auto& g : settings.geometry) steps.push_back(g.step);
            const TPixelSize size = GeometryOutputSize(steps, width, height);
            f.width = size.width;
            f.height = size.height;
        } catch (...) {
            // Unreadable: its conversion reports it; the name keeps 0 × 0.
        }
    }
    return f;
}

}  // namespace

std::string NamePatternClash(const std::vector<TBatchInput>& inputs, const TBatchSettings& settings) {
    if (settings.namePattern.empty()) return {};
    const TNamePattern pattern(settings.namePattern);
    std::vector<TNameFields> fields;
    for (size_t i = 0; i < inputs.size(); ++i) fields.push_back(nameFields(inputs, i, settings, false));
    auto clash = FindNameClash(pattern, fields);
    if (!clash) return {};
    return "le motif de nom « " + settings.namePattern + " » peut donner le même nom (" + clash->name + ") à " +
           inputs[clash->first].path + " et à " + inputs[clash->second].path;
}

std::vector<TBatchItem> PlanBatch(const std::vector<TBatchInput>& inputs, const TBatchSettings& settings) {
    std::vector<TBatchItem> all;
    all.reserve(inputs.size());
    std::map<std::string, size_t> inputIds;
    for (size_t i = 0; i < inputs.size(); ++i) inputIds.emplace(identity(inputs[i].path), i);
    std::map<std::string, std::vector<size_t>> byOutput;
    // Every frame to a still kind: nom-001.ext, nom-002.ext… One set is
    // another's only when their nom is the same (the number has no '-'), and
    // it would overwrite any input named nom-DIGITS.ext beside it.
    const bool frameFiles = settings.frame == kAllFrames && !KindAnimates(settings.kind);
    std::map<std::string, std::vector<size_t>> frameInputs;  // a set's name → the inputs among its files
    if (frameFiles) {
        const std::string extension = "." + firstExtension(settings.kind);
        for (size_t i = 0; i < inputs.size(); ++i) {
            const TFileParts parts = SplitFileName(inputs[i].path);
            const std::string& name = parts.name;
            if (name.size() <= extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
                continue;
            const std::string stem = name.substr(0, name.size() - extension.size());
            const size_t dash = stem.rfind('-');
            if (dash == std::string::npos || stem.size() - dash - 1 < 3 ||
                stem.find_first_not_of("0123456789", dash + 1) != std::string::npos)
                continue;
            frameInputs[identity(parts.folder.empty() ? "." : parts.folder) + "/" + stem.substr(0, dash) +
                                    extension].push_back(i);
        }
    }
    // An input that already is an output of these settings (a rerun beside
    // the inputs, or the input folder given as the outputs' folder) is not
    // converted again: it is its own output (a.png to PNG), or a file of
    // another input's frame set (a-002.bmp beside a.gif). The outputs that
    // land on it then follow the policy like any existing file, except
    // overwrite, which never replaces a file given or found as an input.
    std::vector<std::string> ownerOf(inputs.size());  // why input i is left out
    std::vector<std::string> outputs(inputs.size()), outputIds(inputs.size()), patternErrors(inputs.size());
    std::optional<TNamePattern> pattern;
    if (!settings.namePattern.empty()) pattern.emplace(settings.namePattern);
    for (size_t i = 0; i < inputs.size(); ++i) {
        outputs[i] = OutputNameFor(inputs[i], settings.kind, settings.outputDir);
        if (pattern) {
            const bool mine = ShardOf(inputs[i].key, settings.shardCount) == settings.shardIndex;
            try {
                // Only this shard's pictures are read for their size.
                const std::string name = pattern->Expand(nameFields(inputs, i, settings, pattern->NeedsPicture() && mine));
                outputs[i] = JoinFileName(SplitFileName(outputs[i]).folder, name + "." + firstExtension(settings.kind));
            } catch (const Exception& e) {
                patternErrors[i] = e.Message();
            }
        }
        outputIds[i] = identity(outputs[i]);
        if (!frameFiles && outputIds[i] == identity(inputs[i].path))
            ownerOf[i] = "déjà au format de sortie : c'est sa propre sortie";
    }
    if (frameFiles) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            const TFileParts parts = SplitFileName(outputs[i]);
            const auto hit = frameInputs.find(identity(parts.folder.empty() ? "." : parts.folder) + "/" + parts.name);
            if (hit == frameInputs.end()) continue;
            for (size_t member : hit->second)
                if (member != i && ownerOf[member].empty())
                    ownerOf[member] = "fait partie des fichiers d'images de " + inputs[i].path;
        }
    }
    const bool mayLandOnInput = settings.onExists != TExistingPolicy::Overwrite;
    for (size_t i = 0; i < inputs.size(); ++i) {
        TBatchItem item;
        item.input = inputs[i];
        item.output = outputs[i];
        const std::string& id = outputIds[i];
        if (!patternErrors[i].empty()) {
            item.status = TItemStatus::Failed;
            item.failedPhase = TConvertPhase::Write;
            item.message = patternErrors[i];
            all.push_back(std::move(item));
            continue;
        }
        if (!ownerOf[i].empty()) {
            item.status = TItemStatus::Skipped;
            item.message = ownerOf[i];
            if (frameFiles) item.output = FrameFileName(item.output, 0);
            all.push_back(std::move(item));
            continue;
        }
        if (frameFiles) {
            const TFileParts parts = SplitFileName(item.output);
            const auto hit = frameInputs.find(identity(parts.folder.empty() ? "." : parts.folder) + "/" + parts.name);
            item.output = FrameFileName(item.output, 0);
            const auto landsOn = [&]() -> const size_t* {
                if (hit == frameInputs.end()) return nullptr;
                for (const size_t& member : hit->second)
                    if (!mayLandOnInput || ownerOf[member].empty()) return &member;
                return nullptr;
            }();
            if (landsOn != nullptr) {
                const std::string& taken = inputs[*landsOn].path;
                item.status = TItemStatus::Failed;
                item.failedPhase = TConvertPhase::Write;
                item.message = "la sortie " + JoinFileName(parts.folder, ExtractFileName(taken)) +
                               " serait l'entrée " + taken;
            }
        } else if (auto hit = inputIds.find(id);
                   hit != inputIds.end() && !(mayLandOnInput && !ownerOf[hit->second].empty())) {
            item.status = TItemStatus::Failed;
            item.failedPhase = TConvertPhase::Write;
            item.message = "la sortie " + item.output + " serait l'entrée " + inputs[hit->second].path;
        }
        byOutput[id].push_back(all.size());
        all.push_back(std::move(item));
    }
    for (const auto& [id, users] : byOutput) {
        if (users.size() < 2) continue;
        for (size_t i : users) {
            if (all[i].status == TItemStatus::Failed) continue;
            std::string others;
            for (size_t j : users)
                if (j != i) others += (others.empty() ? "" : ", ") + all[j].input.path;
            all[i].status = TItemStatus::Failed;
            all[i].failedPhase = TConvertPhase::Write;
            all[i].message = "même sortie " + all[i].output + " que " + others;
        }
    }
    std::vector<TBatchItem> mine;
    for (auto& item : all)
        if (ShardOf(item.input.key, settings.shardCount) == settings.shardIndex) mine.push_back(std::move(item));
    return mine;
}

TRecipe RecipeOf(const TBatchSettings& settings) {
    TRecipe recipe;
    recipe.AddSteps(settings.effects, settings.geometry);
    recipe.steps.insert(recipe.steps.end(), settings.steps.begin(), settings.steps.end());
    recipe.format = settings.kind;
    recipe.options = settings.options;
    recipe.frame = settings.frame;
    recipe.maxBytes = settings.maxBytes;
    recipe.skipLarger = settings.skipLarger;
    recipe.metadata = settings.metadata;
    recipe.autoOrient = settings.autoOrient;
    recipe.keepProfile = settings.keepProfile;
    recipe.keepDates = settings.keepDates;
    return recipe;
}

int64_t DefaultMemoryBudget() {
    int64_t available = meminfoAvailable();
    const int64_t limit = cgroupLimit();
    if (limit > 0 && (available == 0 || limit < available)) available = limit;
    return std::max<int64_t>(available / 2, int64_t{256} << 20);
}

int64_t PictureMemoryEstimate(int64_t width, int64_t height, TExportKind kind, bool webpLossless) {
    // The decoded picture, the original and processed 24-bit bitmaps, an
    // effect or noise buffer and the writer's copy: about five 24-bit
    // bitmaps at the peak. The AV1 encoder adds its own planes, reference
    // frames and per-thread buffers: its peak, measured with /usr/bin/time
    // -v on 1, 12 and 48 Mpx photos, is about 31 bytes a pixel beyond some
    // 21 MB of its own. Every writer also keeps a few megabytes whatever the
    // size (the deflate state, the codec's tables).
    const int64_t pixels = width * height;
    if (kind == TExportKind::AVIF) return pixels * 36 + (int64_t{24} << 20);
    // The lossless WebP encoder works on ARGB planes and its own copies of
    // them: about 29 bytes a pixel (353 MiB for a 12 Mpx photo), measured
    // the same way.
    if (kind == TExportKind::WEBP && webpLossless) return pixels * 32 + (int64_t{8} << 20);
    return pixels * 15 + (int64_t{8} << 20);
}

namespace {

// Whether a regular file begins as a JPEG does (a FIFO or device is not
// opened here: opening one may wait, and reading it would take its bytes).
bool startsAsJpeg(const std::string& path) {
    if (!IsRegularFile(path)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t head[3] = {};
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

}  // namespace

int64_t StreamedMemoryEstimate(int64_t width, int64_t height, TExportKind kind, bool multiScan, bool webpLossless) {
    // The JPEG file is held whole while it is decoded: a byte a pixel covers
    // photos up to the highest qualities (quality 92 takes about a quarter).
    // A band is at most 256 rows and about 2 MB (8 rows at least), held as
    // read and as rendered. A progressive file's decoder keeps every
    // coefficient, 2 bytes a sample, 3 samples a pixel at most. The PNG
    // writer's deflate pieces and the fixed part (tables, buffers of the
    // libraries) were measured with /usr/bin/time -v on 12 and 48 Mpx photos.
    const int64_t pixels = width * height;
    const int64_t rowBytes = width * 3;
    const int64_t bandRows = std::clamp<int64_t>((int64_t{2} << 20) / std::max<int64_t>(rowBytes, 1), 8, 256);
    int64_t bytes = pixels + 2 * std::min(bandRows, std::max<int64_t>(height, 1)) * rowBytes + (int64_t{8} << 20);
    if (multiScan) bytes += pixels * 6;
    if (kind == TExportKind::PNG) bytes += int64_t{24} << 20;
    // The WebP encoder holds the picture in its own planes and works on
    // them: about 2.6 bytes a pixel at the lossy settings, measured on 12
    // and 48 Mpx photos.
    if (kind == TExportKind::WEBP) bytes += pixels * (webpLossless ? 30 : 3);
    return bytes;
}

// --- The run ----------------------------------------------------------------

int MaxBatchJobs() {
    // Pictures are work for the cores; more threads than a few per core only
    // add stacks and contention (and thousands may not be made at all).
    return std::clamp(4 * UsableCores(), 4, 256);
}

TBatchRun::TBatchRun(std::vector<TBatchItem> items, const TBatchSettings& settings)
    : items_(std::move(items)), settings_(settings) {
    const int cores = UsableCores();
    jobs_ = settings.jobs > 0 ? std::min(settings.jobs, MaxBatchJobs()) : cores;
    jobs_ = std::max(1, std::min<int>(jobs_, std::max<size_t>(items_.size(), 1)));
    budget_ = settings.memoryBudget > 0 ? settings.memoryBudget : DefaultMemoryBudget();
}

TBatchRun::~TBatchRun() = default;

void TBatchRun::Cancel() {
    cancel_ = true;
    std::lock_guard guard(lock_);
    memory_.notify_all();
    changed_.notify_all();
}

TBatchCounts TBatchRun::Counts() const {
    std::lock_guard guard(lock_);
    TBatchCounts c;
    c.total = static_cast<int>(items_.size());
    for (const auto& item : items_) {
        switch (item.status) {
            case TItemStatus::Ok: ++c.ok; break;
            case TItemStatus::Skipped: ++c.skipped; break;
            case TItemStatus::Failed: ++c.failed; break;
            case TItemStatus::Running: ++c.running; break;
            case TItemStatus::Pending: break;
        }
    }
    c.done = c.ok + c.skipped + c.failed;
    return c;
}

void TBatchRun::WaitForChange(int timeoutMs) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs));
}

int64_t TBatchRun::PeakReserved() const {
    std::lock_guard guard(lock_);
    return peakReserved_;
}

void TBatchRun::reserve(int64_t& held, int64_t bytes, bool mayWait) {
    std::unique_lock guard(lock_);
    if (mayWait) {
        memory_.wait(guard, [&] { return cancel_ || reserved_ == 0 || reserved_ + bytes <= budget_; });
        if (cancel_) throw EAbort();
    }
    reserved_ += bytes;
    held += bytes;
    peakReserved_ = std::max(peakReserved_, reserved_);
}

void TBatchRun::release(int64_t& held) {
    std::lock_guard guard(lock_);
    reserved_ -= held;
    held = 0;
    memory_.notify_all();
}

void TBatchRun::Run() {
    // Temporaries a killed run left in the output folders go first.
    std::set<std::string> folders;
    for (const auto& item : items_) {
        const std::string folder = SplitFileName(item.output).folder;
        folders.insert(folder.empty() ? "." : folder);
    }
    for (const auto& folder : folders) RemoveStaleTemporaries(folder);
    // Pictures already refused or left out by the plan are reported first.
    for (size_t i = 0; i < items_.size(); ++i)
        if ((items_[i].status == TItemStatus::Failed || items_[i].status == TItemStatus::Skipped) && OnItemDone) {
            std::lock_guard report(reportLock_);
            OnItemDone(items_[i], i);
        }
    std::vector<std::thread> threads;
    try {
        for (int i = 1; i < jobs_; ++i) threads.emplace_back([this] { worker(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked: the ones made share the work.
    }
    worker();
    for (auto& t : threads) t.join();
    // The files still waiting get their names, and every name given is
    // made durable, one sync per output folder.
    saveGroup_.Finish();
    std::lock_guard guard(lock_);
    finished_ = true;
    changed_.notify_all();
}

void TBatchRun::worker() {
    // The pictures in flight share the cores: a picture's own passes take
    // only the pool threads the other pictures leave free.
    const int cores = UsableCores();
    TRowPool::THelperLimit helpers(std::max(0, cores - jobs_));
    for (;;) {
        if (cancel_) return;
        const size_t index = next_++;
        if (index >= items_.size()) return;
        TBatchItem& item = items_[index];
        {
            std::lock_guard guard(lock_);
            if (item.status != TItemStatus::Pending) continue;
            item.status = TItemStatus::Running;
        }
        if (OnItemStart) {
            std::lock_guard report(reportLock_);
            OnItemStart(item, index);
        }
        TBatchItem result = item;
        if (!convertItem(result, index)) finishItem(result, index);
        // Written files get their names together, about once a second.
        if (saveGroup_.Waiting() > 0 && millisecondsSince(lastCommit()) >= kCommitMilliseconds) commitNames();
    }
}

void TBatchRun::finishItem(const TBatchItem& result, size_t index) {
    TBatchItem& item = items_[index];
    {
        std::lock_guard guard(lock_);
        item = result;
        changed_.notify_all();
    }
    if (item.status != TItemStatus::Pending && OnItemDone) {
        std::lock_guard report(reportLock_);
        OnItemDone(item, index);
    }
}

std::chrono::steady_clock::time_point TBatchRun::lastCommit() const {
    std::lock_guard guard(lock_);
    return lastCommit_;
}

void TBatchRun::commitNames() {
    {
        std::lock_guard guard(lock_);
        lastCommit_ = std::chrono::steady_clock::now();
    }
    saveGroup_.Commit();
}

TConvertJob TBatchRun::jobFor(const TBatchItem& item) const {
    TConvertJob job;
    job.input = item.input.path;
    job.recipe = RecipeOf(settings_);
    return job;
}

// At each size check of a picture: the budget grows to the largest size seen
// so far (largest counts pixels); the first reservation may wait for room.
std::function<void(int64_t, int64_t)> TBatchRun::budgetCheck(int64_t& held, int64_t& largest, bool mayStream) {
    return [this, &held, &largest, mayStream](int64_t w, int64_t h) {
        // A picture streamed in bands holds far less than a whole one. Until
        // the conversion has chosen its road (the JPEG header is read first),
        // a JPEG the recipe may stream counts as streamed from a single-scan
        // file; the next size check, as it is decoded, tops that up when the
        // picture goes whole or its file is progressive.
        const TStreamedLoad load = StreamedLoadOnThisThread();
        const bool bands = load.decided ? load.streamed : mayStream;
        // Streamed, it never holds more than it would whole.
        const bool lossless = settings_.options.webpLossless;
        const int64_t whole = PictureMemoryEstimate(w, h, settings_.kind, lossless);
        const int64_t want =
            bands ? std::min(whole, StreamedMemoryEstimate(w, h, settings_.kind, load.decided && load.multiScan, lossless))
                  : whole;
        if (w * h <= largest && want <= held) return;
        largest = std::max(largest, w * h);
        const int64_t add = want - held;
        if (add > 0) reserve(held, add, /*mayWait=*/held == 0);
    };
}

bool TBatchRun::convertItem(TBatchItem& item, size_t index) {
    if (settings_.frame != 0) {
        convertFrames(item);
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    auto fail = [&](TConvertPhase phase, const std::string& message) {
        item.status = TItemStatus::Failed;
        item.failedPhase = phase;
        item.message = message;
        item.milliseconds = millisecondsSince(start);
    };
    const TExistingPolicy policy = settings_.onExists;
    if (policy == TExistingPolicy::Skip && exists(item.output)) {
        item.status = TItemStatus::Skipped;
        item.message = "existe déjà";
        item.milliseconds = millisecondsSince(start);
        return false;
    }
    TConvertJob job = jobFor(item);
    job.output = item.output;

    const TFileParts parts = SplitFileName(item.output);
    try {
        makeFolders(parts.folder);
    } catch (const Exception& e) {
        fail(TConvertPhase::Write, e.Message());
        return false;
    }
    // Skip and rename give the finished file its name only while that name
    // is free, in one atomic step of the save; until then it has none (or a
    // short temporary one the save removes at a stop signal). Overwrite
    // replaces through the save contract.
    if (policy == TExistingPolicy::Skip)
        job.recipe.save = TSavePolicy::FirstFree([output = item.output](int n) { return n == 0 ? output : std::string(); },
                                          &saveGroup_);
    else if (policy == TExistingPolicy::Rename)
        job.recipe.save = TSavePolicy::FirstFree([output = item.output](int n) { return numberedName(output, n); },
                                          &saveGroup_);
    else
        job.recipe.save = TSavePolicy::Replace(&saveGroup_);
    // The file is written unsynced under a temporary name; the save group
    // names it with the others at its next commit (one sync for them all),
    // and only then is the picture done.
    auto finished = std::make_shared<TBatchItem>();
    job.recipe.save.placed = [this, index, finished, start](const std::string& name, std::exception_ptr error) {
        TBatchItem done = *finished;
        if (error == nullptr) {
            done.output = name;
            done.status = TItemStatus::Ok;
            done.files = 1;
            struct stat st {};
            if (::stat(name.c_str(), &st) == 0) done.bytes = st.st_size;
            // The date goes on the named file: renaming keeps it.
            if (settings_.keepDates) CopyModificationTime(done.input.path, name);
        } else {
            try {
                std::rethrow_exception(error);
            } catch (const EFileExists&) {
                // Another program made the file while this one was converting.
                done.status = TItemStatus::Skipped;
                done.message = "existe déjà";
            } catch (...) {
                done.status = TItemStatus::Failed;
                done.failedPhase = TConvertPhase::Write;
                done.message = FailureMessage(std::current_exception());
            }
        }
        done.milliseconds = millisecondsSince(start);
        finishItem(done, index);
    };

    int64_t held = 0;
    TConvertOutcome outcome;
    {
        int64_t largest = 0;
        TPictureSizeObserver observer(budgetCheck(held, largest, RecipeMayStream(job.recipe) && startsAsJpeg(item.input.path)));
        outcome = RunConvertJob(job);
    }
    release(held);
    item.width = outcome.width;
    item.height = outcome.height;
    item.note = outcome.note;
    item.quality = outcome.quality;
    item.overBudget = outcome.overBudget;
    if (outcome.keptInput) {
        item.status = TItemStatus::Skipped;
        item.message = "la sortie serait plus grande que l'entrée, gardée telle quelle";
        item.milliseconds = millisecondsSince(start);
        return false;
    }
    if (outcome.nameTaken) {
        // Another program made the file while this one was converting.
        item.status = TItemStatus::Skipped;
        item.message = "existe déjà";
        item.milliseconds = millisecondsSince(start);
        return false;
    }
    if (!outcome.Ok()) {
        if (cancel_ && outcome.message.empty()) {
            // Held back for memory when the batch was cancelled: not started.
            item.status = TItemStatus::Pending;
            return false;
        }
        fail(outcome.failedPhase, outcome.message);
        return false;
    }
    if (outcome.overBudget)
        item.message = "plus grande que --max-bytes même à la qualité la plus basse (" + std::to_string(outcome.quality) + ")";
    for (const auto& w : outcome.warnings) item.message += (item.message.empty() ? "avertissement : " : " ; ") + w;
    if (outcome.written.empty()) {
        // Written, waiting for its name: the save group's commit ends it.
        *finished = item;
        return true;
    }
    item.output = outcome.written;
    item.status = TItemStatus::Ok;
    item.bytes = outcome.bytes;
    item.files = 1;
    item.milliseconds = millisecondsSince(start);
    return false;
}

// A job with a frame: one file, or every frame's file as one set. Skip and
// rename save the set as one (SaveSet): every file is named only if the
// whole set's names are free.
void TBatchRun::convertFrames(TBatchItem& item) {
    const auto start = std::chrono::steady_clock::now();
    const TExistingPolicy policy = settings_.onExists;
    auto skip = [&] {
        item.status = TItemStatus::Skipped;
        item.message = "existe déjà";
        item.milliseconds = millisecondsSince(start);
    };
    if (policy == TExistingPolicy::Skip && exists(item.output)) return skip();
    const TConvertJob job = jobFor(item);
    const std::string base = OutputNameFor(item.input, settings_.kind, settings_.outputDir);
    const TFileParts parts = SplitFileName(base);

    TFrameConversion conversion(job);
    TConvertPhase phase = TConvertPhase::Read;
    int64_t held = 0;
    std::string writing;  // the output being written
    try {
        phase = TConvertPhase::Write;
        makeFolders(parts.folder);
        phase = TConvertPhase::Read;
        {
            int64_t largest = 0;
            TPictureSizeObserver observer(budgetCheck(held, largest));
            conversion.Load();
        }
        item.width = conversion.Width();
        item.height = conversion.Height();
        item.note = conversion.Note();
        // Every frame stays in memory, before and after the effects.
        const int64_t frameBytes = int64_t{item.width} * item.height * 3;
        const int64_t want =
            PictureMemoryEstimate(item.width, item.height, settings_.kind, settings_.options.webpLossless) +
            2 * frameBytes * conversion.Frames();
        if (want > held) reserve(held, want - held, /*mayWait=*/held == 0);
        phase = TConvertPhase::Effect;
        conversion.ApplyEffects();
        phase = TConvertPhase::Write;
        const size_t files = size_t(conversion.Files());
        if (policy == TExistingPolicy::Skip)
            // The planned name assumed fewer than 1000 frames: every name is checked.
            for (size_t i = 0; i < files; ++i)
                if (exists(conversion.FileName(int(i), base))) {
                    release(held);
                    return skip();
                }
        const auto setNames = [&](int n) {
            std::vector<std::string> names;
            if (n > 0 && policy != TExistingPolicy::Rename) return names;
            const std::string set = numberedName(base, n);
            for (size_t i = 0; i < files; ++i) names.push_back(conversion.FileName(int(i), set));
            return names;
        };
        const std::vector<std::string> placed =
            SaveSet(files, policy == TExistingPolicy::Overwrite ? TSaveMode::Replace : TSaveMode::FirstFreeName,
                    setNames,
                    [&](size_t i, TStream& out) {
                        writing = conversion.FileName(int(i), base);
                        conversion.WriteFile(int(i), out);
                    },
                    &saveGroup_);
        item.output = placed.front();
        release(held);
        item.status = TItemStatus::Ok;
        item.files = int(files);
        struct stat st {};
        if (::stat(item.output.c_str(), &st) == 0) item.bytes = st.st_size;
        item.milliseconds = millisecondsSince(start);
    } catch (const EFileExists&) {
        release(held);
        return skip();
    } catch (...) {
        release(held);
        std::string message = FailureMessage(std::current_exception());
        if (cancel_ && message.empty()) {
            // Held back for memory when the batch was cancelled: not started.
            item.status = TItemStatus::Pending;
            return;
        }
        if (phase == TConvertPhase::Write && !writing.empty() && message.find(writing) == std::string::npos)
            message = writing + " : " + message;
        item.status = TItemStatus::Failed;
        item.failedPhase = phase;
        item.message = message;
        item.milliseconds = millisecondsSince(start);
    }
}

}  // namespace lumivance
