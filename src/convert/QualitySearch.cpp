// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/QualitySearch.h"

#include <charconv>
#include <cmath>
#include <map>
#include <string>

namespace lumivance {

TQualityChoice SearchQuality(int64_t maxBytes, int lowest, int highest,
                             const std::function<std::vector<uint8_t>(int)>& encode) {
    TQualityChoice best;
    std::map<int, int64_t> sizes;
    auto fits = [&](int q) {
        auto known = sizes.find(q);
        if (known != sizes.end()) return known->second <= maxBytes;
        std::vector<uint8_t> bytes = encode(q);
        ++best.trials;
        const int64_t size = static_cast<int64_t>(bytes.size());
        sizes[q] = size;
        if (size <= maxBytes && (!best.fits || q > best.quality)) {
            best.quality = q;
            best.bytes = std::move(bytes);
            best.fits = true;
        } else if (!best.fits && q == lowest) {
            best.quality = q;  // kept in case nothing fits
            best.bytes = std::move(bytes);
        }
        return size <= maxBytes;
    };
    // Bisection for the last fitting quality, lowest tried first so that a
    // budget nothing fits costs one trial.
    if (!fits(lowest)) return best;
    int lo = lowest, hi = highest;  // lo fits; every quality above hi is known not to
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    // Climb while the next step up fits after all.
    while (lo < highest && fits(lo + 1)) ++lo;
    return best;
}

std::optional<int64_t> ParseByteSize(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc()) return std::nullopt;
    std::string unit(end, text.data() + text.size());
    double factor = 1;
    if (unit == "" || unit == "B")
        factor = 1;
    else if (unit == "K" || unit == "k" || unit == "KB" || unit == "kB")
        factor = 1024;
    else if (unit == "M" || unit == "MB")
        factor = 1024.0 * 1024;
    else if (unit == "G" || unit == "GB")
        factor = 1024.0 * 1024 * 1024;
    else
        return std::nullopt;
    const double bytes = std::floor(value * factor);
    if (!(bytes >= 1) || bytes > 1e15) return std::nullopt;
    return static_cast<int64_t>(bytes);
}

}  // namespace lumivance
