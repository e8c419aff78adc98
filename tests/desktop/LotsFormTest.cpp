// SPDX-License-Identifier: GPL-3.0-or-later
// The batch window: opened by dropping a folder or several files, run in
// the background on the batch engine, byte-identical to the twin's batch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <dirent.h>

#include "ModalHelpers.h"
#include "ScriptedServices.h"
#include "app/Lumivance.h"
#include "app/Programme.h"
#include "codecs/FormatTable.h"
#include "controls/ExTrackBar.h"
#include "controls/PictureControl.h"
#include "imaging/Bitmap.h"
#include "support/TestSupport.h"
#include "windows/Icones.h"
#include "windows/Lots.h"

namespace lumivance {
namespace {

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class LotsFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows = CreateWindows(services, "/opt/lumivance/bin");
        form = windows->ProgramForm.get();
        lots = windows->LotsForm.get();
        form->show();
        dir = test::MakeTempDir("lots");
        test::Shell("mkdir -p '" + dir + "/in/sous'");
        for (int i = 0; i < 6; ++i) {
            const std::string name = (i % 2 ? "/in/sous/p" : "/in/p") + std::to_string(i) + ".bmp";
            test::MakePhotoBitmap(90 + i, 70, 11 + i)->SaveToFile(dir + name);
        }
    }
    void TearDown() override { windows.reset(); }

    void Drop(const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &drop);
    }
    // Serves the main thread's events until the batch ends (the window
    // updates itself from them), as the program's event loop does.
    void ServeUntilDone() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (lots->Running() && std::chrono::steady_clock::now() < limit) QTest::qWait(5);
        ASSERT_FALSE(lots->Running());
    }

    test::TScriptedServices services;
    std::unique_ptr<TLumivanceWindows> windows;
    TProgramForm* form = nullptr;
    TLotsForm* lots = nullptr;
    std::string dir;
};

TEST_F(LotsFormTest, ADroppedFolderConvertsInTheBackgroundAsTheTwinDoes) {
    form->TrackBarLUMINOSITE->setValue(30);
    form->TrackBarCONTRASTE->setValue(20);
    form->TrackBarSATURATION->setValue(-40);
    Drop({dir + "/in"});
    ASSERT_TRUE(lots->isVisible());
    EXPECT_FALSE(lots->isModal());
    EXPECT_EQ(lots->windowTitle(), QString::fromUtf8(" Conversion par lots"));
    ASSERT_EQ(lots->ListeIMAGES->count(), 6);
    EXPECT_TRUE(lots->ListeIMAGES->item(0)->text().endsWith(QString::fromUtf8("en attente")));
    EXPECT_EQ(lots->LabelLUMINOSITE->text(), QString::fromUtf8("Luminosité : 30"));
    EXPECT_EQ(lots->LabelSATURATION->text(), QString::fromUtf8("Saturation : -40"));
    EXPECT_EQ(lots->ComboFORMAT->count(), int(WritableFormats().size()));  // every format the twin writes

    lots->ComboFORMAT->setCurrentIndex(1);  // JPEG
    lots->EditDOSSIER->setText(QString::fromStdString(dir + "/fenetre"));
    QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
    // The main window is not held while the batch runs.
    form->TrackBarLUMINOSITE->setValue(10);
    QApplication::processEvents();
    ServeUntilDone();
    EXPECT_EQ(lots->BarreAVANCEMENT->value(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(lots->ListeIMAGES->item(i)->text().contains(QString::fromUtf8("convertie"))) << i;
    EXPECT_EQ(lots->LabelETAT->text(), QString::fromUtf8("6 converties, 0 ignorées, 0 en échec"));

#ifdef LUMIVANCE_CONVERT
    ASSERT_TRUE(test::Shell(std::string(LUMIVANCE_CONVERT) + " --brightness 30 --contrast 20 --saturation -40 --to jpg"
                            " --recursive --output-dir '" + dir + "/twin' '" + dir + "/in'"));
    ASSERT_EQ(namesIn(dir + "/fenetre"), (std::vector<std::string>{"p0.jpg", "p2.jpg", "p4.jpg", "sous"}));
    for (const std::string name : {"p0.jpg", "p2.jpg", "p4.jpg", "sous/p1.jpg", "sous/p3.jpg", "sous/p5.jpg"})
        EXPECT_EQ(test::ReadFile(dir + "/fenetre/" + name), test::ReadFile(dir + "/twin/" + name)) << name;
#endif

    // A second run with the default policy skips what is there.
    QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
    ServeUntilDone();
    EXPECT_EQ(lots->LabelETAT->text(), QString::fromUtf8("0 converties, 6 ignorées, 0 en échec"));
}

TEST_F(LotsFormTest, SeveralFilesBesideEachPictureAndCancel) {
    Drop({dir + "/in/p0.bmp", dir + "/in/sous/p1.bmp"});
    ASSERT_EQ(lots->ListeIMAGES->count(), 2);
    EXPECT_EQ(form->LastChosenFile(), "");  // nothing opened in the main window
    lots->ComboFORMAT->setCurrentIndex(6);  // ICO
    QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
    ServeUntilDone();
    EXPECT_EQ(test::ReadFile(dir + "/in/p0.ico").size() > 0, true);
    EXPECT_EQ(test::ReadFile(dir + "/in/sous/p1.ico").size() > 0, true);

    // "Annuler" during a run stops starting pictures; what is written is whole.
    Drop({dir + "/in"});
    lots->ComboFORMAT->setCurrentIndex(3);  // PNG
    lots->EditDOSSIER->setText(QString::fromStdString(dir + "/annule"));
    QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
    QTest::mouseClick(lots->ButtonANNULER, Qt::LeftButton);
    ServeUntilDone();
    EXPECT_TRUE(lots->isVisible());
    int ok = 0;
    for (const auto& item : lots->Items()) {
        if (item.status != TItemStatus::Ok) continue;
        ++ok;
        EXPECT_FALSE(test::ReadFile(item.output).empty()) << item.output;
    }
    for (const auto& name : namesIn(dir + "/annule")) EXPECT_EQ(name.find(".lumivance-"), std::string::npos);
    // Without a run, "Annuler" closes the window.
    QTest::mouseClick(lots->ButtonANNULER, Qt::LeftButton);
    EXPECT_FALSE(lots->isVisible());
    (void)ok;
}

// The main window's exports and the icon window's save propose one folder
// for one chosen file, without a trailing separator.
TEST_F(LotsFormTest, ExportsAndTheIconWindowProposeOneFolder) {
    const std::string doubled = dir + "/in//p0.bmp";
    services.openAnswers.push_back(doubled);
    QTest::mouseClick(form->Image8, Qt::LeftButton);
    ASSERT_EQ(form->LastChosenFile(), doubled);
    QTest::mouseClick(form->Image20, Qt::LeftButton);  // the export pane
    QTest::mouseClick(form->ImageBMP, Qt::LeftButton);  // the dialog is cancelled
    ASSERT_EQ(services.saveShown.size(), 1u);
    EXPECT_EQ(services.saveShown[0].initialDir, dir + "/in");
    EXPECT_EQ(services.saveShown[0].fileName, "p0.bmp");
    auto ran = test::WhenModal<TIconForm>([](TIconForm* icon) { QTest::mouseClick(icon->Image18, Qt::LeftButton); });
    QTest::mouseClick(form->Image11, Qt::LeftButton);
    ASSERT_TRUE(*ran);
    ASSERT_EQ(services.saveShown.size(), 2u);
    EXPECT_EQ(services.saveShown[1].initialDir, dir + "/in");
    EXPECT_EQ(services.saveShown[1].fileName, "p0.ico");
}

}  // namespace
}  // namespace lumivance
