// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "imaging/SliderLabels.h"

namespace lumivance {
namespace {

// A slider whose every character is 6 pixels wide, with ticks every
// `frequency` values laid out linearly along a track from 10 to 230.
TSliderGeometry Horizontal(int minimum, int maximum, int frequency, int width = 241) {
    TSliderGeometry g;
    g.minimum = minimum;
    g.maximum = maximum;
    g.width = width;
    g.height = 41;
    g.track = TRect{10, 8, 230, 12};
    g.thumb = TRect{0, 0, 12, 20};
    // Interior tick i sits at minimum + (i + 1) × frequency; past the last, −1.
    g.tickPosition = [=](int index) {
        const int value = minimum + (index + 1) * frequency;
        if (value >= maximum) return -1;
        return 16 + (value - minimum) * (230 - 10 - 12) / (maximum - minimum);
    };
    g.textExtent = [](const std::string& s) { return int(s.size()) * 6; };
    return g;
}

TEST(SliderLabels, TextFollowsFactorAndOperationWithTiesToEven) {
    struct Row { int factor; TLabelsFactorOperation op; int value; const char* text; };
    const Row rows[] = {
        {1, TLabelsFactorOperation::foMul, -255, "-255"},
        {1, TLabelsFactorOperation::foMul, 0, "0"},
        {3, TLabelsFactorOperation::foMul, -7, "-21"},
        {10, TLabelsFactorOperation::foDiv, 255, "26"},   // 25.5 → even 26
        {10, TLabelsFactorOperation::foDiv, 245, "24"},   // 24.5 → even 24
        {10, TLabelsFactorOperation::foDiv, -255, "-26"},
        {4, TLabelsFactorOperation::foDiv, 10, "2"},      // 2.5 → 2
    };
    for (const Row& r : rows) {
        TSliderLabels labels;
        labels.SetLabelsFactor(r.factor);
        labels.SetLabelsFactorOperation(r.op);
        EXPECT_EQ(labels.LabelText(r.value), r.text) << r.value << " with factor " << r.factor;
    }
    TSliderLabels suffixed;
    suffixed.SetLabelsText(" %");
    EXPECT_EQ(suffixed.LabelText(12), "12 %");
}

TEST(SliderLabels, SettersClampOrIgnoreAndReportRepaints) {
    TSliderLabels labels;
    EXPECT_EQ(labels.LabelsInterval(), 2);
    EXPECT_TRUE(labels.SetLabelsInterval(0));
    EXPECT_EQ(labels.LabelsInterval(), 1);
    EXPECT_FALSE(labels.SetLabelsInterval(-5));  // still 1: no repaint
    EXPECT_TRUE(labels.SetLabelsFactor(10));
    EXPECT_FALSE(labels.SetLabelsFactor(0));
    EXPECT_EQ(labels.LabelsFactor(), 10);

    TTickMark marks = TTickMark::tmTopLeft;
    TTickStyle style = TTickStyle::tsManual;
    EXPECT_TRUE(labels.SetLabels(false, marks, style));
    EXPECT_EQ(marks, TTickMark::tmTopLeft);  // switching off leaves the ticks alone
    EXPECT_TRUE(labels.SetLabels(true, marks, style));
    EXPECT_EQ(marks, TTickMark::tmBottomRight);
    EXPECT_EQ(style, TTickStyle::tsAuto);

    EXPECT_FALSE(labels.CheckPaint(TTickStyle::tsNone));
    EXPECT_FALSE(labels.Labels());  // a non-automatic tick style turns labels off for good
}

TEST(SliderLabels, MainWindowSliderPutsZeroOffTheLeftEdge) {
    TSliderLabels labels;
    labels.SetLabelsInterval(255);
    const auto placed = PlaceSliderLabels(labels, Horizontal(-255, 255, 51));
    ASSERT_EQ(placed.size(), 3u);
    // 0 is the only interior multiple of 255; its tick index 254 does not exist.
    EXPECT_EQ(placed[0], (TPlacedLabel{0, "0", {-1 - 6 / 2, 30}}));
    // Minimum: track left + half the thumb − half the text (24 pixels wide).
    EXPECT_EQ(placed[1], (TPlacedLabel{-255, "-255", {10 + 6 - 12, 30}}));
    // Maximum: track right − half the thumb − half the text ("255", 18 wide).
    EXPECT_EQ(placed[2], (TPlacedLabel{255, "255", {230 - 6 - 9, 30}}));
}

TEST(SliderLabels, EndLabelsStayInsideTheControl) {
    TSliderLabels labels;
    labels.SetLabelsInterval(255);
    labels.SetLabelsText(" unités");
    TSliderGeometry g = Horizontal(0, 255, 51, /*width=*/232);
    g.track.Left = 0;
    const auto placed = PlaceSliderLabels(labels, g);
    ASSERT_EQ(placed.size(), 2u);  // 0 to 255 has no interior multiple of 255
    EXPECT_EQ(placed[0].at.X, 1);  // pulled in from the left edge
    const int w = int(placed[1].text.size()) * 6;
    EXPECT_EQ(placed[1].at.X, 232 - w - 1);  // pulled in from the right edge
}

TEST(SliderLabels, IntermediateLabelsSitOnExistingTicks) {
    TSliderLabels labels;
    labels.SetLabelsInterval(51);
    labels.SetLabelsFirstLast(false);
    TSliderGeometry g = Horizontal(-255, 255, 1);  // a tick for every value
    const auto placed = PlaceSliderLabels(labels, g);
    std::vector<int> values;
    for (const auto& p : placed) values.push_back(p.value);
    EXPECT_EQ(values, (std::vector<int>{-204, -153, -102, -51, 0, 51, 102, 153, 204}));
    const int tick0 = g.tickPosition(0 - (-255) - 1);
    EXPECT_EQ(placed[4].at.X, tick0 - 3);

    TSliderGeometry vertical = g;
    vertical.orientation = TTrackBarOrientation::trVertical;
    const auto down = PlaceSliderLabels(labels, vertical);
    EXPECT_EQ(down[4].at, (TPoint{30, tick0 - 3}));  // the axes swap
}

}  // namespace
}  // namespace lumivance
