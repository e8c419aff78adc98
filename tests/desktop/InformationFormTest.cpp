// SPDX-License-Identifier: GPL-3.0-or-later
// The information window: the file's name parts, format, date and real
// size beside the processed picture's dimensions, and a vanished file.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QTest>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "ModalHelpers.h"
#include "ScriptedServices.h"
#include "app/Lumivance.h"
#include "app/Programme.h"
#include "controls/ImageHost.h"
#include "convert/ConvertJob.h"
#include "controls/PictureControl.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "support/TestSupport.h"
#include "windows/FileParts.h"
#include "windows/Informations.h"

namespace lumivance {
namespace {

using test::TScriptedServices;

// These tests check the information window and the helpers that feed it. The plain tests call the
// helpers for path parts, format names, file size and file date directly. The fixture tests open a
// picture through the main window, change the file on disk, then either call Fill themselves or
// click so that the main window shows the form. This works because the name, format, date and size
// come from the path and the disk, while the dimensions come from the picture in memory. A missing
// file gives size 0 but throws at the date, which leaves the date label as it was.
std::string Text(const QLabel* label) { return label->text().toStdString(); }

// Sets a file's modification time to noon, local time, of a day.
void SetFileDate(const std::string& path, int year, int month, int day) {
    // Zeroed first, so the minutes and seconds not set below are 0.
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0: 15 December 2011 is stored as 111, 11, 15.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // Noon is far enough from midnight that an hour's clock change cannot move the file to another
    // day.
    t.tm_hour = 12;
    // A negative value makes mktime work out whether summer time applies on that day.
    t.tm_isdst = -1;
    const utimbuf times{std::mktime(&t), std::mktime(&t)};
    // ASSERT_EQ returns from this helper only; the calling test goes on with its next line.
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// French short dates for the duration of a test.
class FrenchLocale {
public:
    // QLocale() copies the current default, and the member is set before the body runs, so the
    // earlier locale is kept, not the French one.
    FrenchLocale() : saved_(QLocale()) { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    // The destructor also runs when an ASSERT leaves the test early, so later tests get their
    // locale back.
    ~FrenchLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

TEST(FileParts, SplitsFolderNameAndExtension) {
    struct Row { const char* file; const char* folder; const char* name; const char* ext; };
    const Row rows[] = {
        {"/home/ana/Images/photo.GIF", "/home/ana/Images", "photo.GIF", ".GIF"},
        {"/photo.gif", "/", "photo.gif", ".gif"},                  // the root keeps its separator
        {"/dossier.v2/sans-extension", "/dossier.v2", "sans-extension", ""},  // a dot in the folder is not one
        {"/archives/photo.tar.gif", "/archives", "photo.tar.gif", ".gif"},
        {"photo.png", "", "photo.png", ".png"},
    };
    for (const Row& r : rows) {
        const TFileParts parts = SplitFileName(r.file);
        EXPECT_EQ(parts.folder, r.folder) << r.file;
        EXPECT_EQ(parts.name, r.name) << r.file;
        EXPECT_EQ(parts.extension, r.ext) << r.file;
    }
    // The folder and the old extension are dropped before the new one is added. With no file at
    // all, only the extension is left.
    EXPECT_EQ(ProposedFileName("/home/ana/chat.GIF", ".ico"), "chat.ico");
    EXPECT_EQ(ProposedFileName("/home/ana/sans-extension", ".ico"), "sans-extension.ico");
    EXPECT_EQ(ProposedFileName("", ".ico"), ".ico");
}

// Upper and lower case lead to the same name, as .gif and .GIF show; the mixed .Gif is refused
// further down.
TEST(FormatNames, EachFormatHasExactlyTwoSpellings) {
    const std::pair<const char*, const char*> rows[] = {
        {".bmp", "Bitmaps"}, {".EMF", "Enhanced Metafiles"}, {".gif", "Compuserve Graphical"},
        {".GIF", "Compuserve Graphical"}, {".JPG", "File Interchange Format"}, {".pcd", "Kodak Photo CD"},
        {".PCX", "Paintbrush"}, {".png", "Portable Network Graphics"}, {".psd", "Adobe Photoshop"},
        {".PSP", "Paintshop"}, {".tga", "Truevision Targa"}, {".TIF", "Tagged Image Files"},
        {".wmf", "Windows Metafiles"},
    };
    for (const auto& [ext, name] : rows) {
        // A null result ends the test here, before the text comparison.
        ASSERT_NE(FormatNameOfExtension(ext), nullptr) << ext;
        EXPECT_STREQ(FormatNameOfExtension(ext), name) << ext;
    }
    // Mixed case, the longer spellings .jpeg and .tiff, a missing dot and an empty string all give
    // null, which lets a caller keep its previous text.
    for (const char* other : {".Gif", ".jpeg", ".tiff", "gif", "", ".ico"})
        EXPECT_EQ(FormatNameOfExtension(other), nullptr) << other;
}

TEST(FileFacts, RealSizeAboveTwoGibibytesAndOldDates) {
    const std::string dir = test::MakeTempDir("facts");
    // A sparse file of 3 GiB: its low 32 bits as a signed number would be negative.
    const std::string big = dir + "/grand.gif";
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The 3 is widened to off_t before the shift, because 3 << 30 does not fit a 32-bit int. The
    // size is 3,221,225,472 bytes, and its low 32 bits read as signed would be -1,073,741,824.
    const off_t size = off_t{3} << 30;
    // ftruncate extends the file without any data being written.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    EXPECT_EQ(FileSizeByName(big), int64_t{3} << 30);
    EXPECT_EQ(FileSizeByName(dir), 0);  // a folder
    // A missing file reports 0 and does not throw, unlike the date below.
    EXPECT_EQ(FileSizeByName(dir + "/absent.gif"), 0);

    // A date before 1980 is shown like any other.
    SetFileDate(big, 1975, 6, 1);
    EXPECT_EQ(FileDateByName(big), QDate(1975, 6, 1));
    // A try block is used because the message is checked as well as the type; ADD_FAILURE covers
    // the case where nothing is thrown.
    try {
        FileDateByName(dir + "/absent.gif");
        ADD_FAILURE() << "a missing file has no date";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), kMsgInvalidDate);
    }
    std::remove(big.c_str());
}

// Each test gets fresh windows, so labels start with their initial texts. The form and info
// pointers are borrowed from windows and are valid only until TearDown.
class InformationFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows = CreateWindows(services, "/opt/lumivance/bin");
        form = windows->ProgramForm.get();
        info = windows->InformationForm.get();
        form->show();
        // setFocus gives a widget the keyboard focus only inside the active window, and the focus
        // tests below depend on that.
        QApplication::setActiveWindow(form);
        dir = test::MakeTempDir("info");
    }
    // The windows go first, while the services they were created with still exist.
    void TearDown() override { windows.reset(); }

    // Writes a bitmap, opens it through the main window and returns its path. It does not check
    // that the picture loaded; a test that depends on it asserts that itself.
    std::string Open(const std::string& name, int w, int h) {
        const std::string path = dir + "/" + name;
        test::MakePhotoBitmap(w, h, 3)->SaveToFile(path);
        // The answer must be queued before the click, because the open dialog asks for it while
        // the click is handled.
        services.openAnswers.push_back(path);
        QTest::mouseClick(form->Image8, Qt::LeftButton);
        return path;
    }

    TScriptedServices services;
    std::unique_ptr<TLumivanceWindows> windows;
    TProgramForm* form = nullptr;
    TInformationForm* info = nullptr;
    std::string dir;
};

TEST_F(InformationFormTest, ShowsTheFileFactsBesideTheProcessedPicture) {
    FrenchLocale french;
    // The facts come from the file's name and the disk, the dimensions from
    // the processed picture: the opened file is renamed to photo.GIF.
    const std::string path = Open("photo.bmp", 64, 48);
    ASSERT_NE(form->Image1.Picture().Graphic(), nullptr);
    const std::string gifName = dir + "/photo.GIF";
    // Only the name changes and the bytes are still a bitmap, so the GIF format expected below can
    // come only from the extension.
    ASSERT_EQ(std::rename(path.c_str(), gifName.c_str()), 0);
    SetFileDate(gifName, 2011, 12, 15);
    // The expected size is read from the file on disk, so it does not depend on how the bitmap is
    // encoded.
    const int64_t size = static_cast<int64_t>(test::ReadFile(gifName).size());

    info->Fill(form->Image1.Picture(), gifName);
    EXPECT_EQ(Text(info->LabelNOM), "photo.GIF");
    EXPECT_EQ(Text(info->LabelREPERTOIRE), dir);
    EXPECT_EQ(Text(info->LabelFORMAT), "Compuserve Graphical");
    EXPECT_EQ(Text(info->LabelDATE), "15/12/2011");
    EXPECT_EQ(Text(info->LabelLARGEUR), "64 pixels");
    EXPECT_EQ(Text(info->LabelHAUTEUR), "48 pixels");
    EXPECT_EQ(Text(info->LabelTAILLE), std::to_string(size) + " octets");

    // photo.Gif matches no row: the previous format name stays.
    const std::string mixed = dir + "/photo.Gif";
    ASSERT_EQ(std::rename(gifName.c_str(), mixed.c_str()), 0);
    // Fill runs again on the same window: the name label is replaced while the format label keeps
    // its text.
    info->Fill(form->Image1.Picture(), mixed);
    EXPECT_EQ(Text(info->LabelNOM), "photo.Gif");
    EXPECT_EQ(Text(info->LabelFORMAT), "Compuserve Graphical");
}

TEST_F(InformationFormTest, FrenchDateWhateverTheLocaleAndTheFirstSecondOfTheEpoch) {
    // The machine's locale is C (as C.UTF-8 gives): the date stays French.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    const std::string path = Open("photo.bmp", 20, 10);
    SetFileDate(path, 2026, 12, 21);
    info->Fill(form->Image1.Picture(), path);
    EXPECT_EQ(Text(info->LabelDATE), "21/12/2026");

    // 1970-01-01 00:00:00 UTC is a date like any other, shown in local time.
    const utimbuf epoch{0, 0};
    ASSERT_EQ(utime(path.c_str(), &epoch), 0);
    // The expected day is computed in local time, because west of Greenwich this instant still
    // falls on 31 December 1969.
    EXPECT_EQ(FileDateByName(path), QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime).date());
    // Registered before the click, because the click does not return until the modal window has
    // closed.
    auto ran = test::WhenModal<TInformationForm>([](TInformationForm*) {});
    QTest::mouseClick(form->Image29, Qt::LeftButton);
    EXPECT_TRUE(*ran) << "the window was not shown";
    // A timestamp of 0 must not be taken for a missing date, which would have put a message in the
    // error list.
    ASSERT_TRUE(services.errors.empty()) << services.errors.front();
    EXPECT_EQ(Text(info->LabelDATE),
              QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime).date().toString("dd/MM/yyyy").toStdString());
    QLocale::setDefault(saved);
}

TEST_F(InformationFormTest, FirstUseKeepsTheInitialTextForAnUnknownExtensionAndValuesEndAt304) {
    const std::string path = Open("photo.bmp", 20, 10);
    const std::string mixed = dir + "/photo.Gif";
    ASSERT_EQ(std::rename(path.c_str(), mixed.c_str()), 0);
    info->Fill(form->Image1.Picture(), mixed);
    // No earlier Fill has set a format in this new window, so the label still has its starting
    // text.
    EXPECT_EQ(Text(info->LabelFORMAT), "Format");
    for (QLabel* value : {info->LabelNOM, info->LabelREPERTOIRE, info->LabelFORMAT, info->LabelDATE,
                          info->LabelLARGEUR, info->LabelHAUTEUR, info->LabelTAILLE}) {
        // QRect::right() is left + width - 1, so 1 is added to get the true edge: a right() of 303
        // means the label ends at 304.
        EXPECT_EQ(value->geometry().right() + 1, 304) << value->objectName().toStdString();
        EXPECT_TRUE(value->alignment() & Qt::AlignRight);
        EXPECT_FALSE(value->wordWrap());
    }
}

TEST_F(InformationFormTest, AFileInTheRootShowsTheRootWithItsSeparator) {
    // The root cannot be written here: fill from a name there that does not
    // exist, which also shows the size 0 and fails on the date.
    auto picture = std::make_unique<TPicture>();
    picture->SetGraphic(test::MakeSolidBitmap(3, 2, clRed).get());
    // Fill throws at the date, yet the other labels checked below are already filled by then.
    EXPECT_THROW(info->Fill(*picture, "/lumivance-absent.bmp"), EConvertError);
    EXPECT_EQ(Text(info->LabelREPERTOIRE), "/");
    EXPECT_EQ(Text(info->LabelNOM), "lumivance-absent.bmp");
    // The format needs no file on disk, only the .bmp in the name.
    EXPECT_EQ(Text(info->LabelFORMAT), "Bitmaps");
    EXPECT_EQ(Text(info->LabelTAILLE), "0 octets");
    EXPECT_EQ(Text(info->LabelLARGEUR), "3 pixels");
    EXPECT_EQ(Text(info->LabelDATE), "Date");  // the date is the step that failed
}

TEST_F(InformationFormTest, APhotoOpensUprightAndShowsItsCameraDateAndLocation) {
    // A PNG stored 30 × 20 with an EXIF block: Make, Model, Orientation 6
    // (a quarter turn), an EXIF IFD with the date taken and a GPS IFD.
    const std::vector<uint8_t> exif = {
        'I', 'I', 42, 0, 8, 0, 0, 0,                                  // header, IFD0 at 8
        4, 0,                                                          // IFD0: 4 entries
        0x0f, 0x01, 2, 0, 4, 0, 0, 0, 'K', 'a', 'm', 0,               // Make "Kam"
        0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,                     // Orientation 6
        0x69, 0x87, 4, 0, 1, 0, 0, 0, 62, 0, 0, 0,                    // EXIF IFD at 62
        0x25, 0x88, 4, 0, 1, 0, 0, 0, 80, 0, 0, 0,                    // GPS IFD at 80
        0, 0, 0, 0,                                                    // no IFD1
        1, 0, 0x03, 0x90, 2, 0, 20, 0, 0, 0, 98, 0, 0, 0, 0, 0, 0, 0,  // EXIF IFD: DateTimeOriginal at 98
        1, 0, 1, 0, 2, 0, 2, 0, 0, 0, 'N', 0, 0, 0, 0, 0, 0, 0,        // GPS IFD: latitude ref "N"
        '2', '0', '2', '6', ':', '0', '5', ':', '0', '4', ' ', '1', '0', ':', '1', '1', ':', '1', '2', 0};
    const std::string path = dir + "/photo.png";
    TExportOptions options;
    TPictureMetadata meta;
    meta.exif = exif;
    options.metadata = std::make_shared<TPictureMetadata>(meta);
    WriteConverted(*test::MakePhotoBitmap(30, 20, 3), TExportKind::PNG, path, options);
    services.openAnswers.push_back(path);
    QTest::mouseClick(form->Image8, Qt::LeftButton);
    auto ran = test::WhenModal<TInformationForm>([&](TInformationForm* w) {
        EXPECT_EQ(Text(w->LabelLARGEUR), "20 pixels");  // shown upright
        EXPECT_EQ(Text(w->LabelHAUTEUR), "30 pixels");
        EXPECT_EQ(Text(w->LabelAPPAREIL), "Kam");
        EXPECT_EQ(Text(w->LabelPRISE), "2026:05:04 10:11:12");
        EXPECT_EQ(Text(w->LabelORIENTATION), "quart de tour à droite");
        EXPECT_EQ(Text(w->LabelPROFIL), "aucun (sRGB)");
        EXPECT_EQ(Text(w->LabelPOSITION), "présente");
        EXPECT_EQ(Text(w->Label15), "Nom");  // the file's lines are still there
        EXPECT_EQ(w->LabelAPPAREIL->textFormat(), Qt::PlainText);  // a camera's fields are not markup
    });
    QTest::mouseClick(form->Image1Host(), Qt::LeftButton);
    EXPECT_TRUE(*ran);
}

TEST_F(InformationFormTest, TheMainWindowShowsItAndParksTheFocusAfter) {
    Open("photo.bmp", 30, 20);
    form->Image8->setFocusPolicy(Qt::StrongFocus);
    form->Image8->setFocus();
    auto ran = test::WhenModal<TInformationForm>([&](TInformationForm* w) {
        EXPECT_EQ(w->windowTitle(), " Informations");
        EXPECT_EQ(w->size(), QSize(313, 452 + 5 * 16));  // five lines for photos
        EXPECT_EQ(Text(w->LabelLARGEUR), "30 pixels");
        ASSERT_NE(w->Image1.Picture().Graphic(), nullptr);
        EXPECT_EQ(w->Image1.Picture().Width(), 30);
    });
    QTest::mouseClick(form->Image1Host(), Qt::LeftButton);  // a click on the left pane informs too
    EXPECT_TRUE(*ran);
    EXPECT_EQ(form->focusWidget(), form->Panel1);
    EXPECT_TRUE(services.errors.empty());
}

TEST_F(InformationFormTest, AVanishedFileGivesTheDateErrorAndTheWindowStaysHidden) {
    const std::string path = Open("photo.bmp", 30, 20);
    // The picture stays loaded in the main window; only the file behind it is gone.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    form->Image8->setFocusPolicy(Qt::StrongFocus);
    form->Image8->setFocus();
    auto shown = test::WhenModal<TInformationForm>([](TInformationForm*) {});
    QTest::mouseClick(form->Image29, Qt::LeftButton);
    // No window came up to run the check, so what is pending is flushed before the flag is read.
    test::FlushPendingChecks();
    EXPECT_FALSE(*shown);
    // The exception from the date step reaches the user as exactly one error message.
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0], "Argument incorrect pour l'encodage de date.");
    // The size was written before the date failed, even though the window never showed.
    EXPECT_EQ(Text(info->LabelTAILLE), "0 octets");
    EXPECT_EQ(form->focusWidget(), form->Image8);  // not parked
}

}  // namespace
}  // namespace lumivance
