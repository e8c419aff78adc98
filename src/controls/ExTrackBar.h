// SPDX-License-Identifier: GPL-3.0-or-later
// TExTrackBar: the platform slider with value labels painted over it (one
// under each end of the track and optional ones under tick marks between).
// The label rules are TSliderLabels'; this widget supplies the geometry.
#pragma once

#include <QSlider>

#include "imaging/SliderLabels.h"

namespace lumivance {

class TExTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TExTrackBar(QWidget* parent = nullptr);

    // The settings every slider of the program shares: range and position,
    // tick marks below every tickInterval values in the automatic style, a
    // keyboard step of 10, labels at the ends and every 255 values shown as
    // they are, no selection range, black text in the given font.
    void ApplyProgramSettings(int minimum, int maximum, int value, int tickInterval, const QFont& font);

    bool Labels() const { return labels_.Labels(); }
    void SetLabels(bool value);
    void SetLabelsFirstLast(bool value) { if (labels_.SetLabelsFirstLast(value)) update(); }
    void SetLabelsLeftTop(int value) { if (labels_.SetLabelsLeftTop(value)) update(); }
    void SetLabelsText(const std::string& value) { if (labels_.SetLabelsText(value)) update(); }
    void SetLabelsFactor(int value) { if (labels_.SetLabelsFactor(value)) update(); }
    void SetLabelsFactorOperation(TLabelsFactorOperation value) {
        if (labels_.SetLabelsFactorOperation(value)) update();
    }
    void SetLabelsInterval(int value) { if (labels_.SetLabelsInterval(value)) update(); }
    // The selection range is drawn only when enabled (QSlider has none, so
    // it is painted here as a band over the groove).
    void SetSelEnable(bool value) { if (labels_.SetSelEnable(value)) update(); }
    void SetSelection(int start, int end);

    void SetTickStyle(TTickStyle style);
    // Ticks below the track (the program's sliders) or above it.
    void SetTickMarks(TTickMark marks);

    // The labels as they are painted now (positions in widget pixels).
    std::vector<TPlacedLabel> PlacedLabels() const;
    // Position along the track of interior tick mark index, or −1.
    int TickPosition(int index) const;
    // Centre of the thumb at value, along the track.
    int ValuePosition(int value) const;

signals:
    // Raised when the slider receives the focus (the window parks it elsewhere).
    void entered();
    // A double click with the left button anywhere on the slider.
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TSliderGeometry geometry() const;

    TSliderLabels labels_;
    TTickStyle tickStyle_ = TTickStyle::tsAuto;
    TTickMark tickMarks_ = TTickMark::tmBottomRight;
    int selStart_ = 0;
    int selEnd_ = 0;
};

}  // namespace lumivance
