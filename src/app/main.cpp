// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the application, its windows in their order, the event loop.
#include <QApplication>
#include <QTimer>

#include "app/Lumivance.h"
#include "app/Programme.h"
#include "codecs/RegisterPictureKinds.h"
#include "desktop/FrenchInterface.h"
#include "desktop/MainThreadPump.h"
#include "desktop/QtDesktopServices.h"
#include "runtime/Synchronize.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("lumivance");
    QCoreApplication::setApplicationVersion("1.2");
    QGuiApplication::setDesktopFileName("lumivance");
    // "LUMIVANCE 1.2" is the application title: it captions the error boxes.
    // The sliders' labels are laid out for a plain style; a chosen one is kept.
    if (qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) QApplication::setStyle("Fusion");
    Q_INIT_RESOURCE(lumivance);
    lumivance::InstallFrenchInterface(app);

    lumivance::RegisterPictureKinds();
    lumivance::TMainThreadPump pump(lumivance::MainQueue());
    lumivance::TQtDesktopServices services;
    auto windows = lumivance::CreateWindows(services, QCoreApplication::applicationDirPath().toStdString());
    lumivance::TProgramForm& form = *windows->ProgramForm;
    services.SetMainWindow(&form);
    form.show();

    // A file named on the command line opens as if chosen in the open dialog.
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        const std::string file = args.at(1).toStdString();
        QTimer::singleShot(0, &form, [&form, file] { form.OpenChosenFile(file); });
    }
    const int status = app.exec();
    windows.reset();
    lumivance::UnregisterPictureKinds();
    return status;
}
