// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven through the scripted services: the road from open
// to export, the clipboard commands, the quit question and focus parking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <sys/stat.h>

#include "ModalHelpers.h"
#include "windows/ExportOptions.h"
#include "ScriptedServices.h"
#include "support/GifBuilder.h"
#include "app/Lumivance.h"
#include "app/Programme.h"
#include "controls/ExTrackBar.h"
#include "controls/ImageHost.h"
#include "controls/PictureControl.h"
#include "imaging/Bitmap.h"
#include "support/TestSupport.h"
#include "runtime/Exception.h"
#include "windows/ImpressionImage.h"
#include "windows/Informations.h"
#include "windows/Zooms.h"

namespace lumivance {
namespace {

using test::TScriptedServices;

std::string Text(const QLabel* label) { return label->text().toStdString(); }

// Each test gets its own scripted services, a shown main window and a temporary folder. A test
// queues dialog answers in services, clicks a control, then reads what the services recorded:
// dialogs shown, questions, errors, pages, help calls. Answers have to be queued before the click,
// because the command uses them up while the click is being handled.
class ProgramFormTest : public ::testing::Test {
protected:
    // The second argument of CreateWindows is the program folder; the help test finds it again in
    // the path of Lumivance.chm. The window is shown and made active here because focusWidget()
    // reports nothing useful for an application without an active window, and many tests compare
    // it with Panel1.
    void SetUp() override {
        windows = CreateWindows(services, "/opt/lumivance/bin");
        form = windows->ProgramForm.get();
        form->show();
        QApplication::setActiveWindow(form);
        dir = test::MakeTempDir("form");
    }
    // The windows go while services is still alive, since closing them calls back into it: the
    // help test sees a "close" call at this moment. After a test that has already reset windows
    // this is a harmless reset of a null pointer.
    void TearDown() override { windows.reset(); }

    // A photo-like picture written by the BMP writer, opened through the dialog.
    std::string WritePicture(const std::string& name, int w = 64, int h = 48) {
        auto bitmap = test::MakePhotoBitmap(w, h, 7);
        const std::string path = dir + "/" + name;
        bitmap->SaveToFile(path);
        return path;
    }
    // One call supplies one answer for one dialog. std::nullopt stands for Cancel; a string is the
    // chosen path, taken as it is, so the dialog's filter does not hold back a .bmp or .xyz.
    void Open(const std::optional<std::string>& answer) {
        services.openAnswers.push_back(answer);
        QTest::mouseClick(form->Image8, Qt::LeftButton);
    }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // Null means that the pane holds no bitmap: the cast gives null for an empty pane and also for
    // a graphic of another class. The tests call this again after each command instead of keeping
    // the pointer.
    const TBitmap* Processed() { return dynamic_cast<const TBitmap*>(form->Image1.Picture().Graphic()); }
    const TBitmap* Exported() { return dynamic_cast<const TBitmap*>(form->ImageEXPORT.Picture().Graphic()); }
    QWidget* Focus() { return QApplication::focusWidget(); }

    // Declared before windows, so that it is destroyed after them even if TearDown has not run.
    // Keep this order.
    TScriptedServices services;
    std::unique_ptr<TLumivanceWindows> windows;
    // Borrowed from windows, which owns the form; it dangles once windows is reset.
    TProgramForm* form = nullptr;
    std::string dir;
};

TEST_F(ProgramFormTest, WindowHasTheFixedClientAreaAndStartsOnPanel1) {
    EXPECT_EQ(form->size(), QSize(770, 568));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    // The first 16 characters are the name, the version in brackets and the space after it;
    // whatever follows in the title is left open.
    EXPECT_EQ(form->windowTitle().left(16), QString("LUMIVANCE (1.2) "));
    EXPECT_EQ(Focus(), form->Panel1);
    // Only ImagePNG and ImageTGA of the command buttons show their hints.
    for (auto* b : form->findChildren<TPictureControl*>()) {
        const QString name = b->objectName();
        if (name == "ImagePNG" || name == "Image10" || name == "Image33")
            EXPECT_EQ(b->toolTip(), " Imprimer ") << name.toStdString();
        else if (name == "ImageTGA")
            EXPECT_EQ(b->toolTip(), " Exporter ");
        else
            EXPECT_TRUE(b->toolTip().isEmpty()) << name.toStdString();
    }
    // Hint() is read apart from toolTip(): the hint text is kept even where no tool tip is shown.
    EXPECT_EQ(form->Image6->Hint(), " Effacer ");
}

TEST_F(ProgramFormTest, SlidersAdjustLiveAndShowTheirValues) {
    Open(WritePicture("chat.bmp"));
    ASSERT_NE(Processed(), nullptr);
    // The dialog offers GIF files only, yet the scripted answer is a .bmp and it opens: the filter
    // is a matter for the dialog, not for the loader.
    EXPECT_EQ(services.openShown.at(0).filter, " Images Compuserve Graphical (*.GIF)|*.gif");
    EXPECT_EQ(services.openShown.at(0).defaultExt, ".gif");
    EXPECT_EQ(services.openShown.at(0).initialDir, "C:\\Lumivance");
    // Taken while all sliders stand at 0, as the value to come back to below.
    const TColor before = Processed()->GetPixel(10, 10);

    form->TrackBarLUMINOSITE->setValue(255);
    EXPECT_EQ(Text(form->LabelLUMINOSITE), "255");
    // Adding 255 to a channel between 0 and 255 always reaches the upper limit, so every pixel
    // turns white whatever the picture held.
    EXPECT_EQ(Processed()->GetPixel(10, 10), clWhite);
    form->TrackBarLUMINOSITE->setValue(0);
    EXPECT_EQ(Text(form->LabelLUMINOSITE), "0");
    // White has lost the old colour, so the exact pixel can come back only if each adjustment
    // starts from the original and not from the last result.
    EXPECT_EQ(Processed()->GetPixel(10, 10), before);
    form->TrackBarSATURATION->setValue(-255);
    EXPECT_EQ(Text(form->LabelSATURATION), "-255");
    const TColor grey = Processed()->GetPixel(10, 10);
    // Without saturation the three channels are equal; which grey comes out is not laid down here.
    EXPECT_TRUE(GetRValue(grey) == GetGValue(grey) && GetGValue(grey) == GetBValue(grey));
    form->TrackBarCONTRASTE->setValue(-255);
    EXPECT_EQ(Text(form->LabelCONTRASTE), "-255");
    // The lowest contrast pulls each channel to the middle value 127. The saturation slider still
    // stands at -255, which changes nothing on a pixel that is already grey.
    EXPECT_EQ(Processed()->GetPixel(3, 3), RGB(127, 127, 127));
    EXPECT_TRUE(services.errors.empty());
}

TEST_F(ProgramFormTest, EachExportWritesTheProposedFileLikeTheCommandLine) {
    const std::string photos = dir + "/Photos";
    ASSERT_EQ(std::system(("mkdir -p '" + photos + "'").c_str()), 0);
    // At 24 bits a row of 57 pixels takes 171 bytes, which BMP pads to 172. A writer that forgets
    // the padding byte or fills it differently shows up in the byte comparison.
    auto bitmap = test::MakePhotoBitmap(57, 31, 3);  // odd width: row padding matters
    const std::string input = photos + "/chat.bmp";
    bitmap->SaveToFile(input);
    // The BMP export proposes chat.bmp itself: the command line reads a copy.
    const std::string source = dir + "/source.bmp";
    bitmap->SaveToFile(source);
    Open(input);
    // These three values are repeated as command line options further down; change them in both
    // places or the files will differ.
    form->TrackBarLUMINOSITE->setValue(40);
    form->TrackBarCONTRASTE->setValue(-30);
    form->TrackBarSATURATION->setValue(120);
    Click(form->Image20);  // Convertir
    ASSERT_NE(Exported(), nullptr);
    // What the pane exports is what Convert copied, not the live adjustment.
    form->TrackBarLUMINOSITE->setValue(-100);

    // The button and the texts its save dialog must carry. The default extensions here include the
    // star ("*.bmp"), unlike the ".gif" of the open dialog.
    struct Row { TPictureControl* button; const char* ext; const char* filter; const char* defaultExt; };
    const Row rows[] = {
        {form->ImageBMP, ".bmp", " Images Bitmaps (*.BMP)|*.bmp", "*.bmp"},
        {form->ImageJPG, ".jpg", " Images File Interchange Format (*.JPG)|*.jpg", "*.jpg"},
        {form->ImagePCX, ".pcx", " Images Paintbrush (*.PCX)|*.pcx", "*.pcx"},
        {form->ImagePNG, ".png", " Images Portable Network Graphic (*.PNG)|*.png", "*.png"},
        {form->ImageTGA, ".tga", " Images Truevision (*.TGA)|*.tga", "*.tga"},
        {form->ImageTIF, ".tif", " Images Tagged Image Files (*.TIF)|*.tif", "*.tif"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ext);
        // The answer is the very name the dialog proposes. For the BMP row that is the input file,
        // which gets overwritten; the later rows are not affected because they export from the
        // pane.
        const std::string target = photos + "/chat" + r.ext;
        services.saveAnswers.push_back(target);
        Click(r.button);
        ASSERT_FALSE(services.saveShown.empty());
        // The reference is used only within this pass, before the next click adds another entry to
        // saveShown.
        const TFileDialogSettings& shown = services.saveShown.back();
        EXPECT_EQ(shown.initialDir, photos);
        EXPECT_EQ(shown.fileName, std::string("chat") + r.ext);
        EXPECT_EQ(shown.filter, r.filter);
        EXPECT_EQ(shown.defaultExt, r.defaultExt);
        EXPECT_EQ(shown.offset, (TPoint{51, 40}));
        // The text after << is evaluated only when the assertion fails, so front() is not called
        // on an empty list. The other tests rely on the same thing.
        ASSERT_TRUE(services.errors.empty()) << services.errors.front();
        const auto written = test::ReadFile(target);
        ASSERT_FALSE(written.empty());
#ifdef LUMIVANCE_CONVERT
        // LUMIVANCE_CONVERT is the path of the command line program, set by the build. Without it
        // the test still checks the dialogs and that a file was written, but not its bytes.
        const std::string expected = dir + "/cli" + r.ext;
        const int status = QProcess::execute(LUMIVANCE_CONVERT, {"--brightness", "40", "--contrast", "-30",
                                                                 "--saturation", "120", QString::fromStdString(source),
                                                                 QString::fromStdString(expected)});
        ASSERT_EQ(status, 0);
        const auto cli = test::ReadFile(expected);
        // Finds the first byte that differs, for the message only. If one file is the beginning of
        // the other, it ends at the length of the shorter one.
        size_t at = 0;
        while (at < written.size() && at < cli.size() && written[at] == cli[at]) ++at;
        // Comparing inside EXPECT_TRUE keeps the failure message to this one position; EXPECT_EQ
        // would print the contents of both vectors.
        EXPECT_TRUE(written == cli) << "differs from lumivance-convert at byte " << at << " of " << written.size()
                                    << " (" << cli.size() << " from the command line)";
#endif
    }
    // Exporting again to the same name replaces the file without a question.
    services.saveAnswers.push_back(photos + "/chat.bmp");
    Click(form->ImageBMP);
    // The list covers the whole test, so none of the seven exports asked anything, including the
    // two that wrote over an existing chat.bmp.
    EXPECT_TRUE(services.confirmations.empty());
    EXPECT_TRUE(services.errors.empty());
}

// A 30 × 20 GIF of four colours in horizontal bands, one frame.
std::vector<uint8_t> BandsGif() {
    std::vector<uint8_t> pixels(30 * 20);
    // i / 30 is the row and each band is five rows high: rows 0 to 4 get colour 0, rows 15 to 19
    // colour 3. The last pixel, i = 599, is in row 19 and so has colour 3.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 30) / 5);
    return test::GifBuilder()
        .Header(30, 20, {RGB(200, 30, 30), RGB(30, 160, 40), RGB(20, 40, 220), RGB(240, 240, 240)})
        .Frame(0, 0, 30, 20)
        .Pixels(2, pixels)
        .Trailer()
        .Result();
}

TEST_F(ProgramFormTest, OpensAGifWithAnUpperCaseExtensionAndExportsItLikeTheCommandLine) {
    const std::string gif = dir + "/CHAT.GIF";
    test::WriteFile(gif, BandsGif());
    Open(gif);
    ASSERT_TRUE(services.errors.empty()) << services.errors.front();
    ASSERT_NE(Processed(), nullptr);
    // The original is now the GIF drawn onto a 24-bit bitmap.
    EXPECT_EQ(form->Image1.PictureOriginal().Graphic()->ClassType().name, std::string("TBitmap"));
    // The two opposite corners lie in the first and the last band, so a picture upside down or
    // with shifted colours would fail.
    EXPECT_EQ(Processed()->GetPixel(0, 0), RGB(200, 30, 30));
    EXPECT_EQ(Processed()->GetPixel(29, 19), RGB(240, 240, 240));
    form->TrackBarCONTRASTE->setValue(90);
    Click(form->Image20);
    const std::string target = dir + "/CHAT.png";
    services.saveAnswers.push_back(target);
    Click(form->ImagePNG);
    // Only the extension is replaced, in lower case; the base name keeps its capitals.
    EXPECT_EQ(services.saveShown.back().fileName, "CHAT.png");
    ASSERT_TRUE(services.errors.empty()) << services.errors.front();
#ifdef LUMIVANCE_CONVERT
    const std::string expected = dir + "/cli.png";
    ASSERT_EQ(QProcess::execute(LUMIVANCE_CONVERT, {"--contrast", "90", QString::fromStdString(gif),
                                                    QString::fromStdString(expected)}),
              0);
    EXPECT_TRUE(test::ReadFile(target) == test::ReadFile(expected));
#endif
}

TEST_F(ProgramFormTest, ADroppedFileOpensAsIfChosen) {
    const std::string path = WritePicture("depose.bmp");
    // Moved away from 0 first, otherwise the reset checked below would pass without having
    // happened.
    form->TrackBarLUMINOSITE->setValue(50);
    // The events keep a pointer to this object and do not own it, so it has to outlive both of
    // them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &drop);
    EXPECT_NE(Processed(), nullptr);
    EXPECT_EQ(form->LastChosenFile(), path);
    EXPECT_EQ(form->TrackBarLUMINOSITE->value(), 0);  // as after the open dialog
    // The drop goes straight to the file without showing the open dialog.
    EXPECT_TRUE(services.openShown.empty());
}

TEST_F(ProgramFormTest, ARelativeFileArgumentIsMadeAbsolute) {
    WritePicture("chat.bmp");
    ASSERT_EQ(::mkdir((dir + "/in").c_str(), 0700), 0);
    // The current folder belongs to the whole process. It is put back after the loop, and the
    // checks in between are EXPECT, not ASSERT, so that a failure does not skip that step and
    // disturb later tests.
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir + "/in");
    // From dir/in both spellings lead to dir/chat.bmp; the second goes up, into "in" and up again,
    // so the path has to be normalised and not merely joined to the current folder.
    for (const char* given : {"../chat.bmp", "./../in/../chat.bmp"}) {
        form->OpenChosenFile(given);
        EXPECT_EQ(form->LastChosenFile(), dir + "/chat.bmp") << given;
    }
    std::filesystem::current_path(saved);
    // The next dialog starts beside the file, whatever the current folder is now.
    Click(form->Image8);
    ASSERT_FALSE(services.openShown.empty());
    EXPECT_EQ(services.openShown.back().fileName, dir + "/chat.bmp");
    EXPECT_TRUE(services.errors.empty());
    // The "." disappears and "b/.." cancels out, which leaves /a/c.gif.
    EXPECT_EQ(AbsoluteFileName("/a/./b/../c.gif"), "/a/c.gif");
}

TEST_F(ProgramFormTest, AnEmptyExportPaneMakesTheExportButtonsDoNothing) {
    for (auto* b : {form->ImageBMP, form->ImageJPG, form->ImagePCX, form->ImagePNG, form->ImageTGA, form->ImageTIF})
        Click(b);
    Click(form->Image20);  // Convert on an empty source pane keeps the export pane empty
    Click(form->ImagePNG);
    // No save answer was queued and no dialog was shown: the buttons look at the export pane
    // before they ask for a name.
    EXPECT_TRUE(services.saveShown.empty());
    EXPECT_TRUE(services.errors.empty());
}

// Cancel resets the sliders just as a successful open does, but keeps the picture and the chosen
// file. A failed open does the reverse, as the next test shows: the picture goes and the sliders
// stay.
TEST_F(ProgramFormTest, CancellingTheOpenDialogResetsTheSliders) {
    Open(WritePicture("chat.bmp"));
    form->TrackBarLUMINOSITE->setValue(80);
    form->TrackBarCONTRASTE->setValue(-20);
    const std::string chosen = form->LastChosenFile();
    Open(std::nullopt);
    EXPECT_EQ(form->TrackBarLUMINOSITE->value(), 0);
    EXPECT_EQ(form->TrackBarCONTRASTE->value(), 0);
    EXPECT_EQ(Text(form->LabelLUMINOSITE), "0");
    EXPECT_EQ(Text(form->LabelCONTRASTE), "0");
    // The pane holds its own brightness value; it must follow the slider back to 0, or picture and
    // label would disagree.
    EXPECT_EQ(form->Image1.PicBrightness(), 0);
    EXPECT_NE(Processed(), nullptr);  // the picture stays
    EXPECT_EQ(form->LastChosenFile(), chosen);
    // The dialog starts from the last chosen file.
    EXPECT_EQ(services.openShown.back().fileName, chosen);
    EXPECT_EQ(Focus(), form->Panel1);
}

TEST_F(ProgramFormTest, AFailedOpenLeavesThePaneEmptyAndTheSlidersAsTheyWere) {
    Open(WritePicture("chat.bmp"));
    form->TrackBarSATURATION->setValue(60);
    const std::string unknown = dir + "/photo.xyz";
    // The content does not matter here, since the file is refused for its extension.
    test::WriteFile(unknown, {1, 2, 3});
    Open(unknown);
    ASSERT_EQ(services.errors.size(), 1u);
    // ")" sorts below ".": no full stop is added.
    EXPECT_EQ(services.errors[0], "Extension de fichier image inconnue (.xyz)");
    // The picture that was open before is gone too: a failed load does not fall back to it.
    EXPECT_EQ(Processed(), nullptr);
    EXPECT_EQ(form->TrackBarSATURATION->value(), 60);
    EXPECT_EQ(Text(form->LabelSATURATION), "60");
    EXPECT_EQ(form->LastChosenFile(), unknown);  // chosen, even though loading failed

    // A damaged file of a known kind: the reader's message, with its full stop rule.
    const std::string damaged = dir + "/abime.bmp";
    // The right signature, but only 4 bytes where the BMP file header alone needs 14, so the
    // reader is chosen and then fails.
    test::WriteFile(damaged, {'B', 'M', 0, 0});
    Open(damaged);
    ASSERT_EQ(services.errors.size(), 2u);
    EXPECT_FALSE(services.errors[1].empty());
    // The recorded text has already been through ErrorBoxText. Applying the rule a second time
    // must change nothing, which holds only if the message ends properly, whatever its wording.
    EXPECT_EQ(services.errors[1], ErrorBoxText(services.errors[1]));  // ends as the rule wants
    EXPECT_EQ(Processed(), nullptr);
}

TEST_F(ProgramFormTest, ClearCutCopyAndPaste) {
    Click(form->Image32);  // copy with an empty pane only empties the clipboard
    // The copy counts as one write although there was no picture to put on the clipboard.
    EXPECT_EQ(services.clipboardWrites, 1);
    EXPECT_EQ(services.clipboard, nullptr);

    Open(WritePicture("chat.bmp"));
    form->TrackBarLUMINOSITE->setValue(30);
    Click(form->Image32);
    ASSERT_NE(services.clipboard, nullptr);
    EXPECT_TRUE(test::SamePixels(*services.clipboard, *Processed()));
    // Taken before the cut, because afterwards the pane has no bitmap left to compare with.
    std::unique_ptr<TBitmap> copied = std::make_unique<TBitmap>();
    copied->Assign(Processed());

    Click(form->Image4);  // cut
    EXPECT_EQ(Processed(), nullptr);
    EXPECT_TRUE(test::SamePixels(*services.clipboard, *copied));

    Click(form->Image5);  // paste: the current slider value applies again, sliders stay
    ASSERT_NE(Processed(), nullptr);
    EXPECT_EQ(form->TrackBarLUMINOSITE->value(), 30);
    const TColor pasted = Processed()->GetPixel(5, 5), clip = services.clipboard->GetPixel(5, 5);
    // The clipboard picture already contains the first +30, and the paste adds the slider value
    // again: a channel of 100 was copied as 130 and is shown as 160. Near the top it stops at 255.
    EXPECT_EQ(GetRValue(pasted), std::min(255, GetRValue(clip) + 30));

    Click(form->Image6);  // clear: sliders and export pane unchanged
    EXPECT_EQ(Processed(), nullptr);
    EXPECT_EQ(form->TrackBarLUMINOSITE->value(), 30);

    services.clipboard.reset();
    Click(form->Image5);  // nothing on the clipboard: the pane stays empty
    EXPECT_EQ(Processed(), nullptr);
    EXPECT_TRUE(services.errors.empty());
}

TEST_F(ProgramFormTest, ClipboardFailureIsReportedAndCutKeepsThePicture) {
    Open(WritePicture("chat.bmp"));
    services.clipboardFails = true;
    Click(form->Image4);
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0], "Impossible d'ouvrir le Presse-papiers.");
    // Cut must write to the clipboard first and clear the pane only when that has worked; in the
    // other order a failure would lose the picture.
    EXPECT_NE(Processed(), nullptr);
}

TEST_F(ProgramFormTest, AfterPasteWithoutOpenOnlyPrintWorks) {
    auto bitmap = test::MakeSolidBitmap(20, 10, clRed);
    services.clipboard = std::move(bitmap);
    Click(form->Image5);
    ASSERT_NE(Processed(), nullptr);
    EXPECT_TRUE(form->LastChosenFile().empty());
    // Information, zoom and the icon window need a chosen file: nothing opens
    // (a modal window would block this test).
    Click(form->Image29);
    Click(form->Image28);
    Click(form->Image11);
    QTest::mouseClick(form->Image1Host(), Qt::LeftButton);

    Click(form->Image14);  // print asks; "&Non" prints nothing
    ASSERT_EQ(services.confirmations.size(), 1u);
    EXPECT_EQ(services.confirmations[0], kPrintQuestion);
    EXPECT_TRUE(services.printedPages.empty());

    // Paste and convert without an open: the bare extension, no folder.
    Click(form->Image20);
    Click(form->ImageBMP);
    ASSERT_EQ(services.saveShown.size(), 1u);
    // With no chosen file, the name is built from an empty string: the extension is all that
    // remains and the folder is empty. The ExportNames test pins both results.
    EXPECT_EQ(services.saveShown[0].fileName, ".bmp");
    EXPECT_EQ(services.saveShown[0].initialDir, "");
}

// A pasted picture after an open is no file: Information, which describes
// the file, does not pair the last file's name with the pasted picture.
TEST_F(ProgramFormTest, AfterPasteInformationNoLongerDescribesTheEarlierFile) {
    Open(WritePicture("photo.bmp", 64, 48));
    // Set up before the click, because a modal window keeps the click from returning until it
    // closes. The flag tells whether the window appeared.
    auto informed = test::WhenModal<TInformationForm>([](TInformationForm*) {});
    Click(form->Image29);
    EXPECT_TRUE(*informed);  // the opened file is described

    services.clipboard = test::MakeSolidBitmap(20, 10, clRed);
    Click(form->Image5);
    ASSERT_NE(Processed(), nullptr);
    // A new flag is needed, since the first one is already true.
    informed = test::WhenModal<TInformationForm>([](TInformationForm*) {});
    Click(form->Image29);
    // Pending checks are worked off before the flag is read, so that false means the window did
    // not come and not that it was looked for too early.
    test::FlushPendingChecks();
    EXPECT_FALSE(*informed);
    EXPECT_TRUE(services.errors.empty());
}

TEST_F(ProgramFormTest, PrintShowsThePictureAsOpenedOnOnePage) {
    auto bitmap = test::MakeSolidBitmap(100, 50, RGB(10, 20, 200));
    const std::string path = dir + "/bleu.bmp";
    bitmap->SaveToFile(path);
    Open(path);
    // On screen this turns (10, 20, 200) into (210, 220, 255), so a printout of the adjusted
    // picture would fail the colour check below.
    form->TrackBarLUMINOSITE->setValue(200);  // the printout ignores it
    services.confirmAnswers.push_back(mrYes);
    Click(form->Image14);
    ASSERT_EQ(services.printedPages.size(), 1u);
    EXPECT_EQ(services.printJobs[0], kReportTitle);
    // Asks the report where the picture falls on the page at the printer's resolution, without an
    // offset, instead of repeating the layout sums in the test.
    const TRect r = windows->QuickReportImage->QRImage1.PrintRect(
        TQRPageMapping{services.printerDpi, services.printerDpi, 0, 0}, 0, 0);
    ASSERT_FALSE(r.IsEmpty());
    const TBitmap& page = *services.printedPages[0];
    EXPECT_EQ(page.GetPixel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), RGB(10, 20, 200));
    // Two pixels outside the corner the paper is still blank, so the picture does not spill over
    // its rectangle.
    EXPECT_EQ(page.GetPixel(r.Left - 2, r.Top - 2), clWhite);

    services.hasPrinter = false;  // no printer: nothing printed, nothing said
    services.confirmAnswers.push_back(mrYes);
    Click(form->Image14);
    EXPECT_EQ(services.printedPages.size(), 1u);
    EXPECT_TRUE(services.errors.empty());
}

TEST_F(ProgramFormTest, QuitQuestionAnsweredBothWays) {
    Open(WritePicture("chat.bmp"));
    // A right click on a pane, a button or the slider panel asks the question.
    for (QWidget* target : {static_cast<QWidget*>(form->Image1Host()), static_cast<QWidget*>(form->Image8),
                            static_cast<QWidget*>(form->TrackBarCONTRASTE), form->Panel1}) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(target, &event);
    }
    // Four targets give exactly four questions. A right click handled by a control and then again
    // by its parent would give more.
    ASSERT_EQ(services.confirmations.size(), 4u);
    for (const auto& c : services.confirmations) EXPECT_EQ(c, kQuitQuestion);
    // No answer had been queued for these four questions, and that counts as a refusal.
    EXPECT_FALSE(form->QuitRequested());
    EXPECT_EQ(Focus(), form->Panel1);
    EXPECT_NE(Processed(), nullptr);

    services.confirmAnswers.push_back(mrYes);
    Click(form->Image18);
    EXPECT_TRUE(form->QuitRequested());
}

// The window's keys run their commands wherever a key lands in the window
// (a slider included), and the focus stays parked on Panel1.
TEST_F(ProgramFormTest, KeysRunTheirCommands) {
    const std::string photo = WritePicture("chat.bmp");
    QWidget* slider = form->TrackBarSATURATION;
    // Events are processed after each key so that work queued by the command is finished before
    // the next check.
    auto press = [&](QWidget* at, Qt::Key key, Qt::KeyboardModifiers mods) {
        QTest::keyClick(at, key, mods);
        QApplication::processEvents();
    };
    // Without a picture only the keys that need none act.
    press(form->Panel1, Qt::Key_P, Qt::ControlModifier);
    press(form->Panel1, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(services.confirmations.empty());
    EXPECT_TRUE(services.saveShown.empty());

    services.openAnswers.push_back(photo);
    press(slider, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(services.openShown.size(), 1u);
    EXPECT_EQ(form->LastChosenFile(), photo);
    EXPECT_EQ(Focus(), form->Panel1);

    Click(form->Image20);  // Convertir, so there is something to export
    // The options window is modal, so its export button has to be pressed from a callback prepared
    // before the key is sent.
    test::WhenModalAppears<TExportOptionsForm>([](TExportOptionsForm* f) { f->ButtonEXPORTERClick(); });
    services.saveAnswers.push_back(dir + "/sortie.webp");
    press(form->Panel1, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(services.errors.empty()) << services.errors.front();
    EXPECT_FALSE(test::ReadFile(dir + "/sortie.webp").empty());

    press(form->Panel1, Qt::Key_P, Qt::ControlModifier);  // the print question, answered "&Non"
    ASSERT_EQ(services.confirmations.size(), 1u);
    EXPECT_EQ(services.confirmations.back(), kPrintQuestion);
    EXPECT_TRUE(services.printedPages.empty());

    auto zoomed = test::WhenModal<TViewForm>([](TViewForm*) {});
    press(form->Panel1, Qt::Key_F11, Qt::NoModifier);
    test::FlushPendingChecks();
    EXPECT_TRUE(*zoomed);
    QApplication::setActiveWindow(form);  // as the desktop does once the zoom closes

    services.clipboard = test::MakeSolidBitmap(20, 10, clRed);
    press(form->Panel1, Qt::Key_V, Qt::ControlModifier);
    ASSERT_NE(Processed(), nullptr);
    // The pasted picture is 20 wide and chat.bmp is 64, so the width tells that the paste replaced
    // it.
    EXPECT_EQ(Processed()->Width(), 20);

    press(slider, Qt::Key_Q, Qt::ControlModifier);  // "&Non": the program goes on
    // The list still holds the print question from above, so the quit question is the second
    // entry.
    ASSERT_EQ(services.confirmations.size(), 2u);
    EXPECT_EQ(services.confirmations.back(), kQuitQuestion);
    EXPECT_FALSE(form->QuitRequested());
    EXPECT_EQ(Focus(), form->Panel1);
    services.confirmAnswers.push_back(mrYes);
    press(form->Panel1, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(form->QuitRequested());
}

TEST_F(ProgramFormTest, TheCloseBoxEndsWithoutAQuestion) {
    // Goes the direct way: unlike Image18, a right click or Ctrl+Q, closing the window sets
    // QuitRequested without asking.
    form->close();
    EXPECT_TRUE(form->QuitRequested());
    EXPECT_TRUE(services.confirmations.empty());
}

TEST_F(ProgramFormTest, FocusIsParkedAfterTheCommandsThatPark) {
    Open(WritePicture("chat.bmp"));
    EXPECT_EQ(Focus(), form->Panel1);
    // A slider that takes the focus hands it straight to Panel1, and a click
    // on its track still moves it.
    TExTrackBar* slider = form->TrackBarLUMINOSITE;
    // The slider itself says where its thumb is for the current value, so the press takes hold of
    // the thumb and the move is a real drag.
    const QPoint thumb(slider->ValuePosition(slider->value()), slider->height() / 3);
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    EXPECT_EQ(Focus(), form->Panel1);
    QTest::mouseMove(slider, thumb + QPoint(60, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb + QPoint(60, 0));
    // Only the direction is checked: the value reached by 60 pixels depends on the width of the
    // track.
    EXPECT_GT(form->TrackBarLUMINOSITE->value(), 0);
    form->TrackBarSATURATION->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Focus(), form->Panel1);

    // Clear does not park: a focus elsewhere stays where it is.
    form->Image8->setFocusPolicy(Qt::StrongFocus);
    form->Image8->setFocus();
    Click(form->Image6);
    EXPECT_EQ(Focus(), form->Image8);
    Click(form->Image12);  // refresh parks
    EXPECT_EQ(Focus(), form->Panel1);
    // The focus is moved away again; it was already on Panel1 after the refresh, and convert would
    // pass without parking anything.
    form->Image8->setFocus();
    Click(form->Image20);  // convert parks
    EXPECT_EQ(Focus(), form->Panel1);
}

TEST_F(ProgramFormTest, HelpButtonAndF1ReachTheHelpViewer) {
    Click(form->Image2);
    QTest::keyClick(form->Panel1, Qt::Key_F1);
    QTest::keyClick(form->Panel1, Qt::Key_F1, Qt::ShiftModifier);  // with shift: not help
    ASSERT_EQ(services.helpCalls.size(), 2u);
    // The button opens the index by the bare file name, while F1 asks for a topic with the full
    // path in the program folder.
    EXPECT_EQ(services.helpCalls[0], "index Lumivance.chm");
    EXPECT_EQ(services.helpCalls[1], "topic /opt/lumivance/bin/Lumivance.chm 0");
    // The help viewer is closed when the windows are destroyed. From here on form must not be
    // used, but services can still be read.
    windows.reset();
    EXPECT_EQ(services.helpCalls.back(), "close /opt/lumivance/bin/Lumivance.chm");
}

TEST_F(ProgramFormTest, CommandFailuresReachTheErrorBoxFromOnePlace) {
    // EAbort ends a command silently; the other exceptions thrown here each become one message.
    form->Dispatch([] { throw EAbort(); });
    EXPECT_TRUE(services.errors.empty());
    form->Dispatch([] { throw Exception("Invalid GIF signature"); });
    form->Dispatch([] { throw std::bad_alloc(); });
    ASSERT_EQ(services.errors.size(), 2u);
    EXPECT_EQ(services.errors[0], "Invalid GIF signature.");
    // std::bad_alloc is given a message of its own for the user instead of its what() text.
    EXPECT_EQ(services.errors[1], "Mémoire insuffisante pour cette image.");
}

TEST_F(ProgramFormTest, ExportAsListsEveryFormatAndWritesTheTypedExtensionsFormat) {
    Open(WritePicture("chat.bmp"));
    Click(form->Image20);  // Convertir
    ASSERT_NE(Exported(), nullptr);
    test::WhenModalAppears<TExportOptionsForm>([](TExportOptionsForm* f) { f->ButtonEXPORTERClick(); });
    services.saveAnswers.push_back(dir + "/chat.webp");
    QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    ASSERT_EQ(services.saveShown.size(), 1u);
    const std::string filter = services.saveShown.back().filter;
    for (const char* pattern : {"*.bmp", "*.jpg;*.jpeg", "*.pcx", "*.png", "*.tga", "*.tif;*.tiff", "*.ico", "*.webp",
                                "*.avif"})
        EXPECT_NE(filter.find(pattern), std::string::npos) << pattern << " in " << filter;
    ASSERT_TRUE(services.errors.empty()) << services.errors.front();
    const auto webp = test::ReadFile(dir + "/chat.webp");
    // Must hold before the next line reads bytes 8 to 11. A WebP file starts with "RIFF", a
    // four-byte size and then "WEBP".
    ASSERT_GE(webp.size(), 12u);
    EXPECT_EQ(std::string(webp.begin() + 8, webp.begin() + 12), "WEBP");
    EXPECT_TRUE(services.confirmations.empty());  // a still picture: no question about frames

    // No callback is prepared for an options window this time: the unknown extension has to be
    // refused before one opens, or the test would hang.
    services.saveAnswers.push_back(dir + "/chat.xyz");
    QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_NE(services.errors.front().find("Extension inconnue : chat.xyz"), std::string::npos) << services.errors.front();
    EXPECT_FALSE(std::filesystem::exists(dir + "/chat.xyz"));
}

TEST_F(ProgramFormTest, ExportAsOffersEveryFrameOfAnAnimation) {
    test::GifBuilder gif;
    gif.Header(4, 2, {clRed, clLime, clBlue, clWhite}).Loop(0);
    // The first frame fills the 4 × 2 picture with colour 0; the second covers a single pixel with
    // colour 1, so the frames differ in size as well as in content.
    gif.GraphicControl(false, 0, 10, 1).Frame(0, 0, 4, 2).Pixels(2, {0, 0, 0, 0, 0, 0, 0, 0});
    gif.GraphicControl(false, 0, 20, 1).Frame(0, 0, 1, 1).Pixels(2, {1});
    gif.Trailer();
    const std::string file = dir + "/anim.gif";
    test::WriteFile(file, gif.Result());
    Open(file);
    Click(form->Image20);
    test::WhenModalAppears<TExportOptionsForm>([](TExportOptionsForm* f) { f->ButtonEXPORTERClick(); });
    services.saveAnswers.push_back(dir + "/anim.png");
    services.confirmAnswers.push_back(mrYes);
    QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    ASSERT_TRUE(services.errors.empty()) << services.errors.front();
    ASSERT_EQ(services.confirmations.size(), 1u);
    EXPECT_NE(services.confirmations.back().find("toutes les images de l'animation"), std::string::npos);
    const auto png = test::ReadFile(dir + "/anim.png");
    // Built from iterators, so zero bytes in the file do not end the string and the search covers
    // all of it.
    const std::string text(png.begin(), png.end());
    // acTL marks a PNG as animated and fdAT carries the data of later frames; both must be there
    // when all frames were asked for.
    EXPECT_NE(text.find("acTL"), std::string::npos);
    EXPECT_NE(text.find("fdAT"), std::string::npos);

    test::WhenModalAppears<TExportOptionsForm>([](TExportOptionsForm* f) { f->ButtonEXPORTERClick(); });
    services.saveAnswers.push_back(dir + "/still.bmp");
    services.confirmAnswers.push_back(mrYes);
    form->ExporterSousClick();
    // A BMP holds one picture, so the two frames become two files with a number from 001 added to
    // the chosen name.
    EXPECT_TRUE(std::filesystem::exists(dir + "/still-001.bmp"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/still-002.bmp"));

    test::WhenModalAppears<TExportOptionsForm>([](TExportOptionsForm* f) { f->ButtonEXPORTERClick(); });
    services.saveAnswers.push_back(dir + "/one.png");
    services.confirmAnswers.push_back(mrNo);  // only the picture on show
    form->ExporterSousClick();
    const auto oneBytes = test::ReadFile(dir + "/one.png");
    const std::string one(oneBytes.begin(), oneBytes.end());
    // With one picture exported the file is an ordinary PNG without the animation chunk.
    EXPECT_EQ(one.find("acTL"), std::string::npos);
}

TEST(ErrorBox, AppendsAFullStopWhenTheLastCharacterSortsAboveIt) {
    // The last byte is compared with "." (0x2E): "y" and "2" are above it and get a full stop, "!"
    // (0x21) and ")" (0x29) are below and stay as they are. An empty message has no last character
    // and stays empty.
    const std::pair<const char*, const char*> rows[] = {
        {"The bitmap is empty", "The bitmap is empty."},
        {"Fin.", "Fin."},
        {"Attention !", "Attention !"},
        {"(.gif)", "(.gif)"},        // ")" sorts below "."
        {"Taille 42", "Taille 42."},  // digits sort above "."
        {"Image abîmée", "Image abîmée."},
        {"", ""},
    };
    for (const auto& [message, shown] : rows) EXPECT_EQ(ErrorBoxText(message), shown) << message;
}

TEST(ExportNames, FolderAndProposedName) {
    EXPECT_EQ(ExtractFileDir("/home/ana/Photos/chat.gif"), "/home/ana/Photos");
    // In the root folder the slash is kept, otherwise nothing would be left of the path.
    EXPECT_EQ(ExtractFileDir("/chat.gif"), "/");
    EXPECT_EQ(ExtractFileDir(""), "");
    EXPECT_EQ(ChangeFileExt(ExtractFileName("/home/ana/chat.GIF"), ".bmp"), "chat.bmp");
    // Only the part from the last dot is replaced; a name without a dot, as in the next line, gets
    // the extension added.
    EXPECT_EQ(ChangeFileExt("archive.tar.gif", ".png"), "archive.tar.png");
    EXPECT_EQ(ChangeFileExt("sans-extension", ".tif"), "sans-extension.tif");
    EXPECT_EQ(ChangeFileExt("", ".bmp"), ".bmp");
}

}  // namespace
}  // namespace lumivance
