// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/ExTrackBar.h"

#include <QMouseEvent>

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace lumivance {

// Adds a selection band, text labels and a separately remembered tick style and side to QSlider.
// Setters store the state, and paintEvent lets QSlider draw itself before laying the band and
// labels on top. ValuePosition is the common mapping from value to pixel: the band calls it
// directly, while label placement reaches it through geometry() and TickPosition. The initial
// label interval is taken from the page step, so the page step is set first.
TExTrackBar::TExTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setPageStep(2);
    labels_.SetLabelsInterval(pageStep());
    setTickPosition(QSlider::TicksBelow);
}

void TExTrackBar::SetLabels(bool value) {
    if (labels_.SetLabels(value, tickMarks_, tickStyle_)) {
        SetTickMarks(tickMarks_);
        update();
    }
}

void TExTrackBar::SetSelection(int start, int end) {
    selStart_ = start;
    selEnd_ = end;
    update();
}

// tickStyle_ has to be stored before SetTickMarks is called, since that method returns early while
// the style is tsNone. Leaving tsNone brings back the side held in tickMarks_.
void TExTrackBar::SetTickStyle(TTickStyle style) {
    tickStyle_ = style;
    if (style == TTickStyle::tsNone) setTickPosition(QSlider::NoTicks);
    else SetTickMarks(tickMarks_);
    update();
}

void TExTrackBar::SetTickMarks(TTickMark marks) {
    tickMarks_ = marks;
    // With ticks hidden the side is only remembered; SetTickStyle applies it later.
    if (tickStyle_ == TTickStyle::tsNone) return;
    switch (marks) {
        case TTickMark::tmBottomRight: setTickPosition(QSlider::TicksBelow); break;
        case TTickMark::tmTopLeft: setTickPosition(QSlider::TicksAbove); break;
        case TTickMark::tmBoth: setTickPosition(QSlider::TicksBothSides); break;
    }
}

int TExTrackBar::TickPosition(int index) const {
    // Interior tick marks are numbered in order: mark i sits at the value
    // minimum + (i + 1) × tickInterval(). Beyond the last one there is none.
    const int64_t step = tickInterval() > 0 ? tickInterval() : 1;
    // Computed in 64 bits so that a large index or interval cannot overflow int. With a range of 0
    // to 10 and an interval of 3, indices 0, 1 and 2 give 3, 6 and 9, while index 3 gives 12 and
    // returns -1. A mark falling exactly on the maximum is not interior and returns -1 as well.
    const int64_t value = int64_t{minimum()} + (int64_t{index} + 1) * step;
    if (index < 0 || value >= maximum()) return -1;
    return ValuePosition(static_cast<int>(value));
}

// Gives the centre of the handle when it stands at value, along the slider's axis. The handle
// travels the groove's length less its own, and half its length is added back: a 200-pixel groove
// starting at 0 with a 20-pixel handle leaves 180, so 50 in a range of 0 to 100 lands at 0 + 10 +
// 90 = 100. upsideDown covers inverted sliders and vertical ones, whose minimum is normally at the
// bottom.
int TExTrackBar::ValuePosition(int value) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const bool horizontal = orientation() == Qt::Horizontal;
    const int length = horizontal ? handle.width() : handle.height();
    const int span = (horizontal ? groove.width() : groove.height()) - length;
    const int start = horizontal ? groove.left() : groove.top();
    return start + length / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown);
}

TSliderGeometry TExTrackBar::geometry() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    TSliderGeometry g;
    g.orientation = orientation() == Qt::Horizontal ? TTrackBarOrientation::trHorizontal
                                                    : TTrackBarOrientation::trVertical;
    g.minimum = minimum();
    g.maximum = maximum();
    g.width = width();
    g.height = height();
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to store the edge just
    // past it: left 5 and width 10 give right() 14, stored as 15.
    g.track = TRect{groove.left(), groove.top(), groove.right() + 1, groove.bottom() + 1};
    g.thumb = TRect{handle.left(), handle.top(), handle.right() + 1, handle.bottom() + 1};
    // Captures this, so the geometry must not outlive the widget. Both users pass it straight to
    // PlaceSliderLabels.
    g.tickPosition = [this](int index) { return TickPosition(index); };
    const QFontMetrics metrics = fontMetrics();
    const bool horizontal = orientation() == Qt::Horizontal;
    // Measures text along the slider's axis: its width on a horizontal bar, the line height on a
    // vertical one.
    g.textExtent = [metrics, horizontal](const std::string& text) {
        return horizontal ? metrics.horizontalAdvance(QString::fromStdString(text)) : metrics.height();
    };
    return g;
}

// Worked out anew at each call, so the result follows the current size, range and font.
std::vector<TPlacedLabel> TExTrackBar::PlacedLabels() const {
    if (!labels_.Labels() || tickStyle_ != TTickStyle::tsAuto) return {};
    return PlaceSliderLabels(labels_, geometry());
}

void TExTrackBar::paintEvent(QPaintEvent* event) {
    // Must finish before the painter below is opened, because QSlider paints this widget with a
    // painter of its own and only one may be active at a time.
    QSlider::paintEvent(event);
    QPainter painter(this);
    // An empty or reversed selection draws no band.
    if (labels_.SelEnable() && selEnd_ > selStart_) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const int a = ValuePosition(selStart_), b = ValuePosition(selEnd_);
        painter.fillRect(QRect(a, groove.center().y() - 1, b - a, 3), palette().color(QPalette::Highlight));
    }
    if (!labels_.CheckPaint(tickStyle_)) return;
    painter.setFont(font());
    const QFontMetrics metrics(font());
    for (const TPlacedLabel& label : PlaceSliderLabels(labels_, geometry())) {
        const QString text = QString::fromStdString(label.text);
        // Positions name the text's top-left corner.
        const QPoint at(label.at.X, label.at.Y + metrics.ascent());
        if (isEnabled()) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(at, text);
        } else {
            // Disabled text looks engraved: a light copy one pixel down and right goes first, so
            // that the dark text covers it where they overlap.
            painter.setPen(palette().color(QPalette::Light));
            painter.drawText(at + QPoint(1, 1), text);
            painter.setPen(palette().color(QPalette::Dark));
            painter.drawText(at, text);
        }
    }
}

void TExTrackBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press is not a page step: the window decides what a double click does.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit doubleClicked();
        return;
    }
    QSlider::mouseDoubleClickEvent(event);
}

void TExTrackBar::focusInEvent(QFocusEvent* event) {
    QSlider::focusInEvent(event);
    emit entered();
}

void TExTrackBar::changeEvent(QEvent* event) {
    QSlider::changeEvent(event);
    // paintEvent picks the label colours from the enabled state and the palette, so a change in
    // either needs a repaint.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
}

void TExTrackBar::ApplyProgramSettings(int minimum, int maximum, int value, int tickInterval, const QFont& font) {
    // The range goes before the value because QSlider clamps a value to the range in force: with 0
    // to 99 still set, 150 would be cut to 99.
    setRange(minimum, maximum);
    setValue(value);
    setTickInterval(tickInterval);
    // If the style was tsNone, this call only stores the side and the SetTickStyle call after it
    // puts the ticks on screen.
    SetTickMarks(TTickMark::tmBottomRight);
    SetTickStyle(TTickStyle::tsAuto);
    setSingleStep(10);
    // Replaces the label interval the constructor took from the page step; the page step itself is
    // left as it is.
    SetLabelsInterval(255);
    SetLabelsFactor(1);
    SetLabelsFactorOperation(TLabelsFactorOperation::foMul);
    SetSelEnable(false);
    setFont(font);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

}  // namespace lumivance
