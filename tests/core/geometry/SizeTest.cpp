// SPDX-License-Identifier: GPL-3.0-or-later
// Output sizes of every resize mode, read from the option text as a user
// writes it, on ordinary, thin (1 × N, N × 1) and tiny pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/geometry/Size.h"

using namespace lumivance;

namespace {

// Checks the arithmetic that turns a resize request and a picture size into an output size, and
// the text form of such requests. Requests come either from the option parser or, for the modes
// set by a single number, from direct construction. A table then pairs each request with a source
// size and the exact pixels wanted, while two further tests cover rejected texts and writing a
// request back as text.
TSizeRequest edge(TSizeMode mode, int n, bool shrinkOnly = false) {
    TSizeRequest r;
    r.mode = mode;
    // The single number goes into width in every mode built here, ShortEdge and Height included;
    // height is left at its default.
    r.width = n;
    r.shrinkOnly = shrinkOnly;
    return r;
}

TSizeRequest parsed(const std::string& text, bool shrinkOnly = false) {
    auto r = ParseResize(text);
    EXPECT_TRUE(r) << text;
    // A failed parse is recorded but does not stop the test: an empty request stands in, so the
    // rest of the table still runs.
    TSizeRequest req = r.value_or(TSizeRequest{});
    req.shrinkOnly = shrinkOnly;
    return req;
}

TEST(Size, EveryModeGivesTheExpectedPixels) {
    struct Case {
        TSizeRequest request;
        int w, h;
        TPixelSize want;
    };
    // Fitting takes the smaller of the two ratios and covering (^) the larger. 1000x500 on 4000 ×
    // 3000 has ratios 0.25 and 0.167, giving 666.67 × 500. With shrink-only, 800x800^ on 1000 ×
    // 500 would need 1.6 and give 1600 × 800, so the picture stays as it is. One side growing is
    // enough for that: 100x10! leaves 50 × 50 alone.
    const std::vector<Case> cases = {
        {parsed("800x600"), 4000, 3000, {800, 600}},
        {parsed("800x800"), 4000, 3000, {800, 600}},
        {parsed("800x800"), 3000, 4000, {600, 800}},
        {parsed("1000x500"), 4000, 3000, {667, 500}},   // 666.67 rounds up
        {parsed("800x600^"), 4000, 3000, {800, 600}},
        {parsed("800x800^"), 4000, 3000, {1067, 800}},  // covers the box
        {parsed("800x800^"), 3000, 4000, {800, 1067}},
        {parsed("100x100!"), 4000, 3000, {100, 100}},
        {parsed("50%"), 4000, 3000, {2000, 1500}},
        {parsed("33.3%"), 1000, 3, {333, 1}},
        {parsed("200%"), 3, 5, {6, 10}},
        {parsed("1%"), 10, 10, {1, 1}},                 // never below one pixel
        {parsed("800x"), 4000, 3000, {800, 600}},
        {parsed("x600"), 4000, 3000, {800, 600}},
        {edge(TSizeMode::LongEdge, 800), 4000, 3000, {800, 600}},
        {edge(TSizeMode::LongEdge, 800), 3000, 4000, {600, 800}},
        {edge(TSizeMode::LongEdge, 800), 500, 500, {800, 800}},
        {edge(TSizeMode::ShortEdge, 800), 4000, 3000, {1067, 800}},
        {edge(TSizeMode::ShortEdge, 800), 3000, 4000, {800, 1067}},
        {edge(TSizeMode::Width, 3), 4000, 3000, {3, 2}},  // 2.25
        {edge(TSizeMode::Height, 3), 4000, 3000, {4, 3}},
        // Thin pictures: the short side stays at least 1.
        {edge(TSizeMode::LongEdge, 100), 1, 5000, {1, 100}},
        {edge(TSizeMode::LongEdge, 100), 5000, 1, {100, 1}},
        {edge(TSizeMode::ShortEdge, 10), 1, 5000, {10, 50000}},
        {parsed("100x100"), 1, 5000, {1, 100}},
        {parsed("100x100"), 5000, 1, {100, 1}},
        {parsed("100x100^"), 5000, 1, {500000, 100}},
        {parsed("10x10"), 1, 1, {10, 10}},
        {parsed("1x1"), 4000, 3000, {1, 1}},
        // Shrink-only: a request that would enlarge keeps the size.
        {parsed("800x600", true), 400, 300, {400, 300}},
        {parsed("800x600", true), 4000, 3000, {800, 600}},
        {parsed("200%", true), 10, 10, {10, 10}},
        {parsed("100x10!", true), 50, 50, {50, 50}},     // wider, though shorter
        {parsed("800x800^", true), 1000, 500, {1000, 500}},
        {edge(TSizeMode::LongEdge, 800, true), 4000, 3000, {800, 600}},
        {edge(TSizeMode::LongEdge, 800, true), 640, 480, {640, 480}},
        {edge(TSizeMode::LongEdge, 1, true), 1, 7, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TargetSize(c.request, c.w, c.h), c.want)
            << ResizeText(c.request) << (c.request.shrinkOnly ? " shrink-only" : "") << " of " << c.w << "×" << c.h
            << " gives " << TargetSize(c.request, c.w, c.h).width << "×" << TargetSize(c.request, c.w, c.h).height;
}

// A bare number has no x to say which side it means. 1000001 and 10001% lie beyond the accepted
// range, and "nan" and "1e3" are texts that the standard number parsers would take, so the
// percentage needs a stricter reading.
TEST(Size, RefusesMalformedRequests) {
    for (const char* text : {"", "x", "800", "800x600x", "800x600^!", "0x600", "800x0", "0%", "-5%", "%", "abc",
                             "800 x 600", "1000001x5", "10001%", "800x600+10+10", "x", "x0", "nan%", "1e3%"})
        EXPECT_FALSE(ParseResize(text)) << '"' << text << '"';
}

TEST(Size, TextReadsBackAsTheSameRequest) {
    // Each text is already in the form ResizeText writes, so it can be compared as it is. An open
    // side has to come back empty rather than as 0, and 12.5% must keep its fraction.
    for (const char* text : {"800x600", "800x600^", "800x600!", "50%", "12.5%", "800x", "x600"}) {
        auto r = ParseResize(text);
        ASSERT_TRUE(r) << text;
        EXPECT_EQ(ResizeText(*r), text);
    }
}

}  // namespace
