// SPDX-License-Identifier: GPL-3.0-or-later
// THHComp: the main window's help component. It shows the help index, turns
// F1 into the help topic of the active control, and closes every help
// window it opened when it is destroyed.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QObject;
class QWidget;

namespace lumivance {

class TDesktopServices;

// A window's key-down handler: key is a Qt::Key, set to 0 to stop the key.
using TKeyEvent = std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers shift)>;

// Help contexts are read from the widgets' "helpContext" property (0 when unset).
int HelpContextOf(const QWidget* widget);

class THHComp {
public:
    explicit THHComp(TDesktopServices& services) : services_(services) {}
    // Closes every help window opened for HelpPath.
    ~THHComp();
    THHComp(const THHComp&) = delete;
    THHComp& operator=(const THHComp&) = delete;

    std::string HelpFile = "Lumivance.chm";
    const std::string& HelpPath() const { return helpPath_; }

    // Once the owner window is built: takes over its key-down handler
    // (keeping the previous one), switches its key preview on and sets
    // HelpPath to the program's folder followed by HelpFile.
    void Loaded(TKeyEvent& ownerKeyDown, bool& ownerKeyPreview, QWidget* owner, const std::string& programFolder);
    // The help index of HelpFile as it stands, without a folder.
    void ShowHelpIndex();
    // F1 without shift, control, alternate or a mouse button: the topic of
    // the active control, its owner or the window; the key goes no further.
    void HelpKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);

private:
    TDesktopServices& services_;
    TKeyEvent previous_;
    QWidget* owner_ = nullptr;
    std::string helpPath_;
};

}  // namespace lumivance
