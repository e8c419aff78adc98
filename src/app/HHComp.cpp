// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HHComp.h"

#include <QApplication>
#include <QWidget>

#include "desktop/DesktopServices.h"

namespace lumivance {

// Turns F1 in the owner window into a help topic. Loaded keeps the owner's key handler and puts
// HelpKeyDown in its place; that looks for a nonzero context on the focused widget, its parent,
// then the owner, and calls the kept handler afterwards. The path built by Loaded also tells the
// destructor which help to close.
int HelpContextOf(const QWidget* widget) {
    return widget != nullptr ? widget->property("helpContext").toInt() : 0;
}

THHComp::~THHComp() { services_.CloseHelp(helpPath_); }

void THHComp::Loaded(TKeyEvent& ownerKeyDown, bool& ownerKeyPreview, QWidget* owner,
                     const std::string& programFolder) {
    owner_ = owner;
    previous_ = ownerKeyDown;
    ownerKeyDown = [this](QObject* sender, int& key, Qt::KeyboardModifiers shift) { HelpKeyDown(sender, key, shift); };
    ownerKeyPreview = true;
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    helpPath_ = folder + HelpFile;
}

void THHComp::ShowHelpIndex() { services_.ShowHelpIndex(HelpFile); }

void THHComp::HelpKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift) {
    const Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if (key == Qt::Key_F1 && (shift & held) == 0 && QGuiApplication::mouseButtons() == Qt::NoButton) {
        const QWidget* active = QApplication::focusWidget();
        // Focus in another window is dropped, so the owner's own context is used.
        if (active != nullptr && owner_ != nullptr && active->window() != owner_) active = nullptr;
        int context = HelpContextOf(active);
        if (context == 0 && active != nullptr && active->parentWidget() != nullptr)
            context = HelpContextOf(active->parentWidget());
        if (context == 0) context = HelpContextOf(owner_);
        if (!HelpFile.empty()) services_.ShowHelpTopic(helpPath_, context);
        // The previous handler still runs, but sees key 0.
        key = 0;
    }
    if (previous_) previous_(sender, key, shift);
}

}  // namespace lumivance
