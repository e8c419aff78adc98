// SPDX-License-Identifier: GPL-3.0-or-later
// The size a resize request gives a picture: one pure function for every
// mode, so the window, the single form and the batch agree to the pixel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumivance {

enum class TSizeMode {
    Fit,        // WxH: the largest size inside the box, proportions kept
    Cover,      // WxH^: the smallest size covering the box, proportions kept
    Exact,      // WxH!: exactly W × H
    Percent,    // N%: both sides scaled by N / 100
    LongEdge,   // the longer side becomes N
    ShortEdge,  // the shorter side becomes N
    Width,      // the width becomes N
    Height,     // the height becomes N
};

struct TSizeRequest {
    TSizeMode mode = TSizeMode::Fit;
    int width = 0;   // W, or N for the edge, width and height modes
    int height = 0;  // H
    double percent = 100;
    bool shrinkOnly = false;  // a request that would enlarge keeps the size
    bool operator==(const TSizeRequest&) const = default;
};

// Reads a --resize value: "WxH", "WxH^", "WxH!", "N%" (N may have a decimal
// part, "33.5%"), "Wx" (width only) and "xH" (height only). Sides are 1 to
// 1,000,000, a percent above 0 and at most 10,000. nullopt otherwise.
std::optional<TSizeRequest> ParseResize(std::string_view text);

// The request as --resize (or the edge options) would write it.
std::string ResizeText(const TSizeRequest& request);

struct TPixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const TPixelSize&) const = default;
};

// The output size of a width × height picture. The side a mode names is met
// exactly; the other side is rounded to the nearest pixel (halves up) and is
// never below 1. With shrinkOnly, a result wider or taller than the picture
// gives the picture's own size. A picture without pixels keeps its size.
TPixelSize TargetSize(const TSizeRequest& request, int width, int height);

}  // namespace lumivance
