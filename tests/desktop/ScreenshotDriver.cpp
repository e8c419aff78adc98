// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the real windows on the Qt desktop, opens a picture, moves the
// three sliders and converts, then shows one window and waits so a
// screenshot can be taken. The print report is never on screen: "print"
// writes its page, rendered at 50 dpi, to OUTPUT instead.
// "batch" drops a folder of copies of the picture (and one damaged file)
// onto the main window and converts it in the batch window.
// "dialog" opens the open dialog again on the picture (its preview shows it);
// "compare" holds the comparison: the left pane shows the picture as opened;
// "help TOPIC" shows the help viewer on that numbered topic, filling the screen.
// Usage: desktop_screenshot_driver PICTURE MILLISECONDS
//        [main|icon|information|zoom|about|batch|dialog|compare|help TOPIC|print OUTPUT]
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QScreen>
#include <QSpinBox>
#include <QLineEdit>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/Lumivance.h"
#include "app/Programme.h"
#include "codecs/RegisterPictureKinds.h"
#include "controls/ExTrackBar.h"
#include "desktop/FrenchInterface.h"
#include "desktop/HelpViewer.h"
#include "desktop/MainThreadPump.h"
#include "desktop/QtDesktopServices.h"
#include "runtime/Synchronize.h"
#include "windows/Icones.h"
#include "windows/ImpressionImage.h"
#include "windows/Lots.h"

namespace {

int renderPrintPage(lumivance::TLumivanceWindows& windows, const char* output) {
    lumivance::TProgramForm& form = *windows.ProgramForm;
    lumivance::TQuickReportImage& report = *windows.QuickReportImage;
    report.QRImage1.SetPicture(&form.Image1.PictureOriginal());
    constexpr double dpi = 50;
    QImage page(static_cast<int>(std::lround(210 / 25.4 * dpi)), static_cast<int>(std::lround(297 / 25.4 * dpi)),
                QImage::Format_RGB32);
    page.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    page.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    page.fill(Qt::white);
    report.RenderPage(page);
    return page.save(output) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    Q_INIT_RESOURCE(lumivance);
    lumivance::InstallFrenchInterface(app);
    if (argc < 3) return 1;
    const std::string which = argc > 3 ? argv[3] : "main";
    lumivance::RegisterPictureKinds();
    lumivance::TMainThreadPump pump(lumivance::MainQueue());
    lumivance::TQtDesktopServices services;
    auto windows = lumivance::CreateWindows(services, QCoreApplication::applicationDirPath().toStdString());
    lumivance::TProgramForm& form = *windows->ProgramForm;
    services.SetMainWindow(&form);
    form.show();
    const std::string picture = argv[1];
    int status = 0;
    QTimer::singleShot(100, &form, [&] {
        form.OpenChosenFile(picture);
        form.TrackBarLUMINOSITE->setValue(35);
        form.TrackBarCONTRASTE->setValue(60);
        form.TrackBarSATURATION->setValue(120);
        form.Dispatch([&form] { form.Image20Click(); });
        form.TrackBarSATURATION->setValue(-90);  // the left pane moves on; the export pane keeps its copy
        if (which == "print") {
            status = argc > 4 ? renderPrintPage(*windows, argv[4]) : 1;
            QCoreApplication::quit();
            return;
        }
        if (which == "icon") {
            lumivance::TIconForm* icon = windows->IconForm.get();
            // Once shown (its activation sets the sliders to 255): a warm tint and the preview.
            QTimer::singleShot(50, icon, [icon] {
                icon->TrackBarVERT->setValue(200);
                icon->TrackBarBLEU->setValue(110);
                icon->Dispatch([icon] { icon->Image20Click(); });
            });
            form.Dispatch([&form] { form.Image11Click(); });
        } else if (which == "information") {
            form.Dispatch([&form] { form.Image29Click(); });
        } else if (which == "zoom") {
            form.Dispatch([&form] { form.Image28Click(); });
        } else if (which == "about") {
            form.Dispatch([&form] { form.Image30Click(); });
        } else if (which == "dialog") {
            form.move(0, 0);
            form.Dispatch([&form] { form.Image8Click(); });
        } else if (which == "compare") {
            form.SetComparing(true);
        } else if (which == "help") {
            auto* viewer = new lumivance::THelpViewer;
            viewer->setAttribute(Qt::WA_DeleteOnClose);
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            viewer->setGeometry(screen);
            viewer->show();
            viewer->ShowTopic(argc > 4 ? std::atoi(argv[4]) : 0);
            viewer->raise();
            viewer->activateWindow();
        } else if (which == "batch") {
            namespace fs = std::filesystem;
            const fs::path folder = fs::path(picture).parent_path() / "Vacances";
            fs::create_directories(folder / "soirée");
            const char* names[] = {"plage.gif", "port.gif", "phare.gif", "soirée/lanternes.gif", "soirée/feu.gif"};
            for (const char* name : names) fs::copy_file(picture, folder / name, fs::copy_options::overwrite_existing);
            // A damaged file, last by name: the preview shows the first picture.
            std::ofstream(folder / "vieille (abîmée).gif") << "GIF89a";
            // A second name of one picture: converted once, and the window says so.
            fs::remove(folder / "plage (lien).gif");
            fs::create_hard_link(folder / "plage.gif", folder / "plage (lien).gif");
            form.OpenBatch({folder.string()});
            lumivance::TLotsForm* lots = windows->LotsForm.get();
            lots->move(0, 0);
            lots->ComboFORMAT->setCurrentIndex(3);  // PNG
            lots->ComboTAILLE->setCurrentIndex(int(lumivance::TLotsForm::TSizeMode::LongEdge));
            lots->EditLARGEUR->setValue(160);
            lots->EditNOM->setText("{n:2}-{name}");
            lots->EditDOSSIER->setText(QString::fromStdString((fs::path(picture).parent_path() / "PNG").string()));
            lots->Dispatch([lots] { lots->ButtonCONVERTIRClick(); });
        }
    });
    // Quitting ends the modal window's loop as well as the main one.
    QTimer::singleShot(std::atoi(argv[2]), &app, &QCoreApplication::quit);
    const int loop = app.exec();
    windows.reset();
    return status != 0 ? status : loop;
}
