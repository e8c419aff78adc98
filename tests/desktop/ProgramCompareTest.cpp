// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's comparisons: hold to compare, double click to reset a
// slider, the command line that redoes the window's export, and the size
// each export button predicts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <sys/stat.h>

#include "ModalHelpers.h"
#include "ScriptedServices.h"
#include "app/CommandLine.h"
#include "app/Lumivance.h"
#include "app/Programme.h"
#include "app/SizePrediction.h"
#include "controls/ExTrackBar.h"
#include "controls/ImageHost.h"
#include "controls/PictureControl.h"
#include "imaging/Bitmap.h"
#include "support/GifBuilder.h"
#include "support/TestSupport.h"
#include "windows/ExportOptions.h"
#include "windows/Informations.h"
#include "windows/Lots.h"

namespace lumivance {
namespace {

using test::TScriptedServices;

// Fixture for the tests that drive the real main window. The scripted services stand in for the
// dialogs, clipboard and error messages: a test queues an answer, clicks or types on the form,
// then reads back what the window showed, wrote to disk or put on the clipboard. A fresh set of
// windows and a new temporary folder are made for each test, so slider values and files do not
// carry over.
class ProgramCompareTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows = CreateWindows(services, "/opt/lumivance/bin");
        // A borrowed pointer: the window set keeps ownership, so form is valid until TearDown
        // resets windows.
        form = windows->ProgramForm.get();
        form->show();
        QApplication::setActiveWindow(form);
        dir = test::MakeTempDir("compare");
    }
    // The windows were built on services, so they go first, while services is still alive.
    void TearDown() override { windows.reset(); }

    // Opens a picture the way a user does. The path is queued before the click because the click
    // handler asks the services for a file name at once. A failed ASSERT here leaves this helper
    // alone; the calling test goes on to its next line.
    void Open(const std::string& path) {
        services.openAnswers.push_back(path);
        QTest::mouseClick(form->Image8, Qt::LeftButton);
        ASSERT_TRUE(services.errors.empty()) << services.errors.front();
    }
    // The colour at the left pane's centre as the window shows it.
    QRgb PaneCentre() {
        // Renders the whole window into an image, so the check covers what is painted and not just
        // the stored picture. The pane starts at (40, 16) in the window and its centre is 160
        // pixels further each way, giving (200, 176). This is the same spot as the QPoint(160,
        // 160) the mouse events use inside the pane's host.
        const QImage shot = form->grab().toImage();
        return shot.pixel(40 + 160, 16 + 160);
    }

    // Declared before windows so that it is also destroyed after them, members being destroyed in
    // reverse order.
    TScriptedServices services;
    std::unique_ptr<TLumivanceWindows> windows;
    TProgramForm* form = nullptr;
    std::string dir;
};

TEST_F(ProgramCompareTest, HoldingTheButtonOrTheSpaceBarShowsThePictureAsOpened) {
    const std::string path = dir + "/gris.bmp";
    test::MakeSolidBitmap(40, 40, RGB(100, 100, 100))->SaveToFile(path);
    Open(path);
    // Luminosity adds its value to the channels of this grey: 100 + 80 = 180. Original and result
    // thus differ clearly in the pane's centre pixel.
    form->TrackBarLUMINOSITE->setValue(80);
    EXPECT_EQ(PaneCentre(), qRgb(180, 180, 180));

    // A hold: the original while pressed, the result again after, and no
    // information window (that is a click's).
    auto informed = test::WhenModal<TInformationForm>([](TInformationForm*) {});
    // The state and the pixel are checked straight after the press, before the wait below: the
    // original has to appear on the press itself, not once a hold time has run out.
    QTest::mousePress(form->Image1Host(), Qt::LeftButton, {}, QPoint(160, 160));
    EXPECT_TRUE(form->Comparing());
    EXPECT_EQ(PaneCentre(), qRgb(100, 100, 100));
    // Keeps the button down long enough for the release to count as the end of a hold. The quick
    // click further down has no such wait and opens the information window instead.
    QTest::qWait(350);
    QTest::mouseRelease(form->Image1Host(), Qt::LeftButton, {}, QPoint(160, 160));
    test::FlushPendingChecks();
    EXPECT_FALSE(*informed);
    EXPECT_FALSE(form->Comparing());
    EXPECT_EQ(PaneCentre(), qRgb(180, 180, 180));

    // A quick click still informs.
    informed = test::WhenModal<TInformationForm>([](TInformationForm*) {});
    // The click does not return until the information window is closed. The check armed just
    // before runs in that window's event loop, and WhenModal then closes it, which is why an empty
    // check is enough.
    QTest::mouseClick(form->Image1Host(), Qt::LeftButton, {}, QPoint(160, 160));
    EXPECT_TRUE(*informed);
    EXPECT_FALSE(form->Comparing());

    // The space bar, held with its auto-repeats, then released.
    QTest::keyPress(form->Panel1, Qt::Key_Space);
    EXPECT_TRUE(form->Comparing());
    EXPECT_EQ(PaneCentre(), qRgb(100, 100, 100));
    // Built by hand in order to set the auto-repeat flag. A held key sends a stream of these
    // presses, and they must leave the comparison on rather than toggle it or start it again.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", /*autorep=*/true);
    QApplication::sendEvent(form->Panel1, &repeat);
    EXPECT_TRUE(form->Comparing());
    QTest::keyRelease(form->Panel1, Qt::Key_Space);
    EXPECT_FALSE(form->Comparing());
    EXPECT_EQ(PaneCentre(), qRgb(180, 180, 180));
    EXPECT_EQ(form->TrackBarLUMINOSITE->value(), 80);  // comparing changes no setting
}

// The three sliders start from 120, so a double click that did nothing would show as 120 and not
// pass for a reset.
TEST_F(ProgramCompareTest, DoubleClickPutsASliderBackToZero) {
    const std::string path = dir + "/gris.bmp";
    test::MakeSolidBitmap(40, 40, RGB(100, 100, 100))->SaveToFile(path);
    Open(path);
    for (TExTrackBar* slider : {form->TrackBarLUMINOSITE, form->TrackBarCONTRASTE, form->TrackBarSATURATION}) {
        slider->setValue(120);
        QTest::mouseDClick(slider, Qt::LeftButton, {}, QPoint(30, 10));
        EXPECT_EQ(slider->value(), 0) << slider->objectName().toStdString();
    }
    // The label must follow the reset as well as the slider. With the three settings back at zero
    // the pane shows the opened grey, 100, again.
    EXPECT_EQ(form->LabelLUMINOSITE->text(), "0");
    EXPECT_EQ(PaneCentre(), qRgb(100, 100, 100));
}

// A word made of harmless characters passes bare; others go between single quotes, where the shell
// expands nothing. An apostrophe cannot stand inside such quotes, so it becomes '\'': close,
// escaped apostrophe, reopen. A leading tilde is quoted against home folder expansion, and an
// empty word becomes '' because it would otherwise vanish from the line.
TEST(ConvertCommandLine, QuotesForAPosixShellAndLeavesDefaultsOut) {
    struct Row { const char* word; const char* quoted; };
    const Row rows[] = {
        {"/photos/chat.gif", "/photos/chat.gif"},
        {"/photos/l'été 2026/chat.gif", "'/photos/l'\\''été 2026/chat.gif'"},
        {"/a/$HOME `x` \"y\" *.gif", "'/a/$HOME `x` \"y\" *.gif'"},
        {"~/chat.gif", "'~/chat.gif'"},
        {"", "''"},
    };
    for (const Row& r : rows) EXPECT_EQ(ShellQuote(r.word), r.quoted) << r.word;
    // The three numbers are brightness, contrast and saturation, in that order; a zero is the
    // default and yields no option. So 0, -30, 0 gives just "--contrast -30".
    EXPECT_EQ(ConvertCommandLine("/a.gif", 0, -30, 0, "/b.png"), "lumivance-convert --contrast -30 /a.gif /b.png");
    // An input name that starts with a dash would be read as an option, so "--" is put in front of
    // the file names. The line above has no such name and does without it.
    EXPECT_EQ(ConvertCommandLine("-a.gif", 5, 0, 0, "b.png"), "lumivance-convert --brightness 5 -- -a.gif b.png");
}

TEST(WindowArguments, FilesTheBatchWindowAndUsageErrors) {
    // One command line and what parsing it must give. An empty error means the arguments were
    // accepted.
    struct Row {
        std::vector<std::string> args;
        bool batch, help;
        std::vector<std::string> files;
        const char* error;
    };
    // After "--" the words are file names, even a second "--batch". An unknown option gives an
    // error naming it, and the file that followed it is not kept: files is empty in that row.
    const Row rows[] = {
        {{}, false, false, {}, ""},
        {{"/a/chat.gif"}, false, false, {"/a/chat.gif"}, ""},
        {{"--batch"}, true, false, {}, ""},
        {{"--batch", "l'été 1.png", "b \"c\".bmp"}, true, false, {"l'été 1.png", "b \"c\".bmp"}, ""},
        {{"--batch", "--", "-moins.png", "--batch"}, true, false, {"-moins.png", "--batch"}, ""},
        {{"--help"}, false, true, {}, ""},
        {{"--frobnicate", "a.png"}, false, false, {}, "option inconnue : --frobnicate"},
    };
    for (const Row& r : rows) {
        const TWindowArguments parsed = ParseWindowArguments(r.args);
        EXPECT_EQ(parsed.batch, r.batch);
        EXPECT_EQ(parsed.help, r.help);
        EXPECT_EQ(parsed.files, r.files);
        EXPECT_EQ(parsed.error, r.error);
    }
}

// The batch window from the command line lists the files given, as a drop would.
TEST_F(ProgramCompareTest, TheBatchEntryListsTheGivenFiles) {
    // Names with a space, an apostrophe, an accent and double quotes, which must reach the list
    // unchanged since no shell is involved here.
    const std::string a = dir + "/l'été 1.bmp", b = dir + "/b \"c\".bmp";
    test::MakeSolidBitmap(4, 4, clRed)->SaveToFile(a);
    test::MakeSolidBitmap(4, 4, clBlue)->SaveToFile(b);
    EXPECT_TRUE(form->OpenBatch({a, b}));
    TLotsForm* lots = windows->LotsForm.get();
    EXPECT_TRUE(lots->isVisible());
    // Fatal on purpose: the two lines below index the list and need both items to be there.
    ASSERT_EQ(lots->Items().size(), 2u);
    EXPECT_EQ(lots->Items()[0].input.path, a);
    EXPECT_EQ(lots->Items()[1].input.path, b);
}

#ifdef LUMIVANCE_CONVERT
// Runs a line in a POSIX shell that finds the built twin first on its PATH.
void RunShellLine(const std::string& line) {
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString twinFolder = QFileInfo(LUMIVANCE_CONVERT).absolutePath();
    // Put in front of the existing PATH, so the bare name lumivance-convert finds the built
    // program before an installed one, while the system's own tools stay reachable.
    env.insert("PATH", twinFolder + ":" + env.value("PATH"));
    shell.setProcessEnvironment(env);
    // The line is handed over as one argument after -c, so the shell itself splits and unquotes
    // it, just as if it had been pasted into a terminal. Quoting mistakes therefore surface as a
    // wrong file name or a non-zero exit code.
    shell.start("/bin/sh", {"-c", QString::fromStdString(line)});
    EXPECT_TRUE(shell.waitForFinished(30000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
}

TEST_F(ProgramCompareTest, CopiedCommandRedoesTheExportByteForByte) {
    const std::string folder = dir + "/l'été 2026";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Unquoted, the shell would split this path at its spaces and replace $1 with nothing; the
    // folder adds an apostrophe and an accent.
    const std::string input = folder + "/chat $1.bmp";
    test::MakePhotoBitmap(57, 31, 3)->SaveToFile(input);
    Open(input);

    // Before any export: a PNG file beside the opened one.
    QTest::keyClick(form->Panel1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(services.clipboardText,
              ConvertCommandLine(input, 0, 0, 0, folder + "/chat $1.png"));

    form->TrackBarLUMINOSITE->setValue(40);
    form->TrackBarCONTRASTE->setValue(-30);
    form->TrackBarSATURATION->setValue(120);
    // The conversion applies the three sliders, and the export buttons below write its result, so
    // it has to come after the sliders are set.
    QTest::mouseClick(form->Image20, Qt::LeftButton);  // Convertir
    struct Row { TPictureControl* button; const char* name; };
    // Two formats, the first with apostrophes in its output name so that the second path on the
    // line needs quoting too.
    for (const Row r : {Row{form->ImageJPG, "/sortie 'un'.jpg"}, Row{form->ImageTIF, "/sortie.tif"}}) {
        const std::string output = folder + r.name;
        services.saveAnswers.push_back(output);
        QTest::mouseClick(r.button, Qt::LeftButton);
        ASSERT_TRUE(services.errors.empty()) << services.errors.front();
        const std::vector<uint8_t> exported = test::ReadFile(output);
        ASSERT_FALSE(exported.empty());

        QTest::keyClick(form->Panel1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const std::string line = services.clipboardText;
        // rfind with position 0 is a "starts with" test. The closing apostrophe in the expected
        // text is the opening quote of the input path.
        EXPECT_EQ(line.rfind("lumivance-convert --brightness 40 --contrast -30 --saturation 120 '", 0), 0u) << line;
        // The window's file is removed once its bytes are in memory, so the file compared below
        // can only have been written by the shell line.
        ASSERT_EQ(std::remove(output.c_str()), 0);
        RunShellLine(line);
        EXPECT_TRUE(test::ReadFile(output) == exported) << line;
    }

    // A pasted picture is no file: nothing is copied.
    services.clipboardText.clear();
    services.clipboard = test::MakeSolidBitmap(4, 4, clRed);
    QTest::mouseClick(form->Image5, Qt::LeftButton);
    QTest::keyClick(form->Panel1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(services.clipboardText.empty());
}

// Every frame exported through "Exporter sous…": the copied line writes
// them all again, with the same bytes.
TEST_F(ProgramCompareTest, CopiedCommandRedoesAnExportOfEveryFrame) {
    // Three frames on a 4 × 2 screen. The first fills it, the second covers one pixel and the
    // third two pixels of the lower row, so the later pictures depend on what earlier frames left
    // behind.
    test::GifBuilder gif;
    gif.Header(4, 2, {clRed, clLime, clBlue, clWhite}).Loop(0);
    gif.GraphicControl(false, 0, 10, 1).Frame(0, 0, 4, 2).Pixels(2, {0, 0, 0, 0, 0, 0, 0, 0});
    gif.GraphicControl(false, 0, 20, 1).Frame(0, 0, 1, 1).Pixels(2, {1});
    gif.GraphicControl(false, 0, 20, 1).Frame(1, 1, 2, 1).Pixels(2, {2, 3});
    gif.Trailer();
    const std::string input = dir + "/anim é.gif";
    test::WriteFile(input, gif.Result());
    Open(input);
    form->TrackBarLUMINOSITE->setValue(25);
    QTest::mouseClick(form->Image20, Qt::LeftButton);
    struct Row { const char* name; std::vector<std::string> files; };
    // PNG holds the frames in one file, while BMP takes one file per frame, numbered from 001
    // before the extension.
    const Row rows[] = {
        {"/tout.png", {"/tout.png"}},
        {"/image.bmp", {"/image-001.bmp", "/image-002.bmp", "/image-003.bmp"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Armed before ExporterSousClick, which blocks while the options panel is open. The timer
        // polls from whichever event loop is running and accepts the panel's settings as they
        // stand.
        test::WhenModalAppears<TExportOptionsForm>([](TExportOptionsForm* f) { f->ButtonEXPORTERClick(); });
        services.saveAnswers.push_back(dir + r.name);
        // Answers the question whether to export every frame. Yes puts "--frame all" on the copied
        // line; the mrNo case at the end leaves the option out.
        services.confirmAnswers.push_back(mrYes);
        form->ExporterSousClick();
        ASSERT_TRUE(services.errors.empty()) << services.errors.front();
        // Holds the bytes of the files in the order of r.files, so that written[i] can be compared
        // with its rewritten file after the originals are deleted.
        std::vector<std::vector<uint8_t>> written;
        for (const std::string& f : r.files) {
            written.push_back(test::ReadFile(dir + f));
            ASSERT_FALSE(written.back().empty()) << f;
            ASSERT_EQ(std::remove((dir + f).c_str()), 0);
        }
        QTest::keyClick(form->Panel1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const std::string line = services.clipboardText;
        EXPECT_NE(line.find(" --frame all "), std::string::npos) << line;
        RunShellLine(line);
        for (size_t i = 0; i < r.files.size(); ++i) EXPECT_TRUE(test::ReadFile(dir + r.files[i]) == written[i]) << line;
    }
    // Only the picture on show: the line writes one picture again.
    test::WhenModalAppears<TExportOptionsForm>([](TExportOptionsForm* f) { f->ButtonEXPORTERClick(); });
    services.saveAnswers.push_back(dir + "/une.png");
    services.confirmAnswers.push_back(mrNo);
    form->ExporterSousClick();
    QTest::keyClick(form->Panel1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(services.clipboardText.find("--frame"), std::string::npos) << services.clipboardText;
}

// "Exporter sous…" with its options panel: the file written is the one the
// copied line writes again from a shell, options and all.
TEST_F(ProgramCompareTest, TheExportPanelsOptionsGoIntoTheFileAndTheCopiedCommand) {
    const std::string bmp = dir + "/photo d'été.bmp", jpeg = dir + "/grande.jpg";
    test::MakePhotoBitmap(120, 80, 5)->SaveToFile(bmp);
    test::MakePhotoBitmap(400, 300, 9)->SaveToFile(dir + "/grande.bmp");
    // The JPEG input is made by the command line program from the 400 × 300 bitmap, so this has to
    // run before the row that opens it.
    RunShellLine("lumivance-convert '" + dir + "/grande.bmp' '" + jpeg + "'");
    using M = TExportOptionsForm::TSizeMode;
    // One export: the input, the panel settings to enter, and in options the exact words the panel
    // must turn them into, in order. For formatOptions the text is the control's object name and
    // the number its value, or 0 and 1 for a check box.
    struct Row {
        const char* what;
        std::string input;
        int luminosity;
        const char* output;
        M size;
        int width, height;
        bool shrinkOnly;
        std::vector<std::pair<const char*, int>> formatOptions;
        int metadata;
        std::vector<std::string> options;
    };
    // Width carries the mode's main number: LongEdge with 50 gives "--long-edge 50", Percent with
    // 50 gives "--resize 50%", and FitBox joins it with height as "100x60". Metadata 0 adds no
    // word, 1 adds --strip and 2 adds --strip-gps. Luminosity is a slider of the main window, so
    // it does not appear among these words.
    const Row rows[] = {
        {"jpeg", bmp, 20, "/sortie.jpg", M::LongEdge, 50, 0, true, {{"Editquality", 60}}, 1,
         {"--long-edge", "50", "--shrink-only", "--quality", "60", "--strip"}},
        // A large reduction from a JPEG: the reduced decode, as in the twin.
        {"webp", jpeg, 0, "/petite.webp", M::FitBox, 100, 60, false, {{"Checklossless", 1}}, 2,
         {"--resize", "100x60", "--lossless", "--strip-gps"}},
        {"gif", bmp, -15, "/moitié.gif", M::Percent, 50, 0, false, {{"Editcolors", 8}, {"Checkdither", 0}}, 0,
         {"--resize", "50%", "--dither", "none", "--colors", "8"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Open(r.input);
        form->TrackBarLUMINOSITE->setValue(r.luminosity);
        QTest::mouseClick(form->Image20, Qt::LeftButton);  // Convertir
        const std::string output = dir + r.output;
        services.saveAnswers.push_back(output);
        std::vector<std::string> shown;
        // The row and shown are captured by reference, so the panel has to open and close within
        // this pass of the loop, while both still exist.
        test::WhenModalAppears<TExportOptionsForm>([&r, &shown](TExportOptionsForm* panel) {
            // The enum value serves as the combo box index, so the entries must stay in the order
            // of TSizeMode.
            panel->ComboTAILLE->setCurrentIndex(int(r.size));
            panel->EditLARGEUR->setValue(r.width);
            if (r.size == M::FitBox) panel->EditHAUTEUR->setValue(r.height);
            panel->CheckAGRANDIR->setChecked(r.shrinkOnly);
            for (const auto& [control, value] : r.formatOptions) {
                QWidget* w = panel->PanelOPTIONS->findChild<QWidget*>(control);
                ASSERT_NE(w, nullptr) << control;
                if (auto* spin = qobject_cast<QSpinBox*>(w)) spin->setValue(value);
                if (auto* check = qobject_cast<QCheckBox*>(w)) check->setChecked(value != 0);
            }
            panel->ComboMETADONNEES->setCurrentIndex(r.metadata);
            // Read before the export button is pressed, while the panel still shows the values
            // just entered.
            shown = panel->Options();
            panel->ButtonEXPORTERClick();
        });
        form->ExporterSousClick();
        ASSERT_TRUE(services.errors.empty()) << services.errors.front();
        EXPECT_EQ(shown, r.options);
        const std::vector<uint8_t> exported = test::ReadFile(output);
        ASSERT_FALSE(exported.empty());

        QTest::keyClick(form->Panel1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const std::string line = services.clipboardText;
        std::string options;
        for (const std::string& word : r.options) options += " " + ShellQuote(word);
        // The trailing space makes the match end on a whole word: an expected "--colors 8" would
        // not accept "--colors 80". The output path follows the options, so a space is there even
        // after the last one.
        EXPECT_NE(line.find(options + " "), std::string::npos) << line;
        ASSERT_EQ(std::remove(output.c_str()), 0);
        RunShellLine(line);
        EXPECT_TRUE(test::ReadFile(output) == exported) << line;
        // Put back to their defaults for the next row.
        windows->ProgramForm->ExportOptionsForm->ComboTAILLE->setCurrentIndex(0);
        windows->ProgramForm->ExportOptionsForm->ComboMETADONNEES->setCurrentIndex(0);
    }

    // "Annuler" in the panel writes nothing.
    services.saveAnswers.push_back(dir + "/jamais.png");
    test::WhenModalAppears<TExportOptionsForm>([](TExportOptionsForm* panel) { panel->ButtonANNULER->click(); });
    // A file name is queued although the export is cancelled, so that an export which went through
    // by mistake would leave a file for the next line to find.
    form->ExporterSousClick();
    EXPECT_FALSE(std::filesystem::exists(dir + "/jamais.png"));
}
#endif

TEST(PredictedSize, ReadsAsTheTooltipsGiveIt) {
    struct Row { int64_t bytes; const char* text; };
    const Row rows[] = {
        {0, "≈ 1 Ko"},           // never "0 Ko": something is always written
        {49152, "≈ 48 Ko"},
        {49700, "≈ 49 Ko"},      // rounded to the nearest
        {1048000, "≈ 1023 Ko"},
        {1048064, "≈ 1 Mo"},     // 1023.5 Ko rounds to 1024 Ko: megabytes from there
        {3565158, "≈ 3,4 Mo"},
        {2 * 1048576, "≈ 2 Mo"},
    };
    // From megabytes on, one decimal is given with a comma and dropped when it is zero: 3565158 /
    // 1048576 is 3.4 and reads "3,4", while exactly two megabytes reads "2". Below that, 49700 /
    // 1024 is 48.5 and a little more, hence 49.
    for (const Row& r : rows) EXPECT_EQ(FormatPredictedSize(r.bytes), r.text) << r.bytes;
}

TEST_F(ProgramCompareTest, EachExportButtonPredictsTheSizeItWrites) {
    const std::string small = dir + "/petit.bmp", photo = dir + "/photo.bmp";
    test::MakeSolidBitmap(8, 8, clRed)->SaveToFile(small);
    test::MakePhotoBitmap(181, 97, 5)->SaveToFile(photo);
    // A first picture converted, then a second one at once: only the second's sizes count.
    Open(small);
    QTest::mouseClick(form->Image20, Qt::LeftButton);
    Open(photo);
    form->TrackBarSATURATION->setValue(60);
    QTest::mouseClick(form->Image20, Qt::LeftButton);
    // The sizes are worked out after the conversion returns. Checking before the event loop is
    // served again catches the state in between.
    EXPECT_TRUE(form->PredictionPending());
    // Meanwhile every button says its size is coming: no stale size, and no
    // hint that reads like another command (" Imprimer " on PNG).
    for (TPictureControl* b : {form->ImageBMP, form->ImagePNG, form->ImageTGA})
        EXPECT_EQ(b->toolTip(), QString::fromUtf8("Calcul de la taille…"));
    // Serves the event loop until the sizes are in. Ten seconds is the limit for a slow machine,
    // not a fixed wait.
    ASSERT_TRUE(test::WaitUntil([&] { return !form->PredictionPending(); }, 10000));

    struct Row { TPictureControl* button; TExportKind kind; const char* ext; };
    const Row rows[] = {
        {form->ImageBMP, TExportKind::BMP, ".bmp"}, {form->ImageJPG, TExportKind::JPEG, ".jpg"},
        {form->ImagePCX, TExportKind::PCX, ".pcx"}, {form->ImagePNG, TExportKind::PNG, ".png"},
        {form->ImageTGA, TExportKind::TGA, ".tga"}, {form->ImageTIF, TExportKind::TIFF, ".tif"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ext);
        const std::optional<int64_t> predicted = form->PredictedSize(r.kind);
        ASSERT_TRUE(predicted.has_value());
        EXPECT_EQ(r.button->toolTip().toStdString(), FormatPredictedSize(*predicted));
        const std::string output = dir + "/sortie" + r.ext;
        services.saveAnswers.push_back(output);
        QTest::mouseClick(r.button, Qt::LeftButton);
        ASSERT_TRUE(services.errors.empty()) << services.errors.front();
        // The prediction is the exact byte count of the file, not an estimate; the rounding
        // happens only in the tooltip's text.
        EXPECT_EQ(static_cast<int64_t>(test::ReadFile(output).size()), *predicted);
    }
    // 181 × 97 × 3 = 52671 bytes is the photo's pixel data alone at three bytes per pixel, and the
    // file adds its headers. The 8 × 8 picture has just 192 such bytes, so a leftover size from it
    // would fail here.
    EXPECT_GT(*form->PredictedSize(TExportKind::BMP), 181 * 97 * 3);  // the photo's, not the 8 × 8 one's

    // An emptied export pane predicts nothing and the buttons get their hints back.
    QTest::mouseClick(form->Image6, Qt::LeftButton);   // clear
    QTest::mouseClick(form->Image20, Qt::LeftButton);  // Convertir with nothing
    // With no picture to measure, no calculation is started, so this holds at once without
    // waiting.
    EXPECT_FALSE(form->PredictionPending());
    EXPECT_FALSE(form->PredictedSize(TExportKind::PNG).has_value());
    EXPECT_EQ(form->ImagePNG->toolTip(), " Imprimer ");
    EXPECT_TRUE(form->ImageBMP->toolTip().isEmpty());
}

}  // namespace
}  // namespace lumivance
