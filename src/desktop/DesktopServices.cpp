// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DesktopServices.h"

#include <QDir>
#include <QStandardPaths>
#include <new>

#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

// Holds the helpers between window commands and the desktop: the wording of error texts, the
// mapping of drive-letter folders, and the wrapper that turns a command's exceptions into an error
// box. A digit gets a full stop too, as "0" is 48 and "." is 46; an empty message stays empty.
std::string ErrorBoxText(const std::string& message) {
    // Compared as unsigned bytes: the last byte of an accented letter in
    // UTF-8 sorts above "." like the letter itself.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

std::string MapWindowsFolder(const std::string& folder) {
    if (folder.size() >= 2 && folder[1] == ':') {
        // The drive letter is dropped, so "C:\Lumivance\" and "D:\Lumivance" both become
        // "Lumivance". Leading slashes must go, or filePath would take the rest as absolute and
        // ignore the home folder.
        std::string rest = folder.substr(2);
        for (char& c : rest)
            if (c == '\\') c = '/';
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        while (!rest.empty() && rest.back() == '/') rest.pop_back();
        if (rest.empty()) return "/";
        const QDir home = QDir::home();
        const QString inHome = home.filePath(QString::fromStdString(rest));
        if (QDir(inHome).exists()) return inHome.toStdString();
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures.toStdString();
        return home.absolutePath().toStdString();
    }
    return folder;
}

void RunCommand(TDesktopServices& services, const std::function<void()>& command) {
    try {
        command();
    } catch (const EAbort&) {
        // The silent abort: the command ends without a word.
    } catch (const Exception& e) {
        services.ShowError(ErrorBoxText(e.Message()));
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise show the library's
        // own text.
        services.ShowError(ErrorBoxText(kMsgOutOfMemory));
    } catch (const std::exception& e) {
        services.ShowError(ErrorBoxText(e.what()));
    }
}

}  // namespace lumivance
