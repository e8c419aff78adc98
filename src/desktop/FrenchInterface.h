// SPDX-License-Identifier: GPL-3.0-or-later
// The interface is French whatever the machine's locale: Qt's own texts
// (file dialogs, standard buttons, context menus) come from its French
// catalogues, and dates and numbers take the French form.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace lumivance {

// The locale every text of the program is written in.
QLocale InterfaceLocale();

// Makes French the default locale and installs Qt's French catalogues on
// the application. Returns false when the catalogues are not installed
// (Qt's texts then stay in English).
bool InstallFrenchInterface(QCoreApplication& app);

}  // namespace lumivance
