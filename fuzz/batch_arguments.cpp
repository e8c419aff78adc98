// SPDX-License-Identifier: GPL-3.0-or-later
// The twin's argument parser on argument lists made from the bytes: each
// NUL byte ends one argument. Parsing never fails otherwise than by a
// message, gives the same result twice, and a batch it accepts has what a
// run needs: a known format, a sane frame choice and shard, and jobs within
// the batch's bounds once planned.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Convert.h"
#include "convert/Batch.h"

using namespace lumivance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += char(data[i]);
        }
    }
    if (args.size() > 64) return 0;
    TConvertArguments first, second;
    std::string error1, error2;
    const bool ok = ParseConvertArguments(args, first, error1);
    if (ok != ParseConvertArguments(args, second, error2) || error1 != error2) std::abort();
    if (!ok) {
        if (error1.empty()) std::abort();
        return 0;
    }
    if (first.files != second.files || first.batch.effects != second.batch.effects || first.batch.steps.size() != second.batch.steps.size() ||
        first.batch.geometry != second.batch.geometry) std::abort();
    if (first.mode != TConvertArguments::TMode::Batch) return 0;
    const TBatchSettings& b = first.batch;
    if (b.shardCount < 1 || b.shardIndex < 0 || b.shardIndex >= b.shardCount) std::abort();
    if (b.frame < kAllFrames || b.jobs < 0 || b.memoryBudget < 0) std::abort();
    std::vector<TBatchItem> items(3);
    TBatchRun run(std::move(items), b);
    if (run.Jobs() < 1 || run.Jobs() > MaxBatchJobs()) std::abort();
    return 0;
}
