// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/ImageHost.h"

#include <QMouseEvent>
#include <QPainter>

#include "desktop/QtCanvas.h"
#include "imaging/ImageControl.h"

namespace lumivance {

namespace {
// Connects a TGraphicControlModel to a Qt widget in both directions. The model's callbacks drive
// the widget's updates, repaints and geometry, while Qt's paint and mouse events go to the model's
// Paint, handlers and enter and leave methods. A left press sets pressed_, and the release that
// follows decides whether the model and the signal report a click.
TMouseButton toButton(Qt::MouseButton b) {
    switch (b) {
        case Qt::RightButton: return TMouseButton::mbRight;
        case Qt::MiddleButton: return TMouseButton::mbMiddle;
        default: return TMouseButton::mbLeft;
    }
}
}  // namespace

TImageHost::TImageHost(TGraphicControlModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_Hover, true);
    setGeometry(model_.Left(), model_.Top(), model_.Width(), model_.Height());
    model_.OnInvalidate = [this] { update(); };
    model_.OnRepaint = [this] { repaint(); };
    model_.OnBoundsChanged = [this](int left, int top, int width, int height) {
        setGeometry(left, top, width, height);
    };
    setVisible(model_.Visible);
}

TImageHost::~TImageHost() {
    // The lambdas hold this widget's pointer and the model outlives the host, so a callback left
    // in place would run on a destroyed widget.
    model_.OnInvalidate = nullptr;
    model_.OnRepaint = nullptr;
    model_.OnBoundsChanged = nullptr;
}

void TImageHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TQtCanvas canvas(painter, TRect{0, 0, width(), height()});
    model_.Paint(canvas);
}

void TImageHost::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    if (model_.OnMouseDown)
        model_.OnMouseDown(&model_, toButton(event->button()), event->position().toPoint().x(),
                           event->position().toPoint().y());
    event->accept();
}

void TImageHost::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // Worked out before pressed_ is cleared below. Releasing outside the widget is no click: at
    // width 40, x 39 counts and x 40 does not.
    const bool click = event->button() == Qt::LeftButton && pressed_ && rect().contains(p);
    if (event->button() == Qt::LeftButton) pressed_ = false;
    if (model_.OnMouseUp) model_.OnMouseUp(&model_, toButton(event->button()), p.x(), p.y());
    if (click) {
        model_.Click();
        emit clicked();
    }
    event->accept();
}

// pressed_ is not set here, so the release that ends a double click sends no second click.
void TImageHost::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && model_.OnDblClick) model_.OnDblClick(&model_);
    event->accept();
}

void TImageHost::mouseMoveEvent(QMouseEvent* event) {
    if (model_.OnMouseMove) model_.OnMouseMove(&model_, event->position().toPoint().x(), event->position().toPoint().y());
}

void TImageHost::enterEvent(QEnterEvent*) { model_.MouseEnter(); }

void TImageHost::leaveEvent(QEvent*) { model_.MouseLeave(); }

}  // namespace lumivance
