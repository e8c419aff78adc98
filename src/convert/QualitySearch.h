// SPDX-License-Identifier: GPL-3.0-or-later
// The highest quality whose encoded file fits a byte budget (--max-bytes):
// a bisection over the quality scale, each trial encoded in memory, then a
// check that the quality one step above does not fit either (encoded sizes
// are not always monotonic in the quality, so bisection alone cannot
// promise it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace lumivance {

struct TQualityChoice {
    int quality = 0;
    std::vector<uint8_t> bytes;  // the file encoded at that quality
    bool fits = false;           // false: even the lowest quality is larger than the budget
    int trials = 0;              // encodings made
};

// encode(q) gives the whole file at quality q (lowest ≤ q ≤ highest).
TQualityChoice SearchQuality(int64_t maxBytes, int lowest, int highest,
                             const std::function<std::vector<uint8_t>(int quality)>& encode);

// Reads a byte count: "500000", "500K", "1.5M", "2G" (K = 1024 bytes, and
// so on; "KB", "MB" and "GB" are read alike, "k" as "K"). nullopt for
// anything else or below 1.
std::optional<int64_t> ParseByteSize(std::string_view text);

}  // namespace lumivance
