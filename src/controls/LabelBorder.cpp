// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/LabelBorder.h"

#include <QPainter>

namespace lumivance {

void TLabelBorder::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.fillRect(rect(), Color);
        painter.setPen(QPen(BorderColor, BorderWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        // The outline's pixels lie inside the label's rectangle.
        const int inset = BorderWidth / 2;
        painter.drawRect(rect().adjusted(inset, inset, -BorderWidth + inset, -BorderWidth + inset));
    }
    QLabel::paintEvent(event);  // the caption, when it has one
}

}  // namespace lumivance
