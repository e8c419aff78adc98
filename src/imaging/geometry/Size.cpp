// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/geometry/Size.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace lumivance {

namespace {

// Turns a resize request into a pixel size: text is parsed into a TSizeRequest, which can be
// written back as text or applied to a picture's dimensions. The parser settles the mode, and the
// calculation then derives one side from the other in 64-bit integers, except for percentages,
// which go through double. Modes that need a single number carry it in width, and the parser, the
// writer and the calculation all rely on that.
constexpr int kMaxSide = 1000000;

// The first character is tested because from_chars would accept a minus sign. Text is shortened
// only on success: "800x600" yields 800 and leaves "x600" for the caller.
bool takeSide(std::string_view& text, int& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || value < 1 || value > kMaxSide) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

// n × numerator / denominator rounded to the nearest integer (halves up),
// at least 1; every operand is at most a million, so the products fit.
int scaled(int64_t n, int64_t numerator, int64_t denominator) {
    // Adding half the divisor first does the rounding: 3 × 1 / 2 gives (6 + 2) / 4 = 2.
    const int64_t v = (2 * n * numerator + denominator) / (2 * denominator);
    // A very thin picture can round to 0, as 1 × 10 / 1000 does; the clamp makes that 1.
    return static_cast<int>(std::clamp<int64_t>(v, 1, INT32_MAX));
}

}  // namespace

std::optional<TSizeRequest> ParseResize(std::string_view text) {
    TSizeRequest r;
    if (!text.empty() && text.back() == '%') {
        text.remove_suffix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
        double v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
        // The number must use up the whole text, so "1e2%" is refused: fixed notation stops at the
        // e.
        if (ec != std::errc() || end != text.data() + text.size() || !(v > 0) || v > 10000) return std::nullopt;
        r.mode = TSizeMode::Percent;
        r.percent = v;
        return r;
    }
    if (!text.empty() && (text.front() == 'x' || text.front() == 'X')) {
        text.remove_prefix(1);
        if (!takeSide(text, r.height) || !text.empty()) return std::nullopt;
        r.mode = TSizeMode::Height;
        // TargetSize reads the height mode's number from width, so it moves there.
        r.width = r.height;
        r.height = 0;
        return r;
    }
    if (!takeSide(text, r.width)) return std::nullopt;
    if (text.empty() || (text.front() != 'x' && text.front() != 'X')) return std::nullopt;
    text.remove_prefix(1);
    if (text.empty()) {
        r.mode = TSizeMode::Width;
        return r;
    }
    if (!takeSide(text, r.height)) return std::nullopt;
    if (text == "^")
        r.mode = TSizeMode::Cover;
    else if (text == "!")
        r.mode = TSizeMode::Exact;
    else if (text.empty())
        r.mode = TSizeMode::Fit;
    else
        return std::nullopt;
    return r;
}

std::string ResizeText(const TSizeRequest& r) {
    std::ostringstream out;
    switch (r.mode) {
        case TSizeMode::Fit: out << r.width << 'x' << r.height; break;
        case TSizeMode::Cover: out << r.width << 'x' << r.height << '^'; break;
        case TSizeMode::Exact: out << r.width << 'x' << r.height << '!'; break;
        case TSizeMode::Percent: out << r.percent << '%'; break;
        case TSizeMode::LongEdge: out << "long-edge " << r.width; break;
        case TSizeMode::ShortEdge: out << "short-edge " << r.width; break;
        case TSizeMode::Width: out << r.width << 'x'; break;
        case TSizeMode::Height: out << 'x' << r.width; break;
    }
    return out.str();
}

TPixelSize TargetSize(const TSizeRequest& r, int width, int height) {
    // Past this point both sides are positive, so they can serve as divisors.
    if (width <= 0 || height <= 0) return {std::max(width, 0), std::max(height, 0)};
    const int64_t w = width, h = height;
    TPixelSize out{width, height};
    // Scales the picture so that side `from` becomes `to`.
    auto byWidth = [&](int to) { out = {to, scaled(h, to, w)}; };
    auto byHeight = [&](int to) { out = {scaled(w, to, h), to}; };
    switch (r.mode) {
        case TSizeMode::Fit:
        case TSizeMode::Cover: {
            // Compare W / w with H / h without rounding: the smaller fits, the larger covers.
            const bool widthRules = (int64_t(r.width) * h <= int64_t(r.height) * w) == (r.mode == TSizeMode::Fit);
            // A 4000 × 2000 picture and an 800 × 600 box compare 1,600,000 with 2,400,000, so Fit
            // goes by width and gives 800 × 400, while Cover goes by height and gives 1200 × 600.
            if (widthRules)
                byWidth(r.width);
            else
                byHeight(r.height);
            break;
        }
        case TSizeMode::Exact: out = {r.width, r.height}; break;
        case TSizeMode::Percent:
            // The clamp is done in double, before the cast, because converting a value beyond
            // int's range is undefined.
            out = {static_cast<int>(std::clamp(std::floor(w * r.percent / 100 + 0.5), 1.0, double(INT32_MAX))),
                   static_cast<int>(std::clamp(std::floor(h * r.percent / 100 + 0.5), 1.0, double(INT32_MAX)))};
            break;
        case TSizeMode::LongEdge:
            if (w >= h)
                byWidth(r.width);
            else
                byHeight(r.width);
            break;
        case TSizeMode::ShortEdge:
            if (w <= h)
                byWidth(r.width);
            else
                byHeight(r.width);
            break;
        case TSizeMode::Width: byWidth(r.width); break;
        case TSizeMode::Height: byHeight(r.width); break;
    }
    // One enlarged side is enough to drop the whole request: a 400 × 400 picture asked for exactly
    // 800 × 100 stays 400 × 400.
    if (r.shrinkOnly && (out.width > width || out.height > height)) return {width, height};
    return out;
}

}  // namespace lumivance
