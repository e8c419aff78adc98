// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the application, its windows in their order, the event loop.
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Lumivance.h"
#include "app/Programme.h"
#include "codecs/RegisterPictureKinds.h"
#include "desktop/FrenchInterface.h"
#include "desktop/MainThreadPump.h"
#include "desktop/QtDesktopServices.h"
#include "runtime/Synchronize.h"

int main(int argc, char** argv) {
    // Help and version need no display: they are answered before Qt starts.
    const lumivance::TWindowArguments early =
        lumivance::ParseWindowArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : argc), argv + argc));
    if (early.help || early.version) {
        const bool written =
            std::fputs(early.help ? lumivance::kWindowUsage : "lumivance " LUMIVANCE_VERSION "\n", stdout) >= 0;
        return written && std::fflush(stdout) == 0 ? 0 : 3;
    }
    QApplication app(argc, argv);
    // The rest once Qt has taken its own options (-platform, -style…) out.
    std::vector<std::string> words;
    for (const QString& a : QCoreApplication::arguments().mid(1)) words.push_back(a.toStdString());
    const lumivance::TWindowArguments arguments = lumivance::ParseWindowArguments(words);
    if (!arguments.error.empty()) {
        std::fprintf(stderr, "lumivance: %s\n%s", arguments.error.c_str(), lumivance::kWindowUsage);
        return 1;
    }
    QCoreApplication::setApplicationName("lumivance");
    QCoreApplication::setApplicationVersion(LUMIVANCE_VERSION);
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

    // A file named on the command line opens as if chosen in the open
    // dialog; several files, a folder or --batch go to the batch window, as
    // a drop of them would.
    std::vector<std::string> files;
    for (const std::string& f : arguments.files) files.push_back(lumivance::AbsoluteFileName(f));
    const bool batch = arguments.batch || files.size() > 1 ||
                       (files.size() == 1 && QFileInfo(QString::fromStdString(files.front())).isDir());
    if (batch)
        QTimer::singleShot(0, &form, [&form, files] { form.OpenBatch(files); });
    else if (!files.empty())
        QTimer::singleShot(0, &form, [&form, file = files.front()] { form.OpenChosenFile(file); });
    const int status = app.exec();
    windows.reset();
    lumivance::UnregisterPictureKinds();
    return status;
}
