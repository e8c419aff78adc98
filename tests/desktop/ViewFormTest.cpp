// SPDX-License-Identifier: GPL-3.0-or-later
// The zoom window at full screen with its centred pane, and the centring
// component on its own.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include "ModalHelpers.h"
#include "ScriptedServices.h"
#include "app/Lumivance.h"
#include "app/Programme.h"
#include "controls/ImageHost.h"
#include "controls/PictureControl.h"
#include "imaging/Bitmap.h"
#include "support/TestSupport.h"
#include "windows/SsCentre.h"
#include "windows/Zooms.h"

namespace lumivance {
namespace {

using test::TScriptedServices;

// These tests drive the zoom window through the main window's own buttons, with scripted services
// supplying the file name and the screen size. The fixture sets the screen size, creates the
// windows and borrows pointers to two of them; Open then loads a generated bitmap, and a click on
// Image28 shows the modal window. Checks on that window are queued before the click, because the
// click returns only after the window closes. The SsCentre tests use plain widgets and call the
// centring component directly.
class ViewFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The size must be set before CreateWindows, because the hidden zoom window already takes
        // its geometry from it at creation.
        services.screenSize = TPoint{1920, 1080};
        windows = CreateWindows(services, "/opt/lumivance/bin");
        form = windows->ProgramForm.get();
        view = windows->ViewForm.get();
        form->show();
        dir = test::MakeTempDir("zoom");
    }
    void TearDown() override { windows.reset(); }

    void Open(int w, int h) {
        const std::string path = dir + "/image.bmp";
        test::MakePhotoBitmap(w, h, 1)->SaveToFile(path);
        // The answer is queued before the click, since an empty queue would cancel the dialog and
        // leave no picture loaded.
        services.openAnswers.push_back(path);
        QTest::mouseClick(form->Image8, Qt::LeftButton);
        ASSERT_NE(form->Image1.Picture().Graphic(), nullptr);
    }

    TScriptedServices services;
    std::unique_ptr<TLumivanceWindows> windows;
    TProgramForm* form = nullptr;
    TViewForm* view = nullptr;
    std::string dir;
};

TEST_F(ViewFormTest, CoversTheScreenWithThePaneTenPixelsIn) {
    // Already at start, while hidden, the centring has run the activation.
    EXPECT_EQ(view->geometry(), QRect(0, 0, 1920, 1080));
    // Ten pixels on each side leave 1920 - 20 = 1900 by 1080 - 20 = 1060.
    EXPECT_EQ(view->Image1Host()->geometry(), QRect(10, 10, 1900, 1060));

    Open(100, 50);
    auto ran = test::WhenModal<TViewForm>([&](TViewForm* w) {
        EXPECT_EQ(w->geometry(), QRect(0, 0, 1920, 1080));
        EXPECT_EQ(w->Image1Host()->geometry(), QRect(10, 10, 1900, 1060));
        // TRect holds edges where QRect holds a size, so the same pane ends at 10 + 1900 = 1910
        // and 10 + 1060 = 1070. The picture's rectangle below is relative to the pane: (1900 -
        // 100) / 2 = 900 and (1060 - 50) / 2 = 505.
        EXPECT_EQ(w->Image1.BoundsRect(), (TRect{10, 10, 1910, 1070}));
        EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        // A small picture at its own size in the middle.
        EXPECT_EQ(w->Image1.DestRect(), (TRect{900, 505, 1000, 555}));
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3), w->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(w->Image1Host(), &event);
        EXPECT_FALSE(w->isVisible());
    });
    QTest::mouseClick(form->Image28, Qt::LeftButton);
    // Without this, a check that never ran would pass unnoticed, as its expectations would simply
    // be skipped.
    EXPECT_TRUE(*ran);

    // A larger picture is reduced to fit with its proportions; the close key closes.
    Open(3800, 1060);
    ran = test::WhenModal<TViewForm>([&](TViewForm* w) {
        // The width decides the scale: 1900 / 3800 is one half, giving 1900 by 530, and (1060 -
        // 530) / 2 = 265 is left above and below.
        EXPECT_EQ(w->Image1.DestRect(), (TRect{0, 265, 1900, 795}));
        QTest::keyClick(w, Qt::Key_Escape);
        EXPECT_FALSE(w->isVisible());
    });
    QTest::mouseClick(form->Image28, Qt::LeftButton);
    EXPECT_TRUE(*ran);
}

TEST_F(ViewFormTest, FollowsANewScreenSizeAtTheNextShowing) {
    Open(10, 10);
    services.screenSize = TPoint{1280, 720};
    auto ran = test::WhenModal<TViewForm>([&](TViewForm* w) {
        EXPECT_EQ(w->geometry(), QRect(0, 0, 1280, 720));
        EXPECT_EQ(w->Image1Host()->geometry(), QRect(10, 10, 1260, 700));
    });
    QTest::mouseClick(form->Image28, Qt::LeftButton);
    EXPECT_TRUE(*ran);
}

TEST(SsCentre, ACentredChildLargerThanItsAreaGetsANegativeOffset) {
    QWidget parent;
    parent.resize(100, 100);
    // The child is on the heap so that the test can delete it while its parent and the centring
    // component are still alive.
    auto* child = new QWidget(&parent);
    child->resize(150, 121);
    TssCentreControl centre(&parent);
    EXPECT_EQ(centre.Control(), &parent);  // the owner control, until told otherwise
    int raised = 0;
    centre.OnCentre = [&](QObject* sender) {
        EXPECT_EQ(sender, &centre);
        ++raised;
    };
    centre.SetControl(child);
    EXPECT_EQ(raised, 0);  // nothing while loading
    centre.Loaded();
    EXPECT_EQ(child->pos(), QPoint(-25, -10));  // -10.5 truncates toward zero
    EXPECT_EQ(raised, 1);
    child->resize(50, 20);
    centre.CentreNow();
    EXPECT_EQ(child->pos(), QPoint(25, 40));
    EXPECT_EQ(raised, 2);

    delete child;  // a removed control is forgotten
    EXPECT_EQ(centre.Control(), nullptr);
    // With no control left, centring does nothing and does not raise the event.
    centre.CentreNow();
    EXPECT_EQ(raised, 2);
}

TEST(SsCentre, WindowsAreCentredOverTheirOwnerOrTheScreenAndKeptOnIt) {
    QWidget main;
    main.setGeometry(20, 30, 800, 600);
    QWidget owned(&main, Qt::Window);
    owned.resize(200, 100);
    QWidget alone;
    alone.resize(300, 200);

    TssCentreControl centre(nullptr);
    // A fixed screen size keeps the expected positions independent of the machine's real screen.
    centre.ScreenMetrics = [] { return TPoint{1000, 700}; };
    centre.Loaded();
    EXPECT_EQ(centre.FindCentreParent(&owned), &main);
    EXPECT_EQ(centre.FindCentreParent(&alone), nullptr);  // no main window
    centre.SetControl(&owned);
    // Qt sets this attribute on a window with an explicit position, so that the window system does
    // not choose another place for it.
    EXPECT_TRUE(owned.testAttribute(Qt::WA_Moved));
    // Half of the spare room is added to the owner's corner: (800 - 200) / 2 = 300 and (600 - 100)
    // / 2 = 250.
    EXPECT_EQ(owned.pos(), QPoint(20 + 300, 30 + 250));

    centre.SetControl(&alone);
    EXPECT_EQ(alone.pos(), QPoint(350, 250));  // on the screen
    centre.MainWindow = &main;
    EXPECT_EQ(centre.FindCentreParent(&alone), &main);
    EXPECT_EQ(centre.FindCentreParent(&main), nullptr);  // not within itself
    centre.CentreNow();
    EXPECT_EQ(alone.pos(), QPoint(20 + 250, 30 + 200));

    // Kept on the screen: a window larger than the screen lands at (0, 0).
    main.setGeometry(700, 500, 800, 600);
    centre.CentreNow();
    // Plain centring would give (950, 700). The position is pulled back to 1000 - 300 = 700 and
    // 700 - 200 = 500.
    EXPECT_EQ(alone.pos(), QPoint(700, 500));  // the right edge at the screen's width
    alone.resize(1200, 900);
    centre.CentreNow();
    // The same limit would now be negative, 1000 - 1200 = -200, so zero takes precedence and the
    // top left corner stays visible.
    EXPECT_EQ(alone.pos(), QPoint(0, 0));
}

TEST(SsCentre, RefusesAnMdiChildWindowButKeepsIt) {
    QMdiArea area;
    QMdiSubWindow* sub = area.addSubWindow(new QWidget);
    TssCentreControl centre(nullptr);
    centre.Loaded();
    try {
        centre.SetControl(sub);
        ADD_FAILURE() << "an MDI child window was accepted";
    } catch (const EssNotMdiChild& e) {
        EXPECT_EQ(e.Message(), "Cannot centre MDI child windows");
    }
    // The control is still stored although SetControl threw, so a caller that catches the
    // exception finds the refused window in place.
    EXPECT_EQ(centre.Control(), sub);
}

}  // namespace
}  // namespace lumivance
