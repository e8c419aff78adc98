// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/FrenchInterface.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace lumivance {

// Fixes the program's locale to French of France and loads Qt's matching translations, handing
// each loaded translator to the application as its owner.
QLocale InterfaceLocale() { return QLocale(QLocale::French, QLocale::France); }

bool InstallFrenchInterface(QCoreApplication& app) {
    QLocale::setDefault(InterfaceLocale());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool loaded = false;
    // qtbase holds the widgets' texts; the others are loaded when present.
    for (const char* catalogue : {"qtbase", "qtimageformats"}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(InterfaceLocale(), QString::fromUtf8(catalogue), "_", folder)) {
            QCoreApplication::installTranslator(translator);
            // Only qtbase decides the result; a missing qtimageformats does not turn it false.
            loaded = loaded || QString::fromUtf8(catalogue) == "qtbase";
        } else {
            // Freed now, since its parent would otherwise keep it until exit.
            delete translator;
        }
    }
    return loaded;
}

}  // namespace lumivance
