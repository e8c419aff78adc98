// SPDX-License-Identifier: GPL-3.0-or-later
// TssCentreControl: keeps a control centred in the area that holds it (its
// parent, else its owner, else the application's main window, else the
// screen) and raises OnCentre after each centring.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "imaging/Types.h"
#include "runtime/Exception.h"

namespace lumivance {

inline constexpr const char* kMsgCannotCentreMdiChild = "Cannot centre MDI child windows";

class EssNotMdiChild : public Exception {
public:
    EssNotMdiChild() : Exception(kMsgCannotCentreMdiChild) {}
};

class TssCentreControl : public QObject {
    Q_OBJECT
public:
    // When the owner is a control, Control starts as the owner.
    explicit TssCentreControl(QObject* owner);

    QWidget* Control() const { return control_; }
    // Stores the control (it becomes unset when the control is destroyed);
    // a top-level window keeps the placement it is given from now on, an MDI
    // child window fails with EssNotMdiChild (and stays stored). Then centres.
    void SetControl(QWidget* control);

    // Raised after each centring, with this component as the sender.
    std::function<void(QObject* sender)> OnCentre;

    // The owner has been built: an unset Control becomes a control owner,
    // then the control is centred once.
    void Loaded();
    void CentreNow();

    // The area a control is centred in: its parent; else its owner when that
    // is a control; else, for an owner-less window, the application's main
    // window unless that is the control itself. Null when there is none.
    QWidget* FindCentreParent(QWidget* control) const;

    // The application's main window (the owner of owner-less windows).
    QPointer<QWidget> MainWindow;
    // The screen's width and height, asked of the desktop services by the
    // window that owns this control; (0, 0) while none is set.
    std::function<TPoint()> ScreenMetrics;

    bool Loading() const { return loading_; }

private:
    QPointer<QWidget> control_;
    bool loading_ = true;
};

}  // namespace lumivance
