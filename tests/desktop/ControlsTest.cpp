// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt canvas against the software canvas, the host widget, the labelled
// slider, the link label, the help viewer and the main-thread pump.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QTextBrowser>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "controls/AsUrlLabel.h"
#include "desktop/PictureFileDialog.h"
#include "support/GifBuilder.h"
#include "controls/ExTrackBar.h"
#include "controls/ImageHost.h"
#include "desktop/HelpViewer.h"
#include "desktop/LatestJob.h"
#include "desktop/MainThreadPump.h"
#include "desktop/QtCanvas.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageAdapter.h"
#include "runtime/Synchronize.h"
#include "ModalHelpers.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

// Tests the desktop controls on real Qt widgets, with events sent by hand and results read from
// grabbed images or from the controls' own state. Canvas tests pass one drawing function to
// ExpectSameDrawing, which runs it on the software canvas and on the Qt canvas and compares the
// pixels. The pump and preview tests need the Qt event loop to run, because work queued by another
// thread is carried out there. The LatestJob test counts job starts and deliveries to see which
// requests are replaced, cancelled or dropped.
constexpr TColor kBackground = RGB(1, 2, 3);

// Runs the same drawing on a software canvas and on a Qt canvas over a
// QImage, both starting from the same background, and compares every pixel.
void ExpectSameDrawing(const std::function<void(TCanvas&)>& draw, int w = 40, int h = 30) {
    auto soft = test::MakeSolidBitmap(w, h, kBackground);
    TBitmapCanvas softCanvas(*soft);
    draw(softCanvas);

    QImage image(w, h, QImage::Format_RGB32);
    // Must be the same colour as kBackground, or pixels that the drawing leaves alone would count
    // as differences.
    image.fill(QColor(1, 2, 3));
    {
        // The inner block ends the painter before the image is read. The canvas is declared after
        // the painter it draws with, so it goes first.
        QPainter painter(&image);
        TQtCanvas canvas(painter, TRect{0, 0, w, h});
        draw(canvas);
    }
    int differences = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb q = image.pixel(x, y);
            const TColor s = soft->GetPixel(x, y);
            // The increment runs for each differing pixel, since it stands behind the colour test,
            // but only the first three are printed. The total is checked after the loops.
            if (RGB(qRed(q), qGreen(q), qBlue(q)) != s && differences++ < 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): have " << std::hex << RGB(qRed(q), qGreen(q), qBlue(q))
                              << ", want " << s;
        }
    EXPECT_EQ(differences, 0);
}

// Cells with an odd x + y get one fixed colour, which the transparency test uses as its
// transparent colour. The other cells have blue 90, so they can never equal it, and their red and
// green tell source columns and rows apart.
TColor Checker(int x, int y) { return ((x + y) % 2) ? RGB(250, 10, 10) : RGB(x * 20, y * 30, 90); }

TEST(QtCanvas, StretchesLikeTheSoftwareCanvas) {
    auto src = test::MakeBitmap(7, 5, Checker);
    const TRect whole{0, 0, 7, 5};
    struct Row { const char* what; TRect dest; TRect srcRect; };
    // Rectangles are left, top, right, bottom. The first row stretches 7 × 5 to 35 × 25, an even
    // factor of 5, while the second shrinks it to 3 × 2 and so has to drop source pixels.
    const Row rows[] = {
        {"enlarged", {3, 2, 38, 27}, whole},
        {"reduced", {0, 0, 3, 2}, whole},
        {"natural size", {10, 10, 17, 15}, whole},
        {"part of the source", {0, 0, 40, 30}, {2, 1, 5, 4}},
        {"partly outside", {-10, -5, 20, 12}, whole},
        {"source rectangle beyond the picture", {0, 0, 20, 20}, {0, 0, 10, 10}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ExpectSameDrawing([&](TCanvas& c) { c.StretchBitmap(r.dest, *src, r.srcRect); });
    }
    // A palette bitmap is decoded row by row on both canvases.
    auto indexed = test::MakeBitmap(6, 6, Checker);
    // Both canvases draw from this same converted bitmap, so a colour changed by the palette
    // conversion cannot cause a difference between them.
    indexed->SetPixelFormat(pf8bit);
    ExpectSameDrawing([&](TCanvas& c) { c.StretchBitmap({1, 1, 35, 29}, *indexed, {0, 0, 6, 6}); });
}

TEST(QtCanvas, TransparentMaskedFillsAndClipping) {
    auto src = test::MakeBitmap(7, 5, Checker);
    // The mask splits the picture at column 3, black to the left and white to the right, so both
    // mask values take part in the copy.
    auto mask = test::MakeBitmap(7, 5, [](int x, int) { return x < 3 ? clBlack : clWhite; });
    ExpectSameDrawing([&](TCanvas& c) { c.StretchBitmapTransparent({0, 0, 35, 25}, *src, {0, 0, 7, 5}, RGB(250, 10, 10)); });
    ExpectSameDrawing([&](TCanvas& c) { c.MaskedCopy({2, 2, 30, 22}, *src, *mask, {0, 0, 7, 5}); });
    ExpectSameDrawing([&](TCanvas& c) {
        // The fill and the stretch both ask for the whole 40 × 30 area, so only the clip rectangle
        // limits them. After the reset, the frame near the edges shows whether clipping has really
        // ended.
        c.SetClipRect({5, 4, 20, 18});
        c.Brush.Color = clLime;
        c.FillRect({0, 0, 40, 30});
        c.StretchBitmap({0, 0, 40, 30}, *src, {0, 0, 7, 5});
        c.ResetClipRect();
        c.Brush.Color = clBlue;
        c.FrameRect({1, 1, 39, 29});
        c.Pen.Color = clRed;
        c.Pen.Width = 2;
        c.Brush.Color = clWhite;
        c.Rectangle({22, 3, 36, 12});
        c.Brush.Style = TBrushStyle::bsClear;
        c.FillRect({0, 0, 40, 30});  // a clear brush paints nothing
    });
}

TEST(ImageHost, PaintsItsModelAndForwardsTheMouse) {
    QWidget parent;
    parent.resize(100, 100);
    TImageAdapter model;
    model.SetBounds(10, 20, 40, 30);
    auto picture = test::MakeSolidBitmap(8, 6, clBlue);
    model.Picture().SetGraphic(picture.get());
    // The host is on the stack and declared after its parent and its model, so it is destroyed
    // first. It then leaves the parent's child list before the parent would try to delete it, and
    // never outlives the model.
    TImageHost host(model, &parent);
    EXPECT_EQ(host.geometry(), QRect(10, 20, 40, 30));
    int clicks = 0, exits = 0;
    model.OnClick = [&](TObject*) { ++clicks; };
    model.OnMouseExit = [&](TObject*) { ++exits; };
    parent.show();

    // grab() paints the widget straight into an image. The probe below lies one pixel inside the
    // destination rectangle, clear of its edge.
    const QImage shot = host.grab().toImage();
    const TRect dest = model.DestRect();
    EXPECT_EQ(shot.pixelColor(dest.Left + 1, dest.Top + 1), QColor(Qt::blue));

    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(&host, Qt::RightButton, {}, QPoint(5, 5));  // only the left button clicks
    EXPECT_EQ(clicks, 1);
    QEvent leave(QEvent::Leave);
    // sendEvent delivers the event before it returns, so the count can be checked at once without
    // running the event loop.
    QApplication::sendEvent(&host, &leave);
    EXPECT_EQ(exits, 1);

    model.SetBounds(0, 0, 60, 60);  // the host follows the model's bounds
    EXPECT_EQ(host.geometry(), QRect(0, 0, 60, 60));
}

// Builds the slider with a tick every 51 and a label every 255 over -255 to 255, which gives the
// labels -255, 0 and 255. The parent owns it. The font is set in pixels so that its size does not
// depend on the screen resolution.
TExTrackBar* MainWindowSlider(QWidget* parent) {
    auto* t = new TExTrackBar(parent);
    t->setGeometry(16, 22, 241, 41);
    t->setRange(-255, 255);
    t->setTickInterval(51);
    t->SetLabelsInterval(255);
    QFont f("MS Sans Serif");
    f.setPixelSize(11);
    t->setFont(f);
    return t;
}

TEST(ExTrackBar, MainWindowSliderLabelsTheEndsAndHidesZero) {
    QWidget parent;
    parent.resize(300, 80);
    TExTrackBar* t = MainWindowSlider(&parent);
    parent.show();
    const auto labels = t->PlacedLabels();
    ASSERT_EQ(labels.size(), 3u);
    const int zeroWidth = t->fontMetrics().horizontalAdvance("0");
    EXPECT_EQ(labels[0].text, "0");
    // A tick that does not exist has position -1, and the label is centred on that. This puts the
    // zero at the left edge of the widget instead of in the middle of the scale.
    EXPECT_EQ(labels[0].at.X, -1 - zeroWidth / 2);  // tick index 254 does not exist
    EXPECT_EQ(labels[1].text, "-255");
    EXPECT_EQ(labels[2].text, "255");
    EXPECT_GE(labels[1].at.X, 1);
    EXPECT_LT(labels[2].at.X + t->fontMetrics().horizontalAdvance("255"), t->width());
    EXPECT_EQ(labels[1].at.Y, 30);
    EXPECT_EQ(t->TickPosition(0), t->ValuePosition(-204));  // interior ticks every 51
    EXPECT_EQ(t->TickPosition(8), t->ValuePosition(204));
    // The interior ticks run from -204 to 204 in steps of 51, which makes nine, with indices 0 to
    // 8. Index 9 is the first one past the end.
    EXPECT_EQ(t->TickPosition(9), -1);

    // The labels are painted: dark text pixels under the left end.
    const QImage shot = t->grab().toImage();
    // Counts dark pixels from the label's top, y = 30, to the bottom of the widget, in a strip 20
    // pixels wide. A count above 5 is enough to show text without depending on how the font is
    // drawn.
    int dark = 0;
    for (int y = 30; y < t->height(); ++y)
        for (int x = labels[1].at.X; x < labels[1].at.X + 20; ++x)
            if (qGray(shot.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 5);

    // A manual tick style switches the labels off at the next paint.
    t->SetTickStyle(TTickStyle::tsManual);
    // grab() paints at once, so the style change takes effect here without waiting for the event
    // loop.
    t->grab();
    EXPECT_FALSE(t->Labels());
}

TEST(AsUrlLabel, HoverLookAndClickOpenTheAddress) {
    QWidget parent;
    TAsUrlLabel label(&parent);
    label.setGeometry(0, 0, 227, 22);
    label.SetNormalLook(QFont("Arial"), QColor(255, 255, 232));
    label.SetHoverLook(QFont("Arial"), QColor(255, 255, 128));
    label.SetCaption("ecrire@example.org");
    label.SetHoverCaption("Écrire à ecrire@example.org");
    label.SetUrl("mailto:ecrire@example.org");
    std::vector<std::string> opened;
    // Replaces the opening action with one that records the address, so the click starts no other
    // program.
    label.OpenUrl = [&](const std::string& url) { opened.push_back(url); };
    parent.show();

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.text(), QString::fromUtf8("Écrire à ecrire@example.org"));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 255, 128));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.text(), "ecrire@example.org");
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 255, 232));
    // The click comes after the leave event, so the address must open without the hover look. It
    // must be the URL that was set, not either caption.
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:ecrire@example.org"});
}

TEST(HelpViewer, ShowsTheIndexAndNumberedTopics) {
    THelpViewer viewer;
    EXPECT_TRUE(THelpViewer::KnowsHelpFile("Lumivance.chm"));
    // A full path is accepted as well as the bare file name.
    EXPECT_TRUE(THelpViewer::KnowsHelpFile("/usr/bin/Lumivance.chm"));
    EXPECT_FALSE(THelpViewer::KnowsHelpFile("Autre.chm"));
    viewer.ShowIndex();
    EXPECT_EQ(viewer.CurrentPage(), "index.html");
    auto* browser = viewer.findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    // Either heading is accepted as proof that the index page was really loaded into the browser.
    EXPECT_TRUE(browser->toPlainText().contains(QString::fromUtf8("Sommaire")) ||
                browser->toPlainText().contains(QString::fromUtf8("Rubriques")));
    EXPECT_TRUE(viewer.ShowTopic(4));
    EXPECT_EQ(viewer.CurrentPage(), "exporter.html");
    EXPECT_TRUE(browser->toPlainText().contains("chat.bmp"));
    // An unknown topic number is reported through the return value.
    EXPECT_FALSE(viewer.ShowTopic(999));
    viewer.close();
}

TEST(MainThreadPump, ServesPainterRequestsFromTheEventLoop) {
    // Declared before the pump, which refers to it, so the queue is destroyed last.
    TSynchronizeQueue queue;
    TMainThreadPump pump(queue);
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    std::thread painter([&] {
        queue.RunOnMain([&] { ranOn = std::this_thread::get_id(); });
        // Set only after RunOnMain has returned. The main thread waits on this flag and not on
        // ranOn, which is a plain variable and may only be read after the join.
        done = true;
    });
    // Only the Qt event loop runs here: the pump must serve the queue.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000)) << "the pump served nothing";
    painter.join();
    EXPECT_TRUE(done);
    // The request has to run on the thread that runs the event loop, not on the painter thread
    // that made it.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_GE(pump.Served(), 1);
}

TEST(PicturePreview, PlaysAnAnimatedGifThroughThePump) {
    TMainThreadPump pump(MainQueue());
    // Two 8 × 8 frames, red then blue, 5 centiseconds each, looping.
    const std::vector<uint8_t> red(64, 0), blue(64, 1);
    // Palette index 0 is red and 1 is blue, so the two pixel arrays give one solid frame each. The
    // delay of 5 centiseconds makes a full cycle of 100 ms.
    const auto gif = test::GifBuilder()
                         .Header(8, 8, {clRed, clBlue})
                         .Loop(0)
                         .GraphicControl(false, 0, 5)
                         .Frame(0, 0, 8, 8)
                         .Pixels(2, red)
                         .GraphicControl(false, 0, 5)
                         .Frame(0, 0, 8, 8)
                         .Pixels(2, blue)
                         .Trailer()
                         .Result();
    const std::string path = test::MakeTempDir("preview") + "/anim.gif";
    test::WriteFile(path, gif);
    TPicturePreview preview;
    preview.show();
    preview.ShowFile(QString::fromStdString(path));
    // Loading does not finish within ShowFile, so the test waits before it asks for the picture.
    ASSERT_TRUE(test::WaitUntil([&] { return !preview.Loading(); }));
    ASSERT_TRUE(preview.HasPicture()) << preview.Message().toStdString();
    // The first paint of the preview starts the painter.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.Animating(); }, 10000)) << "no painter started";
    // The loop shows red and blue in turn: each colour comes back while it plays.
    const QPoint centre(preview.width() / 2, preview.height() / 2);
    // Each colour gets its own wait of up to 10 seconds, many cycles long. The wait ends at the
    // first grab whose centre pixel has that colour, so the order of the frames does not matter.
    std::set<QRgb> seen;
    for (const QRgb colour : {qRgb(255, 0, 0), qRgb(0, 0, 255)})
        if (QTest::qWaitFor([&] { return preview.grab().toImage().pixel(centre) == colour; }, 10000))
            seen.insert(colour);
    EXPECT_TRUE(seen.count(qRgb(255, 0, 0)) == 1 && seen.count(qRgb(0, 0, 255)) == 1)
        << "the preview showed " << seen.size() << " colours";
    preview.ShowFile(QString());  // stops the painter before the frame goes
    EXPECT_FALSE(preview.HasPicture());
}

}  // namespace
}  // namespace lumivance

namespace lumivance {
namespace {

TEST(LatestJob, OnlyTheLatestRequestIsDeliveredAndNothingOutlivesItsOwner) {
    // The receiver, the list and the counters stand outside the block that holds the job. A job
    // still running when its owner goes uses the counters by reference, so they must live longer
    // than the owner.
    QObject receiver;
    std::vector<int> delivered;
    std::atomic<int> started{0}, ran{0};
    // Waits (a bounded time) until n jobs have started on the worker.
    auto startedAtLeast = [&](int n) {
        // At most 500 waits of 2 ms, about a second, so a job that never starts fails the test
        // instead of hanging it.
        for (int i = 0; i < 500 && started.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return started.load() >= n;
    };
    {
        TLatestJob job(&receiver);
        auto slow = [&](int value) {
            // value is captured by copy because it is a parameter of slow, which has returned by
            // the time the job runs.
            return [&, value](const TJobToken&) {
                ++started;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ++ran;
                return value;
            };
        };
        auto keep = [&](int& value) { delivered.push_back(value); };
        job.Start<int>(slow(1), keep);
        ASSERT_TRUE(startedAtLeast(1));  // running when the next ones come
        job.Start<int>(slow(2), keep);   // replaced before it starts
        job.Start<int>(slow(3), keep);
        ASSERT_TRUE(test::WaitUntil([&] { return !job.Busy(); }));
        // The job may stop being busy before its result has been delivered, so the delivery gets a
        // wait of its own.
        test::WaitUntil([&] { return !delivered.empty(); }, 1000);
        EXPECT_EQ(delivered, std::vector<int>{3});
        EXPECT_EQ(ran.load(), 2);  // the first ran to its end, the second never started

        // Cancelled while running: no delivery.
        job.Start<int>(slow(4), keep);
        // Jobs 1 and 3 have started so far, so a count of 3 means that job 4 is running when it is
        // cancelled.
        ASSERT_TRUE(startedAtLeast(3));
        job.Cancel();
        ASSERT_TRUE(test::WaitUntil([&] { return !job.Busy(); }));
        // Gives a result that is already queued the chance to arrive. Without this, the unchanged
        // list would prove nothing.
        QCoreApplication::processEvents();
        EXPECT_EQ(delivered, std::vector<int>{3});

        // The owner goes while a job runs: it is not waited for and delivers nothing.
        job.Start<int>(slow(5), keep);
        // Makes sure that job 5 is running when the block ends and destroys its owner.
        ASSERT_TRUE(startedAtLeast(4));
    }
    // Longer than the 100 ms a job sleeps, so job 5 can finish while the counters it refers to
    // still exist. A late delivery would then show up in processEvents.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, std::vector<int>{3});
}

}  // namespace
}  // namespace lumivance
