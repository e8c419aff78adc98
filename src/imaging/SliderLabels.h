// SPDX-License-Identifier: GPL-3.0-or-later
// The value labels of the labelled slider: their settings, their text and
// where each one is written. The slider widget supplies the track and thumb
// rectangles and the tick positions; everything else is decided here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imaging/Types.h"

namespace lumivance {

enum class TLabelsFactorOperation { foMul, foDiv };
enum class TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum class TTickStyle { tsNone, tsAuto, tsManual };
enum class TTrackBarOrientation { trHorizontal, trVertical };

// The label settings of one slider, with the rules their setters follow.
// Each setter returns true when the slider must be repainted.
class TSliderLabels {
public:
    bool Labels() const { return labels_; }
    // Switching the labels on also turns top-left tick marks into
    // bottom-right ones and any tick style into tsAuto.
    bool SetLabels(bool value, TTickMark& tickMarks, TTickStyle& tickStyle);
    bool LabelsFirstLast() const { return firstLast_; }
    bool SetLabelsFirstLast(bool value);
    int LabelsLeftTop() const { return leftTop_; }
    bool SetLabelsLeftTop(int value);
    const std::string& LabelsText() const { return text_; }
    bool SetLabelsText(const std::string& value);
    int LabelsFactor() const { return factor_; }
    // 0 is ignored: the factor keeps its value.
    bool SetLabelsFactor(int value);
    TLabelsFactorOperation LabelsFactorOperation() const { return operation_; }
    bool SetLabelsFactorOperation(TLabelsFactorOperation value);
    int LabelsInterval() const { return interval_; }
    // Values below 1 become 1.
    bool SetLabelsInterval(int value);
    bool SelEnable() const { return selEnable_; }
    bool SetSelEnable(bool value);

    // The text shown for value v: v × factor or v / factor, rounded to the
    // nearest integer with ties to even, then the suffix.
    std::string LabelText(int value) const;

    // Called at paint time: labels need tsAuto ticks, so any other style
    // switches them off. Returns whether labels are painted.
    bool CheckPaint(TTickStyle tickStyle);

private:
    bool labels_ = true;
    bool firstLast_ = true;
    int leftTop_ = 30;
    std::string text_;
    int factor_ = 1;
    TLabelsFactorOperation operation_ = TLabelsFactorOperation::foMul;
    int interval_ = 2;  // the slider's page size when it is created
    bool selEnable_ = false;
};

// What the slider reports of its geometry, as the labels need it.
struct TSliderGeometry {
    TTrackBarOrientation orientation = TTrackBarOrientation::trHorizontal;
    int minimum = 0;
    int maximum = 10;
    int width = 0;   // the control's size
    int height = 0;
    TRect track;     // the channel the thumb slides in
    TRect thumb;
    // Position along the track of interior tick mark `index` (one per value
    // between minimum and maximum exclusive), or −1 when there is none.
    std::function<int(int index)> tickPosition;
    // Width (horizontal) or height (vertical) of a label's text.
    std::function<int(const std::string& text)> textExtent;
};

struct TPlacedLabel {
    int value;
    std::string text;
    TPoint at;  // top-left corner of the text
    friend bool operator==(const TPlacedLabel&, const TPlacedLabel&) = default;
};

// Every label of the slider, in painting order: the intermediate labels
// from the lowest value up, then the minimum's and the maximum's.
std::vector<TPlacedLabel> PlaceSliderLabels(const TSliderLabels& labels, const TSliderGeometry& geometry);

}  // namespace lumivance
