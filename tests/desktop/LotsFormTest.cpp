// SPDX-License-Identifier: GPL-3.0-or-later
// The batch window: opened by dropping a folder or several files, run in
// the background on the batch engine, byte-identical to the twin's batch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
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
#include "convert/Preset.h"
#include "cli/Convert.h"
#include "runtime/FileNames.h"
#include "imaging/Bitmap.h"
#include "support/TestSupport.h"
#include "windows/Icones.h"
#include "windows/Lots.h"

namespace lumivance {
namespace {

// These tests drive the batch window the way a user does: paths are dropped on the main window,
// the batch window lists the pictures, a click starts the run, and events are served until it
// ends. Adjustments are set before the drop, and the format and folder before the click. Results
// are then read from the labels, the item list and the files on disk. The last test leaves the
// batch window alone and compares the folders proposed by two save dialogs. namesIn supports the
// disk checks by listing one folder, sorted and without names that begin with a dot.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir returns names in no fixed order; sorting lets a test compare against a literal list.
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
        // mkdir -p creates both the input folder and its subfolder in one call.
        test::Shell("mkdir -p '" + dir + "/in/sous'");
        // Even numbers go to in and odd ones to in/sous, so p0, p2 and p4 lie beside the subfolder
        // that holds p1, p3 and p5.
        for (int i = 0; i < 6; ++i) {
            const std::string name = (i % 2 ? "/in/sous/p" : "/in/p") + std::to_string(i) + ".bmp";
            // The width and the last argument change with i, so a result written under the wrong
            // name would not match: p0 is 90 pixels wide and p5 is 95.
            test::MakePhotoBitmap(90 + i, 70, 11 + i)->SaveToFile(dir + name);
        }
    }
    void TearDown() override { windows.reset(); }

    // Whether the main window took the drop.
    bool Drop(const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(form, &drop);
        return drop.isAccepted();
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
    // Without a run the button reads "Fermer" and closes the window.
    EXPECT_EQ(lots->ButtonANNULER->text(), QString::fromUtf8("Fermer"));
    QTest::mouseClick(lots->ButtonANNULER, Qt::LeftButton);
    EXPECT_FALSE(lots->isVisible());
    (void)ok;
}

// During a run the second button cancels; once the batch ends it closes.
// A drop meanwhile is refused in words, and the list keeps the running batch.
TEST_F(LotsFormTest, TheButtonFollowsTheRunAndADropDuringItIsRefusedAloud) {
    Drop({dir + "/in"});
    EXPECT_EQ(lots->ButtonANNULER->text(), QString::fromUtf8("Fermer"));
    lots->EditDOSSIER->setText(QString::fromStdString(dir + "/sortie"));
    QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
    ASSERT_TRUE(lots->Running());
    EXPECT_EQ(lots->ButtonANNULER->text(), QString::fromUtf8("Annuler"));

    EXPECT_FALSE(Drop({dir + "/in/p0.bmp", dir + "/in/sous/p1.bmp"}));
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_NE(services.errors[0].find("2 éléments déposés n'ont pas été ajoutés"), std::string::npos)
        << services.errors[0];
    EXPECT_EQ(lots->ListeIMAGES->count(), 6);

    ServeUntilDone();
    EXPECT_EQ(lots->ButtonANNULER->text(), QString::fromUtf8("Fermer"));
    EXPECT_EQ(lots->ListeIMAGES->count(), 6);
    // Once it has ended, a drop is taken again.
    EXPECT_TRUE(Drop({dir + "/in/p0.bmp", dir + "/in/sous/p1.bmp"}));
    EXPECT_EQ(lots->ListeIMAGES->count(), 2);
    EXPECT_EQ(services.errors.size(), 1u);
}

// Hard links are one file: converted once, and the window says how many
// names it set aside and why, before and after the run.
TEST_F(LotsFormTest, HardLinkedNamesAreMergedAndCounted) {
    test::Shell("mkdir -p '" + dir + "/liens' && cd '" + dir + "/liens' && cp ../in/p0.bmp a.bmp && "
                "ln a.bmp b.bmp && ln a.bmp c.bmp && cp ../in/p2.bmp d.bmp");
    Drop({dir + "/liens", dir + "/liens/d.bmp"});
    ASSERT_EQ(lots->ListeIMAGES->count(), 2);
    const QString note = QString::fromUtf8("3 noms réunis à d'autres (même fichier : lien physique ou doublon)");
    EXPECT_TRUE(lots->LabelETAT->text().contains(note)) << lots->LabelETAT->text().toStdString();
    QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
    ServeUntilDone();
    EXPECT_TRUE(lots->LabelETAT->text().startsWith(QString::fromUtf8("2 converties, 0 ignorées, 0 en échec")));
    EXPECT_TRUE(lots->LabelETAT->text().contains(note)) << lots->LabelETAT->text().toStdString();

    // Without duplicates nothing is added.
    Drop({dir + "/in"});
    EXPECT_EQ(lots->LabelETAT->text(), QString::fromUtf8("6 images"));
}

// The main window's exports and the icon window's save propose one folder
// for one chosen file, without a trailing separator.
TEST_F(LotsFormTest, ExportsAndTheIconWindowProposeOneFolder) {
    // The doubled separator is deliberate input: cutting at the last one would leave in/ with a
    // trailing separator.
    const std::string doubled = dir + "/in//p0.bmp";
    services.openAnswers.push_back(doubled);
    QTest::mouseClick(form->Image8, Qt::LeftButton);
    // The chosen path is kept exactly as given, so the folder has to be tidied where it is
    // proposed.
    ASSERT_EQ(form->LastChosenFile(), doubled);
    QTest::mouseClick(form->Image20, Qt::LeftButton);  // the export pane
    QTest::mouseClick(form->ImageBMP, Qt::LeftButton);  // the dialog is cancelled
    ASSERT_EQ(services.saveShown.size(), 1u);
    EXPECT_EQ(services.saveShown[0].initialDir, dir + "/in");
    EXPECT_EQ(services.saveShown[0].fileName, "p0.bmp");
    // The check is registered first, because the next click opens the icon window and returns only
    // once it has closed.
    auto ran = test::WhenModal<TIconForm>([](TIconForm* icon) { QTest::mouseClick(icon->Image18, Qt::LeftButton); });
    QTest::mouseClick(form->Image11, Qt::LeftButton);
    ASSERT_TRUE(*ran);
    // The list keeps growing, so entry 0 is the export dialog and entry 1 the icon window's.
    ASSERT_EQ(services.saveShown.size(), 2u);
    EXPECT_EQ(services.saveShown[1].initialDir, dir + "/in");
    // The same file gives p0.bmp for the bitmap export and p0.ico here; only the extension follows
    // the format.
    EXPECT_EQ(services.saveShown[1].fileName, "p0.ico");
}

// The controls for one case of the table below.
struct TLotsCase {
    const char* what;
    int luminosity;
    TLotsForm::TSizeMode size;
    int width, height;
    bool shrinkOnly;
    int rotationIndex;  // 0: none, 1: 90, 2: 180, 3: 270
    TExportKind format;
    std::vector<std::pair<const char*, int>> formatOptions;  // control name, value (1/0 for a box)
    int metadata;                                            // 0 keep, 1 strip, 2 strip location
    const char* name;
    std::vector<std::string> expected;                       // Options()
};

// Every control becomes the twin's option, and the files the window writes
// are those the copied command writes from a shell, byte for byte.
TEST_F(LotsFormTest, TheSettingsWriteWhatTheCopiedCommandWrites) {
    using M = TLotsForm::TSizeMode;
    const std::vector<TLotsCase> cases = {
        {"jpeg", 30, M::FitBox, 40, 30, false, 3, TExportKind::JPEG, {{"Editquality", 55}}, 1, "",
         {"--brightness", "30", "--resize", "40x30", "--rotate", "270", "--to", "jpg", "--quality", "55", "--strip"}},
        {"webp", 0, M::LongEdge, 48, 0, true, 1, TExportKind::WEBP, {{"Editquality", 70}, {"Checklossless", 1}}, 2,
         "{n:3}-{name}",
         {"--long-edge", "48", "--shrink-only", "--rotate", "90", "--to", "webp", "--quality", "70", "--lossless",
          "--strip-gps", "--name", "{n:3}-{name}"}},
        {"gif", -20, M::Percent, 50, 0, false, 2, TExportKind::GIF,
         {{"Editcolors", 16}, {"Checkdither", 0}, {"Checkinterlace", 1}}, 0, "{name} {width}x{height}",
         {"--brightness", "-20", "--resize", "50%", "--rotate", "180", "--to", "gif", "--dither", "none", "--colors",
          "16", "--interlace", "--name", "{name} {width}x{height}"}},
        {"png", 0, M::None, 0, 0, false, 0, TExportKind::PNG, {}, 0, "", {"--to", "png"}},
    };
    Drop({dir + "/in"});
    for (const TLotsCase& c : cases) {
        SCOPED_TRACE(c.what);
        lots->SetSliders(c.luminosity, 0, 0);
        lots->ComboTAILLE->setCurrentIndex(int(c.size));
        if (c.size != M::None) lots->EditLARGEUR->setValue(c.width);
        if (c.size == M::FitBox) lots->EditHAUTEUR->setValue(c.height);
        lots->CheckAGRANDIR->setChecked(c.shrinkOnly);
        lots->ComboROTATION->setCurrentIndex(c.rotationIndex);
        lots->ComboFORMAT->setCurrentIndex(lots->ComboFORMAT->findData(int(c.format)));
        for (const auto& [control, value] : c.formatOptions) {
            QWidget* w = lots->PanelOPTIONS->findChild<QWidget*>(control);
            ASSERT_NE(w, nullptr) << control;
            if (auto* spin = qobject_cast<QSpinBox*>(w)) spin->setValue(value);
            if (auto* check = qobject_cast<QCheckBox*>(w)) check->setChecked(value != 0);
        }
        lots->ComboMETADONNEES->setCurrentIndex(c.metadata);
        lots->EditNOM->setText(QString::fromUtf8(c.name));
        EXPECT_EQ(lots->Options(), c.expected);

        const std::string window = dir + "/fenetre-" + c.what, copy = dir + "/copie-" + c.what;
        lots->EditDOSSIER->setText(QString::fromStdString(window));
        QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
        ServeUntilDone();
        EXPECT_EQ(lots->LabelETAT->text(), QString::fromUtf8("6 converties, 0 ignorées, 0 en échec"));

        // The same batch from a terminal, into another folder.
        lots->EditDOSSIER->setText(QString::fromStdString(copy));
        QTest::mouseClick(lots->ButtonCOPIER, Qt::LeftButton);
        const std::string line = services.clipboardText;
        ASSERT_EQ(line.rfind("lumivance-convert ", 0), 0u) << line;
        EXPECT_NE(line.find(" --recursive -- "), std::string::npos) << line;
#ifdef LUMIVANCE_CONVERT
        ASSERT_TRUE(test::Shell(std::string(LUMIVANCE_CONVERT) + line.substr(std::string("lumivance-convert").size()) +
                                " >/dev/null"))
            << line;
        std::vector<std::string> written;
        for (const std::string& top : namesIn(window))
            for (const std::string& name : top == "sous" ? namesIn(window + "/sous") : std::vector<std::string>{top})
                written.push_back(top == "sous" ? "sous/" + name : name);
        ASSERT_EQ(written.size(), 6u);
        EXPECT_EQ(namesIn(window), namesIn(copy));
        for (const std::string& name : written) {
            const auto bytes = test::ReadFile(window + "/" + name);
            EXPECT_FALSE(bytes.empty()) << name;
            EXPECT_EQ(bytes, test::ReadFile(copy + "/" + name)) << name;
        }
#endif
    }
}

// A preset sets the controls; what none shows goes along as it stands, and
// the window saves presets in the twin's own file format and folder.
TEST_F(LotsFormTest, PresetsFillTheControlsAndSaveLikeTheTwin) {
    const std::string config = dir + "/config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    Drop({dir + "/in"});
    auto preset = [](const char* name) {
        for (const TPreset& p : BuiltInPresets())
            if (p.name == name) return p;
        return TPreset{};
    };
    lots->ApplyPreset(preset("Web"));
    EXPECT_EQ(lots->ComboTAILLE->currentIndex(), int(TLotsForm::TSizeMode::LongEdge));
    EXPECT_EQ(lots->EditLARGEUR->value(), 2048);
    EXPECT_TRUE(lots->CheckAGRANDIR->isChecked());
    EXPECT_EQ(lots->ComboMETADONNEES->currentIndex(), 2);
    EXPECT_EQ(lots->Options(), (std::vector<std::string>{"--long-edge", "2048", "--shrink-only", "--to", "webp",
                                                         "--quality", "80", "--strip-gps"}));
    EXPECT_TRUE(lots->LabelAUTRES->text().isEmpty());

    // A cover and a crop have no control: they are kept, and said.
    lots->ApplyPreset(preset("Vignettes"));
    EXPECT_EQ(lots->ComboTAILLE->currentIndex(), int(TLotsForm::TSizeMode::None));
    EXPECT_EQ(lots->ComboMETADONNEES->currentIndex(), 0);
    EXPECT_EQ(lots->Options(),
              (std::vector<std::string>{"--resize", "256x256^", "--crop", "1:1", "--to", "jpg", "--quality", "80"}));
    EXPECT_EQ(lots->LabelAUTRES->text(), QString::fromUtf8("Autres options du préréglage : --resize '256x256^' --crop 1:1"));
    EXPECT_EQ(lots->ComboPRESET->currentText(), QString::fromUtf8("Vignettes"));

    // Saved under a name asked through the services: the same file as the
    // twin's --save-preset with the same options.
    lots->ComboROTATION->setCurrentIndex(1);
    services.textAnswers.push_back(std::string("Carré tourné"));
    QTest::mouseClick(lots->ButtonPRESET, Qt::LeftButton);
    ASSERT_EQ(services.textShown.size(), 1u);
    EXPECT_TRUE(services.errors.empty());
    const std::string saved = config + "/lumivance/presets/Carré tourné.preset";
    ASSERT_FALSE(test::ReadFile(saved).empty());
    EXPECT_EQ(lots->ComboPRESET->currentText(), QString::fromUtf8("Carré tourné"));
    auto found = FindPreset("Carré tourné", ConvertFlagOptions());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->arguments, lots->Options());
#ifdef LUMIVANCE_CONVERT
    std::string command = std::string(LUMIVANCE_CONVERT) + " --save-preset jumeau";
    for (const std::string& word : lots->Options()) command += " " + ShellQuote(word);
    ASSERT_TRUE(test::Shell(command + " >/dev/null"));
    // The same lines after the first, which names the preset.
    auto body = [](const std::vector<uint8_t>& bytes) {
        const std::string text(bytes.begin(), bytes.end());
        return text.substr(std::min(text.size(), text.find('\n')));
    };
    EXPECT_EQ(body(test::ReadFile(saved)), body(test::ReadFile(config + "/lumivance/presets/jumeau.preset")));
    EXPECT_NE(body(test::ReadFile(saved)).find("--rotate 90"), std::string::npos);
#endif
    // Applying it again gives the same options.
    lots->ComboTAILLE->setCurrentIndex(1);
    lots->ApplyPreset(*found);
    EXPECT_EQ(lots->Options(), found->arguments);

    // A name the presets folder cannot hold is refused in words; a replaced
    // preset is asked about first ("&Non" keeps it).
    services.textAnswers.push_back(std::string("../ailleurs"));
    QTest::mouseClick(lots->ButtonPRESET, Qt::LeftButton);
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_NE(services.errors[0].find("Nom de préréglage incorrect « ../ailleurs »"), std::string::npos);
    lots->ComboROTATION->setCurrentIndex(0);
    services.textAnswers.push_back(std::string("Carré tourné"));
    QTest::mouseClick(lots->ButtonPRESET, Qt::LeftButton);
    ASSERT_EQ(services.confirmations.size(), 1u);
    EXPECT_EQ(FindPreset("Carré tourné", ConvertFlagOptions())->arguments, found->arguments);
    unsetenv("XDG_CONFIG_HOME");
}

// The output folder from the folder dialog, the name example of the first
// picture, and the preview's predicted size, which is the first output's.
TEST_F(LotsFormTest, FolderDialogNameExampleAndPredictedSize) {
    Drop({dir + "/in"});
    services.folderAnswers.push_back(std::nullopt);
    QTest::mouseClick(lots->ButtonPARCOURIR, Qt::LeftButton);
    ASSERT_EQ(services.folderShown.size(), 1u);
    EXPECT_EQ(services.folderShown[0], dir + "/in");  // the first picture's folder
    EXPECT_TRUE(lots->EditDOSSIER->text().isEmpty());
    services.folderAnswers.push_back(dir + "/choisi");
    QTest::mouseClick(lots->ButtonPARCOURIR, Qt::LeftButton);
    EXPECT_EQ(lots->EditDOSSIER->text(), QString::fromStdString(dir + "/choisi"));

    lots->ComboFORMAT->setCurrentIndex(lots->ComboFORMAT->findData(int(TExportKind::JPEG)));
    EXPECT_EQ(lots->LabelEXEMPLE->text(), QString::fromUtf8("Exemple : p0.jpg"));
    lots->EditNOM->setText("{n:4}-{name}");
    EXPECT_EQ(lots->LabelEXEMPLE->text(), QString::fromUtf8("Exemple : 0001-p0.jpg"));
    lots->ComboTAILLE->setCurrentIndex(int(TLotsForm::TSizeMode::Percent));
    lots->EditLARGEUR->setValue(50);
    lots->EditNOM->setText("{name}-{width}x{height}");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((lots->PreviewPending() || lots->PredictedBytes() == 0) && std::chrono::steady_clock::now() < limit)
        QTest::qWait(10);
    ASSERT_GT(lots->PredictedBytes(), 0);
    ASSERT_FALSE(lots->PreviewPending());
    EXPECT_EQ(lots->LabelEXEMPLE->text(), QString::fromUtf8("Exemple : p0-45x35.jpg"));
    EXPECT_TRUE(lots->LabelPREDICTION->text().startsWith(QString::fromUtf8("45 × 35 pixels, environ ")))
        << lots->LabelPREDICTION->text().toStdString();
    EXPECT_FALSE(lots->ImageAVANT->pixmap().isNull());
    EXPECT_FALSE(lots->ImageAPRES->pixmap().isNull());
    QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
    ServeUntilDone();
    // A picture without metadata: the prediction is the written file.
    EXPECT_EQ(int64_t(test::ReadFile(dir + "/choisi/p0-45x35.jpg").size()), lots->PredictedBytes());

    // Outputs inside the dropped folder are not taken as inputs next time,
    // as the twin's scan leaves its output folder out.
    lots->EditNOM->clear();
    lots->EditDOSSIER->setText(QString::fromStdString(dir + "/in/sorties"));
    QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
    ServeUntilDone();
    Drop({dir + "/in"});  // the outputs are there now
    lots->EditDOSSIER->setText(QString::fromStdString(dir + "/in/sorties"));
    QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
    ServeUntilDone();
    EXPECT_EQ(lots->Items().size(), 6u);
    EXPECT_EQ(lots->ListeIMAGES->count(), 6);
    EXPECT_EQ(lots->LabelETAT->text(), QString::fromUtf8("0 converties, 6 ignorées, 0 en échec"));

    // A malformed pattern is said beside the field, and refused by Convertir.
    lots->EditNOM->setText("{taille}");
    EXPECT_TRUE(lots->LabelEXEMPLE->text().startsWith(QString::fromUtf8("Motif incorrect : ")));
    QTest::mouseClick(lots->ButtonCONVERTIR, Qt::LeftButton);
    EXPECT_FALSE(lots->Running());
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_NE(services.errors[0].find("taille"), std::string::npos) << services.errors[0];
}

}  // namespace
}  // namespace lumivance
