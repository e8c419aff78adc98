// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/SliderLabels.h"

#include <cfenv>
#include <cmath>
#include <cstdint>

namespace lumivance {

// Keeps a slider's label settings and works out the text and place of each label. The setters
// report whether anything changed, so the caller knows when to redraw. PlaceSliderLabels takes the
// settings with the slider's geometry and returns the intermediate labels in ascending order,
// followed by those for minimum and maximum if wanted. It does not look at the on/off flag itself;
// CheckPaint gives that answer.
bool TSliderLabels::SetLabels(bool value, TTickMark& tickMarks, TTickStyle& tickStyle) {
    if (value == labels_) return false;
    labels_ = value;
    if (labels_) {
        if (tickMarks == TTickMark::tmTopLeft) tickMarks = TTickMark::tmBottomRight;
        // Labels go only with automatic ticks: with another style, CheckPaint would switch them
        // off again.
        if (tickStyle != TTickStyle::tsAuto) tickStyle = TTickStyle::tsAuto;
    }
    return true;
}

bool TSliderLabels::SetLabelsFirstLast(bool value) {
    if (value == firstLast_) return false;
    firstLast_ = value;
    return true;
}

bool TSliderLabels::SetLabelsLeftTop(int value) {
    if (value == leftTop_) return false;
    leftTop_ = value;
    return true;
}

bool TSliderLabels::SetLabelsText(const std::string& value) {
    if (value == text_) return false;
    text_ = value;
    return true;
}

bool TSliderLabels::SetLabelsFactor(int value) {
    // Zero is refused because LabelText divides by the factor; negative factors are accepted.
    if (value == 0 || value == factor_) return false;
    factor_ = value;
    return true;
}

bool TSliderLabels::SetLabelsFactorOperation(TLabelsFactorOperation value) {
    if (value == operation_) return false;
    operation_ = value;
    return true;
}

bool TSliderLabels::SetLabelsInterval(int value) {
    // Clamped before the comparison, so passing 0 when the interval is 1 reports no change. The
    // lower bound also keeps the loop in PlaceSliderLabels advancing.
    if (value < 1) value = 1;
    if (value == interval_) return false;
    interval_ = value;
    return true;
}

bool TSliderLabels::SetSelEnable(bool value) {
    if (value == selEnable_) return false;
    selEnable_ = value;
    return true;
}

std::string TSliderLabels::LabelText(int value) const {
    int64_t shown;
    if (operation_ == TLabelsFactorOperation::foMul) {
        // Widened to 64 bits before multiplying, so large values and factors do not overflow.
        shown = int64_t{value} * factor_;
    } else {
        // nearbyint rounds in the current mode: to nearest, ties to even.
        std::fesetround(FE_TONEAREST);
        // With factor 2, a value of 5 shows 2 and a value of 7 shows 4, since ties go to the even
        // neighbour.
        shown = static_cast<int64_t>(std::nearbyint(static_cast<double>(value) / factor_));
    }
    return std::to_string(shown) + text_;
}

bool TSliderLabels::CheckPaint(TTickStyle tickStyle) {
    // This changes the setting, not just the answer: labels stay off until SetLabels(true), even
    // if the style returns to automatic.
    if (tickStyle != TTickStyle::tsAuto) labels_ = false;
    return labels_;
}

std::vector<TPlacedLabel> PlaceSliderLabels(const TSliderLabels& labels, const TSliderGeometry& g) {
    std::vector<TPlacedLabel> placed;
    const bool horizontal = g.orientation == TTrackBarOrientation::trHorizontal;
    const int across = labels.LabelsLeftTop();
    auto at = [&](int along) { return horizontal ? TPoint{along, across} : TPoint{across, along}; };
    // Without a measuring function the width counts as 0, so labels start at their position
    // instead of being centred on it.
    auto extent = [&](const std::string& text) { return g.textExtent ? g.textExtent(text) : 0; };

    // Intermediate labels: the multiples of the interval strictly inside the range.
    const int64_t interval = labels.LabelsInterval();
    // 64-bit bounds keep the steps past either end from overflowing near the int limits.
    const int64_t low = int64_t{g.minimum} + 1, high = int64_t{g.maximum} - 1;
    if (low <= high) {
        int64_t q = low / interval;  // truncates towards zero
        // Truncation rounds up for negative numbers but down for positive ones, so only the latter
        // may need a step. With interval 5, low = -11 gives -10 at once, while low = 3 gives 0 and
        // moves on to 5.
        if (q * interval < low) ++q;
        const int64_t first = q * interval;
        for (int64_t v = first; v <= high; v += interval) {
            const int value = static_cast<int>(v);
            std::string text = labels.LabelText(value);
            // Index 0 is the value just above the minimum, so the minimum itself has no index.
            const int index = static_cast<int>(v - g.minimum - 1);
            const int tick = g.tickPosition ? g.tickPosition(index) : -1;
            placed.push_back({value, text, at(tick - extent(text) / 2)});
        }
    }

    if (labels.LabelsFirstLast()) {
        const int trackStart = horizontal ? g.track.Left : g.track.Top;
        const int trackEnd = horizontal ? g.track.Right : g.track.Bottom;
        const int thumbHalf = (horizontal ? g.thumb.Width() : g.thumb.Height()) / 2;
        const int size = horizontal ? g.width : g.height;

        std::string text = labels.LabelText(g.minimum);
        int w = extent(text);
        // Centres the text on the thumb's middle at its end position. With a track from 10 to 210,
        // a thumb of 20 and a text of 30, the minimum label starts at 10 + 10 - 15 = 5.
        int pos = trackStart + thumbHalf - w / 2;
        if (pos < 1) pos = 1;
        placed.push_back({g.minimum, text, at(pos)});

        text = labels.LabelText(g.maximum);
        w = extent(text);
        pos = trackEnd - thumbHalf - w / 2;
        // Pulls the last label back inside the control: in the same example it would start at 185,
        // but with a width of 212 it moves to 181.
        if (pos + w >= size) pos = size - w - 1;
        placed.push_back({g.maximum, text, at(pos)});
    }
    return placed;
}

}  // namespace lumivance
