// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the real main window on the Qt desktop, opens a picture, moves the
// three sliders and converts, then waits so a screenshot can be taken.
// Usage: desktop_screenshot_driver PICTURE MILLISECONDS
#include <QApplication>
#include <QTimer>

#include "app/Lumivance.h"
#include "app/Programme.h"
#include "codecs/RegisterPictureKinds.h"
#include "controls/ExTrackBar.h"
#include "desktop/MainThreadPump.h"
#include "desktop/QtDesktopServices.h"
#include "runtime/Synchronize.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    Q_INIT_RESOURCE(lumivance);
    if (argc < 3) return 1;
    lumivance::RegisterPictureKinds();
    lumivance::TMainThreadPump pump(lumivance::MainQueue());
    lumivance::TQtDesktopServices services;
    auto windows = lumivance::CreateWindows(services, QCoreApplication::applicationDirPath().toStdString());
    lumivance::TProgramForm& form = *windows->ProgramForm;
    services.SetMainWindow(&form);
    form.show();
    const std::string picture = argv[1];
    QTimer::singleShot(100, &form, [&form, picture] {
        form.OpenChosenFile(picture);
        form.TrackBarLUMINOSITE->setValue(35);
        form.TrackBarCONTRASTE->setValue(60);
        form.TrackBarSATURATION->setValue(120);
        form.Dispatch([&form] { form.Image20Click(); });
        form.TrackBarSATURATION->setValue(-90);  // the left pane moves on; the export pane keeps its copy
    });
    QTimer::singleShot(std::atoi(argv[2]), &app, &QCoreApplication::quit);
    const int status = app.exec();
    windows.reset();
    return status;
}
