// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt desktop services for real: the clipboard as other programs see it,
// dialog placement and the boxes' buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ModalHelpers.h"
#include "codecs/png/pngimage.h"
#include "desktop/PictureFileDialog.h"
#include "desktop/QtDesktopServices.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

// These tests run the Qt desktop services against the live application clipboard and real modal
// windows. Clipboard tests encode a generated picture, pass it through the clipboard or a bare
// QMimeData, and compare the result pixel by pixel. Dialog tests queue a check with WhenShown and
// then make the blocking service call, whose own event loop runs the check. The check copies what
// it needs into locals of the test, because the assertions come after the window has closed. The
// clipboard, the picture limits and the active modal window are shared by the whole process, so
// the order of steps inside a test matters.
QImage Photo(int w, int h) {
    auto bitmap = test::MakePhotoBitmap(w, h, 11);
    return ToQImage(*bitmap);
}

// The buffer writes straight into bytes, which is declared first and so outlives it. The result is
// a complete file in memory, such as another program would offer.
QByteArray Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Only red, green and blue are compared; the alpha of the QImage is ignored. The size test comes
// first, so GetPixel is never asked for a point outside the bitmap.
bool SameImage(const QImage& a, const TBitmap& b) {
    if (a.width() != b.Width() || a.height() != b.Height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb q = a.pixel(x, y);
            if (RGB(qRed(q), qGreen(q), qBlue(q)) != b.GetPixel(x, y)) return false;
        }
    return true;
}

TEST(Clipboard, PastesAPngAnotherProgramPlacedThere) {
    const QImage photo = Photo(37, 21);
    auto* data = new QMimeData;
    data->setData("image/png", Encode(photo, "PNG"));
    // The clipboard takes ownership of data here, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(data);

    TQtDesktopServices services;
    auto pasted = services.ClipboardPicture();
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->PixelFormat(), pf24bit);
    EXPECT_TRUE(SameImage(photo, *pasted));
}

TEST(Clipboard, CopyOffersPngAndBmpWithTheSamePixels) {
    auto picture = test::MakePhotoBitmap(29, 13, 5);
    TQtDesktopServices services;
    services.SetClipboardPicture(picture.get());
    // The clipboard owns this object and may destroy it when its contents change. Both formats are
    // therefore read before the null copy at the end of the test.
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(offered, nullptr);
    ASSERT_TRUE(offered->hasFormat("image/png"));
    QImage png;
    ASSERT_TRUE(png.loadFromData(offered->data("image/png"), "PNG"));
    EXPECT_TRUE(SameImage(png, *picture));
    QImage bmp;
    ASSERT_TRUE(bmp.loadFromData(offered->data("image/bmp"), "BMP"));  // another program's BMP reader
    EXPECT_TRUE(SameImage(bmp, *picture));

    // And back: our own paste reads our own copy losslessly.
    auto again = services.ClipboardPicture();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(test::SamePixels(*again, *picture));

    services.SetClipboardPicture(nullptr);  // copy without a picture empties the clipboard
    EXPECT_EQ(services.ClipboardPicture(), nullptr);
}

TEST(Clipboard, PasteGoesThroughTheResourceLimitAndFlattensAlpha) {
    QImage translucent(4, 3, QImage::Format_ARGB32);
    // The hidden colour is red on purpose: if flattening merely dropped the alpha, pixel (0, 0)
    // would come out red instead of white.
    translucent.fill(QColor(255, 0, 0, 0));  // fully transparent red
    translucent.setPixelColor(1, 1, QColor(0, 0, 255, 255));
    QMimeData data;
    data.setData("image/png", Encode(translucent, "PNG"));
    auto flat = PictureFromMimeData(data);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->GetPixel(0, 0), clWhite);
    EXPECT_EQ(flat->GetPixel(1, 1), clBlue);

    QMimeData big;
    big.setData("image/png", Encode(Photo(10, 10), "PNG"));
    // The limits are global, so they are saved here and put back after the check. EXPECT_THROW
    // lets the test go on after a mismatch, so the restore still runs and later tests keep the
    // normal limits.
    const TPictureLimits saved = PictureLimits();
    SetPictureLimits(TPictureLimits{100, 50});  // 100 pixels are too many now
    EXPECT_THROW(PictureFromMimeData(big), EPictureTooLarge);
    SetPictureLimits(saved);

    // Missing image data and undecodable image data both give a null picture, while a picture over
    // the limit throws. Callers have to handle the two outcomes separately.
    QMimeData text;
    text.setText("pas une image");
    EXPECT_EQ(PictureFromMimeData(text), nullptr);
    QMimeData broken;
    broken.setData("image/png", QByteArray("\x89PNG garbage", 12));
    EXPECT_EQ(PictureFromMimeData(broken), nullptr);
}

// A pasted picture with alpha flattens to the pixels the PNG reader gives
// for the same file, whether the image comes straight or premultiplied.
TEST(Clipboard, PastedAlphaMatchesThePngReader) {
    // Each column takes one alpha and each row one colour. The alphas cover both ends and the
    // middle of the range, where two ways of rounding the blend would be most likely to differ by
    // one.
    const int alphas[] = {0, 1, 64, 127, 128, 200, 254, 255};
    const QColor colours[] = {QColor(255, 0, 0), QColor(10, 128, 250), QColor(77, 33, 190), QColor(255, 255, 255)};
    QImage straight(8, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            QColor c = colours[y];
            c.setAlpha(alphas[x]);
            straight.setPixelColor(x, y, c);
        }
    const QByteArray file = Encode(straight, "PNG");
    // The reference result comes from decoding the same bytes with TPNGObject and assigning it to
    // a bitmap, so the clipboard path is held to that reader's rounding and not to a formula
    // repeated here.
    TMemoryStream stream(std::vector<uint8_t>(file.begin(), file.end()));
    TPNGObject png;
    png.LoadFromStream(stream);
    TBitmap read;
    read.Assign(&png);

    QMimeData data;
    data.setData("image/png", file);
    auto pasted = PictureFromMimeData(data);
    ASSERT_NE(pasted, nullptr);
    EXPECT_TRUE(test::SamePixels(*pasted, read));

    // Premultiplied: c·a/255 is what the image holds; white shows through as c + 255 − a.
    QImage premultiplied(1, 1, QImage::Format_ARGB32_Premultiplied);
    // In this format setPixel stores the value as given, whereas setPixelColor would multiply by
    // alpha first. With alpha 128 white adds 127 to each channel: 100 gives 227, 20 gives 147 and
    // 0 gives 127.
    premultiplied.setPixel(0, 0, qRgba(100, 20, 0, 128));
    EXPECT_EQ(FromQImage(premultiplied)->GetPixel(0, 0), RGB(227, 147, 127));
}

// Runs `check` on the modal window as soon as it shows, then closes it with `close`.
template <class W>
void WhenShown(const std::function<void(W*)>& check) {
    // The zero timer fires only once an event loop runs, which is the one inside the modal call,
    // so WhenShown must come before that call. The function object is copied into the timer, but
    // the locals it refers to must live until it has run. The check has to close the window
    // itself, or the modal call does not return.
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* w = qobject_cast<W*>(modal);
        ASSERT_NE(w, nullptr);
        check(w);
    });
}

TEST(Dialogs, OpenDialogSitsAtTheMainWindowOffsetWithItsFilter) {
    QWidget main;
    main.setGeometry(130, 90, 770, 568);
    main.show();
    TQtDesktopServices services;
    services.SetMainWindow(&main);
    const std::string folder = test::MakeTempDir("dialog");
    auto picture = test::MakeSolidBitmap(8, 8, clRed);
    picture->SaveToFile(folder + "/chat.bmp");

    TFileDialogSettings settings;
    // The leading space and the pattern repeated after the bar are deliberate input: the name
    // filter read back below has neither.
    settings.filter = " Images Compuserve Graphical (*.GIF)|*.gif";
    settings.defaultExt = ".gif";
    settings.initialDir = folder;
    // The origin is the corner of the frame, not of the client area, so the expected offset of
    // (51, 40) holds whatever the thickness of the window's decorations.
    QPoint at, origin = main.frameGeometry().topLeft();
    QStringList filters;
    QString suffix;
    WhenShown<TPictureFileDialog>([&](TPictureFileDialog* d) {
        at = d->frameGeometry().topLeft();
        filters = d->nameFilters();
        suffix = d->defaultSuffix();
        d->reject();
    });
    // Rejecting the dialog must give no value at all, not an empty file name.
    EXPECT_EQ(services.OpenPictureDialog(settings), std::nullopt);
    EXPECT_EQ(at, origin + QPoint(51, 40));
    ASSERT_EQ(filters.size(), 2);  // the window's own entry first, then every readable kind
    EXPECT_EQ(filters.at(0), "Images Compuserve Graphical (*.GIF)");  // the pattern shown once
    EXPECT_EQ(suffix, "gif");

    // After the main window moved, the next dialog follows it; reopened
    // with the last file selected, the preview shows that file without a
    // click, and the dialog returns the confirmed name.
    main.move(300, 200);
    origin = main.frameGeometry().topLeft();
    bool previewed = false;
    settings.fileName = folder + "/chat.bmp";
    WhenShown<TPictureFileDialog>([&](TPictureFileDialog* d) {
        at = d->frameGeometry().topLeft();
        // The check holds the dialog open until the preview has its picture. Accepting at once
        // could close it before the preview was filled.
        previewed = test::WaitUntil([d] { return d->Preview()->HasPicture(); });
        // QFileDialog declares accept as protected, so it is called by name through the
        // meta-object. The direct connection runs it before the check returns.
        QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
    });
    const auto chosen = services.OpenPictureDialog(settings);
    EXPECT_EQ(at, origin + QPoint(51, 40));
    EXPECT_TRUE(previewed);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, folder + "/chat.bmp");
}

TEST(Dialogs, ConfirmationBoxDefaultsToOuiAndEscapesToNon) {
    QWidget main;
    main.setGeometry(100, 100, 770, 568);
    main.show();
    TQtDesktopServices services;
    services.SetMainWindow(&main);
    struct Row { int key; TModalResult want; };
    // Each key needs a box of its own, since the key press closes it. Return goes to the default
    // button and Escape to the refusal.
    for (const Row r : {Row{Qt::Key_Return, mrYes}, Row{Qt::Key_Escape, mrNo}}) {
        QString title, yes;
        QMessageBox::Icon icon{};
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            icon = box->icon();
            // Without a default button the text stays empty, so the comparison below fails cleanly
            // instead of dereferencing null.
            yes = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
            QTest::keyClick(box, Qt::Key(r.key));
        });
        EXPECT_EQ(services.ShowConfirmation("Voulez-vous vraiment quitter le programme ?           "), r.want);
        EXPECT_EQ(title, "Confirmation");
        EXPECT_EQ(icon, QMessageBox::Question);
        EXPECT_EQ(yes, "&Oui");
    }
    QString caption, text;
    QMessageBox::Icon icon{};
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->accept();
    });
    services.ShowError("Invalid GIF signature.");
    EXPECT_EQ(caption, "LUMIVANCE 1.2");
    EXPECT_EQ(text, "Invalid GIF signature.");
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST(Dialogs, WindowsFolderMapsToTheHomeFolder) {
    EXPECT_EQ(MapWindowsFolder("C:\\"), "/");
    EXPECT_EQ(MapWindowsFolder("/tmp"), "/tmp");
    // The exact target depends on the machine, so only an absolute path is required here.
    const std::string mapped = MapWindowsFolder("C:\\Lumivance");
    EXPECT_FALSE(mapped.empty());
    EXPECT_EQ(mapped.front(), '/');
}

}  // namespace
}  // namespace lumivance
