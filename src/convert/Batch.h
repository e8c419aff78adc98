// SPDX-License-Identifier: GPL-3.0-or-later
// The batch engine: many conversion jobs planned from files, folders and
// lists, named after their inputs, run in parallel on every core under a
// memory budget, each reported as it ends. The command-line twin and the
// batch window both run it; it knows nothing of either.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "convert/ConvertJob.h"
#include "runtime/RowPool.h"  // UsableCores

namespace lumivance {

// What to do when the output name is taken.
enum class TExistingPolicy { Skip, Rename, Overwrite };

struct TBatchSettings {
    // The pixel steps: the effects in the order given (the twin's options,
    // the batch window's sliders) with the geometry steps placed among them
    // (below), then steps.
    std::vector<TEffectSetting> effects;
    std::vector<TStep> steps;
    TExportKind kind = TExportKind::PNG;
    TExportOptions options;
    std::string outputDir;  // empty: each output beside its input
    TExistingPolicy onExists = TExistingPolicy::Skip;
    bool recursive = false;
    int jobs = 0;              // pictures at once (MaxBatchJobs at most); 0: the cores this process may use
    int64_t memoryBudget = 0;  // bytes; 0: DefaultMemoryBudget()
    int shardIndex = 0;        // this process converts the pictures whose
    int shardCount = 1;        // ShardOf(key, shardCount) is shardIndex
    // TRecipe::frame of every picture: 0, N ≥ 1 or kAllFrames. Every
    // frame to a still kind makes one output set per input, nom-001.ext,
    // nom-002.ext…, skipped or renamed (nom-1-001.ext…) as a whole.
    int frame = 0;
    // Geometry steps among the effects, --max-bytes and --skip-larger (see
    // TRecipe).
    std::vector<TPlacedGeometryStep> geometry;
    int64_t maxBytes = 0;
    bool skipLarger = false;
    // --name: the outputs' names from this pattern (see TNamePattern); empty:
    // each output takes its input's name.
    std::string namePattern;
    // The recipe's metadata, orientation, profile and date choices.
    TMetadataChoice metadata = TMetadataChoice::Keep;
    bool autoOrient = true;
    bool keepProfile = false;
    bool keepDates = false;
};

// The recipe every picture of a batch with these settings goes through
// (its save policy is the batch's, set per picture).
TRecipe RecipeOf(const TBatchSettings& settings);

// One input of the batch: the file, and the key that names it the same way
// on every machine (its path below the folder it was found in, or the path
// as given).
struct TBatchInput {
    std::string path;
    std::string key;     // the shard key
    std::string layout;  // the path under --output-dir: name, or sub-folders and name
};

// Files given directly and the pictures of folders given (every kind the
// registry reads; sub-folders when recursive), in the order given, folders
// sorted by name, each file once. Folders that cannot be read, and FIFOs,
// devices and sockets given are reported in errors; files that do not exist
// are kept (their conversion reports them). What a scan leaves out is told
// in notes: sub-folders without recursive, and FIFOs, devices and sockets
// with a picture's name. merged, when given, receives how many names were
// dropped because they lead to a file already listed (hard links, or one
// file given twice).
// A scan does not enter outputDir (unless it is the folder given), nor any
// folder twice.
std::vector<TBatchInput> CollectInputs(const std::vector<std::string>& paths, bool recursive,
                                       std::vector<std::string>& errors, const std::string& outputDir = {},
                                       std::vector<std::string>* notes = nullptr, size_t* merged = nullptr);

// Why a file of this mode (not regular, not a folder) is no batch input.
std::string NotRegularFileMessage(unsigned mode);

// Reads a list of paths, one per line ('\n', a trailing '\r' dropped) or
// separated by NUL bytes; empty entries are ignored.
std::vector<std::string> SplitPathList(const std::string& text, bool nulSeparated);

// FNV-1a (64 bits) of the key, modulo count.
int ShardOf(const std::string& key, int count);

enum class TItemStatus { Pending, Running, Ok, Skipped, Failed };
const char* StatusName(TItemStatus status);  // "ok", "skipped", "failed", "pending", "running"

struct TBatchItem {
    TBatchInput input;
    std::string output;  // planned; the name written when renamed (the first file of a set)
    TItemStatus status = TItemStatus::Pending;
    TConvertPhase failedPhase = TConvertPhase::None;
    std::string message;
    int width = 0, height = 0;
    int64_t bytes = 0;   // the output's size (the first file of a set)
    int files = 0;       // files written
    int64_t milliseconds = 0;
    std::string note;    // the input's content is another format than its name says
    int quality = 0;          // chosen by --max-bytes (0: not asked)
    bool overBudget = false;  // --max-bytes out of reach: written at the lowest quality
};

// The output's name for an input: the input's name with the first
// extension of kind, beside the input or under outputDir (with the input's
// layout).
std::string OutputNameFor(const TBatchInput& input, TExportKind kind, const std::string& outputDir);

// With a name pattern: the first two inputs whose outputs the pattern can
// name alike (see FindNameClash), as a French message; empty when there are
// none. Raises EConvertError for a malformed pattern.
std::string NamePatternClash(const std::vector<TBatchInput>& inputs, const TBatchSettings& settings);

// The items of this process's shard, with their outputs. An input that is
// already an output of these settings (its own output, or a file of another
// input's frame set) is planned as skipped. Outputs that land on another
// input of the batch (with overwrite, or on an input that is converted), and
// outputs shared by several inputs, are planned as failed (decided on the
// whole batch, so every shard agrees).
std::vector<TBatchItem> PlanBatch(const std::vector<TBatchInput>& inputs, const TBatchSettings& settings);

// Half of the memory the machine has available (or the process's memory
// cgroup allows), at least 256 MiB.
int64_t DefaultMemoryBudget();
// Bytes a picture of width × height needs at the peak of its conversion to
// kind (AVIF needs more than twice the others, lossless WebP more still).
int64_t PictureMemoryEstimate(int64_t width, int64_t height, TExportKind kind = TExportKind::PNG,
                              bool webpLossless = false);
// The same for a picture that goes through in bands of rows (TConversion's
// Streamed road): its compressed file, two bands, the decoder's whole
// coefficients when the file is progressive (multiScan) and the writer's state.
int64_t StreamedMemoryEstimate(int64_t width, int64_t height, TExportKind kind, bool multiScan,
                               bool webpLossless = false);

// The most pictures a batch converts at once, whatever jobs asks: four per
// usable core, between 4 and 256.
int MaxBatchJobs();

struct TBatchCounts {
    int total = 0, done = 0, ok = 0, skipped = 0, failed = 0, running = 0;
};

// Runs the planned items. Items already failed at planning are reported
// first. Cancel() stops starting pictures; those in flight end normally, so
// nothing partial is left; the others stay Pending.
class TBatchRun {
public:
    TBatchRun(std::vector<TBatchItem> items, const TBatchSettings& settings);
    ~TBatchRun();
    TBatchRun(const TBatchRun&) = delete;
    TBatchRun& operator=(const TBatchRun&) = delete;

    // Called on the picture threads, one call at a time, when an item ends
    // (index into Items()).
    std::function<void(const TBatchItem& item, size_t index)> OnItemDone;
    // Called when an item starts.
    std::function<void(const TBatchItem& item, size_t index)> OnItemStart;

    // Converts everything (or until cancelled); returns when every picture
    // thread has ended.
    void Run();
    void Cancel();
    bool Cancelled() const { return cancel_.load(); }

    const std::vector<TBatchItem>& Items() const { return items_; }
    TBatchCounts Counts() const;
    // Waits until an item ends, the run ends or timeoutMs passes.
    void WaitForChange(int timeoutMs);
    // The most bytes the pictures in flight held in the budget at once.
    int64_t PeakReserved() const;

    int Jobs() const { return jobs_; }
    int64_t Budget() const { return budget_; }

private:
    void worker();
    // false: item is done; true: written, waiting for its name (the save
    // group's commit then ends it through finishItem).
    bool convertItem(TBatchItem& item, size_t index);
    void finishItem(const TBatchItem& result, size_t index);
    std::chrono::steady_clock::time_point lastCommit() const;
    void commitNames();
    void convertFrames(TBatchItem& item);
    TConvertJob jobFor(const TBatchItem& item) const;
    // mayStream: the job's input is a JPEG its recipe may stream, so that
    // until its conversion decides, its pictures count as streamed.
    std::function<void(int64_t, int64_t)> budgetCheck(int64_t& held, int64_t& largest, bool mayStream = false);
    // The memory budget: blocks the first call of a picture until its
    // estimate fits beside the pictures in flight (a picture alone always
    // goes); later calls only add.
    void reserve(int64_t& held, int64_t bytes, bool mayWait);
    void release(int64_t& held);

    std::vector<TBatchItem> items_;
    TBatchSettings settings_;
    int jobs_ = 1;
    int64_t budget_ = 0;
    std::atomic<bool> cancel_{false};
    std::atomic<size_t> next_{0};

    mutable std::mutex lock_;  // items' status, counts, memory
    std::condition_variable changed_;
    std::condition_variable memory_;
    int64_t reserved_ = 0;
    int64_t peakReserved_ = 0;
    int running_ = 0;
    bool finished_ = false;
    std::mutex reportLock_;  // one OnItemDone at a time
    // The outputs, named together: one sync of the file system and one of
    // each folder per commit instead of two syncs per file.
    TSaveGroup saveGroup_{/*defersNames=*/true};
    static constexpr int64_t kCommitMilliseconds = 1000;
    std::chrono::steady_clock::time_point lastCommit_ = std::chrono::steady_clock::now();
};

}  // namespace lumivance
