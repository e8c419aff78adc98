// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/SsCentre.h"

#include <QMdiSubWindow>

namespace lumivance {

namespace {

bool isMdiChild(const QWidget* w) { return qobject_cast<const QMdiSubWindow*>(w) != nullptr; }

}  // namespace

TssCentreControl::TssCentreControl(QObject* owner) : QObject(owner) {
    if (auto* control = qobject_cast<QWidget*>(owner)) control_ = control;
}

void TssCentreControl::SetControl(QWidget* control) {
    control_ = control;
    if (control == nullptr) return;
    if (isMdiChild(control)) throw EssNotMdiChild();
    // A window placed here keeps its place: the platform does not place it again.
    if (control->isWindow()) control->setAttribute(Qt::WA_Moved, true);
    CentreNow();
}

void TssCentreControl::Loaded() {
    loading_ = false;
    if (control_ == nullptr) {
        if (auto* owner = qobject_cast<QWidget*>(parent())) control_ = owner;
    }
    CentreNow();
}

QWidget* TssCentreControl::FindCentreParent(QWidget* control) const {
    QObject* x = control;
    while (x != nullptr) {
        auto* w = qobject_cast<QWidget*>(x);
        // A child control sits in its parent; a window's parent widget is its owner.
        if (w != nullptr && !w->isWindow() && w->parentWidget() != nullptr) return w->parentWidget();
        QObject* owner = x->parent();
        if (auto* ownerControl = qobject_cast<QWidget*>(owner)) return ownerControl;
        if (owner == nullptr) {
            // Owned by the application.
            QWidget* main = MainWindow.data();
            return main == control ? nullptr : main;
        }
        x = owner;
    }
    return nullptr;
}

void TssCentreControl::CentreNow() {
    QWidget* control = control_.data();
    if (loading_ || control == nullptr) return;
    QWidget* p = FindCentreParent(control);
    const TPoint screen = ScreenMetrics ? ScreenMetrics() : TPoint{0, 0};
    // Without the screen's size there is no screen to centre on or keep to.
    const bool screenKnown = screen.X > 0 && screen.Y > 0;
    if (p == nullptr && !screenKnown) return;
    const bool controlIsWindow = control->isWindow();
    // An MDI child counts as a window, though Qt places it inside its area.
    const bool pIsWindow = p != nullptr && (p->isWindow() || isMdiChild(p));
    QRect area;
    if (pIsWindow && controlIsWindow)
        area = p->frameGeometry();
    else if (p != nullptr)
        area = p->rect();
    else
        area = QRect(0, 0, screen.X, screen.Y);
    const QSize size = controlIsWindow ? control->frameGeometry().size() : control->size();
    // Truncation toward zero: a control larger than its area gets a negative offset.
    int x = (area.width() - size.width()) / 2;
    int y = (area.height() - size.height()) / 2;
    if (controlIsWindow) {
        if (pIsWindow) {
            x += p->frameGeometry().left();
            y += p->frameGeometry().top();
            if (isMdiChild(p) && p->parentWidget() != nullptr) {
                const QPoint global = p->parentWidget()->mapToGlobal(QPoint(x, y));
                x = global.x();
                y = global.y();
            }
        } else if (p != nullptr) {
            const QPoint global = p->mapToGlobal(QPoint(x, y));
            x = global.x();
            y = global.y();
        }
        // Only top-level windows are kept on the screen.
        if (screenKnown) {
            if (x + size.width() > screen.X) x = screen.X - size.width();
            if (x < 0) x = 0;
            if (y + size.height() > screen.Y) y = screen.Y - size.height();
            if (y < 0) y = 0;
        }
    }
    control->move(x, y);
    if (OnCentre) OnCentre(this);
}

}  // namespace lumivance
