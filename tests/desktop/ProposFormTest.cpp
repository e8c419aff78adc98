// SPDX-License-Identifier: GPL-3.0-or-later
// The about window and its fading line: the line cycle, the cross-fade
// arithmetic, the transparent background, the links and closing.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QTest>

#include "ModalHelpers.h"
#include "ScriptedServices.h"
#include "controls/AsUrlLabel.h"
#include "controls/LabelBorder.h"
#include "controls/PictureControl.h"
#include "controls/TextFader.h"
#include "windows/Propos.h"

namespace lumivance {
namespace {

using test::TScriptedServices;

TEST(TextFader, MixesTheTwoCopiesByProgressWithTruncatingDivisions) {
    struct Row { int current, previous, progress, mixed; };
    const Row rows[] = {
        {255, 0, 52, 132},   // halfway through a fade: 255 × 52 ÷ 100 = 132, plus 0
        {0, 255, 52, 122},   // 255 × 48 ÷ 100 = 122
        {255, 255, 52, 254},  // each part truncates: 132 + 122
        {200, 17, 100, 200},
        {200, 17, 0, 17},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MixFadeChannel(r.current, r.previous, r.progress), r.mixed)
            << r.current << " over " << r.previous << " at " << r.progress;
}

TEST(TextFader, CyclesThroughItsLinesWithFadeAndLineDelays) {
    TTextFader fader;
    QStringList lines;
    for (int i = 1; i <= 9; ++i) lines << QString("ligne %1").arg(i);
    fader.SetLines(lines);
    fader.SetActive(true);
    EXPECT_EQ(fader.Interval(), 5);  // the first line comes 5 ms after loading
    EXPECT_EQ(fader.LineIndex(), -1);

    fader.Tick();  // the first line fades in from the background alone
    EXPECT_EQ(fader.LineIndex(), 0);
    EXPECT_EQ(fader.CurrentText(), "ligne 1");
    EXPECT_EQ(fader.PreviousText(), "");
    EXPECT_EQ(fader.Progress(), 4);
    EXPECT_EQ(fader.Interval(), 30);
    for (int step = 2; step <= 25; ++step) fader.Tick();
    EXPECT_EQ(fader.Progress(), 100);  // 25 steps of 4 percent
    EXPECT_EQ(fader.Interval(), 1250);

    // Through the ninth line and back to the first, with the ninth fading out.
    for (int line = 1; line < 9; ++line)
        for (int step = 0; step < 25; ++step) fader.Tick();
    EXPECT_EQ(fader.LineIndex(), 8);
    EXPECT_EQ(fader.Cycles(), 0);
    fader.Tick();
    EXPECT_EQ(fader.LineIndex(), 0);
    EXPECT_EQ(fader.CurrentText(), "ligne 1");
    EXPECT_EQ(fader.PreviousText(), "ligne 9");
    EXPECT_EQ(fader.Cycles(), 1);
    EXPECT_TRUE(fader.Active());  // repeat count 0 cycles forever

    // A repeat count stops the control when it is reached.
    TTextFader twice;
    twice.SetLines({"a", "b"});
    twice.RepeatCount = 2;
    twice.SetActive(true);
    for (int i = 0; i < 4 * 25; ++i) twice.Tick();
    EXPECT_TRUE(twice.Active());
    twice.Tick();
    EXPECT_FALSE(twice.Active());
    EXPECT_EQ(twice.LineIndex(), 1);
}

TEST(TextFader, HalfwayAWhitePixelOfTheNewTextIs132OverBlack) {
    QWidget window;
    window.resize(200, 40);
    auto* fader = new TTextFader(&window);
    fader->setGeometry(0, 0, 200, 40);
    fader->Transparent = false;
    fader->Color = Qt::black;
    QPalette p = fader->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    fader->setPalette(p);
    QFont font("Liberation Sans");
    font.setPixelSize(30);
    font.setBold(true);
    fader->setFont(font);
    fader->SetLines({"", "MMMM"});
    fader->SetActive(false);
    for (int i = 0; i < 25; ++i) fader->Tick();  // the empty line, fully in
    for (int i = 0; i < 13; ++i) fader->Tick();  // 13 steps into "MMMM"
    ASSERT_EQ(fader->Progress(), 52);
    const QImage halfway = fader->Frame();
    for (int i = 0; i < 12; ++i) fader->Tick();
    ASSERT_EQ(fader->Progress(), 100);
    const QImage full = fader->Frame();
    int white = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) {
            if (full.pixel(x, y) != qRgb(255, 255, 255)) continue;
            ++white;
            ASSERT_EQ(halfway.pixel(x, y), qRgb(132, 132, 132)) << x << "," << y;
        }
    EXPECT_GT(white, 50);
    // The text is centred vertically: nothing in the top and bottom rows.
    for (int x = 0; x < full.width(); ++x) {
        EXPECT_EQ(full.pixel(x, 0), qRgb(0, 0, 0));
        EXPECT_EQ(full.pixel(x, full.height() - 1), qRgb(0, 0, 0));
    }
}

TEST(TextFader, ATransparentFaderShowsWhatLiesBehindIt) {
    QWidget window;
    window.resize(100, 60);
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, QColor(128, 64, 0));
    window.setPalette(p);
    auto* behind = new TLabelBorder(&window);  // a filled element behind the fader
    behind->setGeometry(0, 0, 50, 60);
    behind->Color = QColor(0, 0, 255);
    behind->BorderColor = QColor(0, 0, 255);
    auto* fader = new TTextFader(&window);
    fader->setGeometry(20, 10, 60, 30);
    auto* front = new TLabelBorder(&window);  // in front: not part of the background
    front->setGeometry(70, 0, 30, 60);
    front->Color = QColor(0, 255, 0);
    window.show();
    const QImage background = fader->Background();
    EXPECT_EQ(background.pixel(5, 15), qRgb(0, 0, 255));    // over the element behind
    EXPECT_EQ(background.pixel(45, 15), qRgb(128, 64, 0));  // over the window
    EXPECT_EQ(background.pixel(55, 15), qRgb(128, 64, 0));  // the front element is not behind
}

// A side window opens in the middle of the screen the desktop services report.
TEST(ProposForm, OpensCentredOnTheServicesScreen) {
    TScriptedServices services;
    services.screenRect = TRect{100, 50, 900, 650};
    TProposForm form(services);
    form.show();
    EXPECT_EQ(form.frameGeometry().center(), QRect(100, 50, 800, 600).center());
}

TEST(ProposForm, CreditLinksAndARightClickAnywhereCloses) {
    TScriptedServices services;
    TProposForm form(services);
    EXPECT_EQ(form.size(), QSize(401, 236));
    EXPECT_EQ(form.windowTitle(), " A propos");
    EXPECT_EQ(form.LabelBorder1->geometry(), QRect(-28, 120, 457, 56));
    EXPECT_EQ(form.TextFader1->Lines().size(), 9);
    EXPECT_TRUE(form.TextFader1->Active());  // from the start, shown or not
    EXPECT_FALSE(form.Label6->text().isEmpty());
    EXPECT_FALSE(form.Label5->text().isEmpty());
    EXPECT_FALSE(form.Label2->text().isEmpty());
    // Back to front: the fader is drawn last, the backdrop first.
    const QObjectList children = form.children();
    EXPECT_LT(children.indexOf(static_cast<QObject*>(form.Image1)), children.indexOf(static_cast<QObject*>(form.Label6)));
    EXPECT_LT(children.indexOf(static_cast<QObject*>(form.LabelBorder1)), children.indexOf(static_cast<QObject*>(form.Image3)));
    EXPECT_LT(children.indexOf(static_cast<QObject*>(form.Image3)), children.indexOf(static_cast<QObject*>(form.TextFader1)));

    QTest::mouseClick(form.AsUrlLabel3, Qt::LeftButton);
    QTest::mouseClick(form.AsUrlLabel2, Qt::LeftButton);
    ASSERT_EQ(services.urls.size(), 2u);
    EXPECT_EQ(services.urls[0], kWebUrl);
    EXPECT_EQ(services.urls[1], kAboutMailUrl);

    for (QWidget* target : {static_cast<QWidget*>(form.TextFader1), static_cast<QWidget*>(form.AsUrlLabel2),
                            static_cast<QWidget*>(form.Label6), static_cast<QWidget*>(form.LabelBorder1)}) {
        auto ran = test::WhenModal<TProposForm>([target](TProposForm* w) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(target, &event);
            EXPECT_FALSE(w->isVisible()) << target->objectName().toStdString();
        });
        form.ShowModal();
        EXPECT_TRUE(*ran);
    }
}

}  // namespace
}  // namespace lumivance
