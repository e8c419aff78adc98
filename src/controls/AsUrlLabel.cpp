// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/AsUrlLabel.h"

#include <QMouseEvent>

namespace lumivance {

// Keeps a normal and a hover look and shows the one hovered_ selects. Enter and leave events flip
// that flag, then applyLook sets font, colour and text together from the stored values. A
// left-button release inside the label hands the address to the OpenUrl callback.
TAsUrlLabel::TAsUrlLabel(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
    setAutoFillBackground(false);  // transparent: the footer shows through
}

void TAsUrlLabel::SetCaption(const QString& caption) {
    caption_ = caption;
    applyLook();
}

void TAsUrlLabel::SetNormalLook(const QFont& font, const QColor& color) {
    normalFont_ = font;
    normalColor_ = color;
    applyLook();
}

void TAsUrlLabel::SetHoverLook(const QFont& font, const QColor& color) {
    hoverFont_ = font;
    hoverColor_ = color;
    applyLook();
}

void TAsUrlLabel::applyLook() {
    setFont(hovered_ ? hoverFont_ : normalFont_);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, hovered_ ? hoverColor_ : normalColor_);
    setPalette(p);
    // Without a hover caption the normal one stays, and only font and colour change.
    setText(hovered_ && !hoverCaption_.isEmpty() ? hoverCaption_ : caption_);
}

void TAsUrlLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    hovered_ = true;
    applyLook();
}

void TAsUrlLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    hovered_ = false;
    applyLook();
}

void TAsUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release here even after the pointer was dragged off, so the rect test lets the
    // user cancel a click. Calling an unset OpenUrl would throw.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OpenUrl && !url_.empty())
        OpenUrl(url_);
    QLabel::mouseReleaseEvent(event);
}

}  // namespace lumivance
