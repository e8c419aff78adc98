// SPDX-License-Identifier: GPL-3.0-or-later
// The icon window: the tint, the squeezed preview, the save with its
// proposed name, and what a new showing starts with.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QTest>

#include "ModalHelpers.h"
#include "ScriptedServices.h"
#include "app/Lumivance.h"
#include "app/Programme.h"
#include "codecs/Export.h"
#include "controls/ExTrackBar.h"
#include "controls/ImageHost.h"
#include "controls/PictureControl.h"
#include "imaging/Bitmap.h"
#include "support/TestSupport.h"
#include "windows/Icones.h"

namespace lumivance {
namespace {

using test::TScriptedServices;
using test::WhenModal;

std::string Text(const QLabel* label) { return label->text().toStdString(); }

const TBitmap* BitmapOf(const TImageAdapter& adapter) {
    return dynamic_cast<const TBitmap*>(adapter.Picture().Graphic());
}

TEST(TintBitmap, MultipliesEachChannelByItsFactorOutOf255) {
    auto picture = test::MakeSolidBitmap(3, 2, RGB(254, 254, 254));
    picture->SetPixel(1, 0, RGB(10, 200, 255));
    // In place: 254 × 128 ÷ 255 = 127 (truncated); 255 leaves a channel, 0 clears it.
    TIconForm::TintBitmap(*picture, *picture, RGB(128, 255, 0));
    EXPECT_EQ(picture->GetPixel(0, 0), RGB(127, 254, 0));
    EXPECT_EQ(picture->GetPixel(1, 0), RGB(5, 200, 0));
    EXPECT_EQ(picture->PixelFormat(), pf24bit);

    // Into another bitmap: it becomes 24-bit at the source's size; the source stays.
    auto source = test::MakeSolidBitmap(5, 4, RGB(200, 100, 50));
    TBitmap target;
    target.SetPixelFormat(pf8bit);
    target.SetSize(1, 1);
    TIconForm::TintBitmap(*source, target, RGB(0, 255, 255));
    ASSERT_EQ(target.Width(), 5);
    ASSERT_EQ(target.Height(), 4);
    EXPECT_EQ(target.PixelFormat(), pf24bit);
    EXPECT_EQ(target.GetPixel(4, 3), RGB(0, 100, 50));
    EXPECT_EQ(source->GetPixel(4, 3), RGB(200, 100, 50));
}

TEST(IconForm, ASliderMovedWithoutASourceChangesNothing) {
    TScriptedServices services;
    TIconForm form(services);
    form.TrackBarROUGE->setValue(40);
    EXPECT_EQ(Text(form.LabelROUGE), "255");
    EXPECT_EQ(form.Image1.Picture().Graphic(), nullptr);
    // The commands that need a source do nothing either.
    form.Dispatch([&] { form.Image20Click(); });
    form.Dispatch([&] { form.Image18Click(); });
    EXPECT_EQ(form.Image2.Picture().Graphic(), nullptr);
    EXPECT_TRUE(services.saveShown.empty());
    EXPECT_TRUE(services.errors.empty());
}

TEST(IconForm, LayoutOfTheWindow) {
    TScriptedServices services;
    TIconForm form(services);
    EXPECT_EQ(form.size(), QSize(684, 452));
    EXPECT_EQ(form.windowTitle(), " Icones");
    EXPECT_EQ(form.SaveDialogICO.filter, " Icônes Windows (*.ICO)|*.ico");
    EXPECT_EQ(form.SaveDialogICO.defaultExt, "*.ico");
    for (TExTrackBar* t : {form.TrackBarROUGE, form.TrackBarVERT, form.TrackBarBLEU}) {
        EXPECT_EQ(t->minimum(), 0);
        EXPECT_EQ(t->maximum(), 255);
        EXPECT_EQ(t->value(), 255);
        EXPECT_EQ(t->tickInterval(), 15);
        // "0" and "255" at the ends, no intermediate label.
        std::vector<std::string> texts;
        for (const TPlacedLabel& l : t->PlacedLabels()) texts.push_back(l.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"0", "255"}));
    }
    const std::pair<TPictureControl*, const char*> buttons[] = {
        {form.Image4, " Afficher "}, {form.Image20, " Convertir "}, {form.Image18, " Enregistrer "},
        {form.Image8, " Effacer "}};
    for (const auto& [button, hint] : buttons) {
        EXPECT_EQ(button->Hint(), hint);
        EXPECT_TRUE(button->toolTip().isEmpty());
        EXPECT_FALSE(button->Picture().isNull());
    }
}

class IconFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows = CreateWindows(services, "/opt/lumivance/bin");
        form = windows->ProgramForm.get();
        icon = windows->IconForm.get();
        form->show();
        dir = test::MakeTempDir("icon");
    }
    void TearDown() override { windows.reset(); }

    void OpenBitmap(const TBitmap& bitmap, const std::string& name) {
        const std::string path = dir + "/" + name;
        bitmap.SaveToFile(path);
        services.openAnswers.push_back(path);
        QTest::mouseClick(form->Image8, Qt::LeftButton);
        ASSERT_NE(Processed(), nullptr);
    }
    // Shows the icon window through the main window's " Modifier " and runs
    // check inside it; check leaves it open and this closes it.
    void InIconWindow(const std::function<void()>& check) {
        auto ran = WhenModal<TIconForm>([check](TIconForm*) { check(); });
        QTest::mouseClick(form->Image11, Qt::LeftButton);
        EXPECT_TRUE(*ran) << "the icon window did not show";
    }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    const TBitmap* Processed() { return dynamic_cast<const TBitmap*>(form->Image1.Picture().Graphic()); }

    TScriptedServices services;
    std::unique_ptr<TLumivanceWindows> windows;
    TProgramForm* form = nullptr;
    TIconForm* icon = nullptr;
    std::string dir;
};

TEST_F(IconFormTest, RedAtZeroClearsOnlyRedAndTintsNeverAccumulate) {
    OpenBitmap(*test::MakePhotoBitmap(40, 30, 5), "photo.bmp");
    std::unique_ptr<TBitmap> before = std::make_unique<TBitmap>();
    before->Assign(Processed());
    InIconWindow([&] {
        ASSERT_NE(BitmapOf(icon->Image1), nullptr);
        EXPECT_TRUE(test::SamePixels(*BitmapOf(icon->Image1), *before));
        icon->TrackBarROUGE->setValue(0);
        EXPECT_EQ(Text(icon->LabelROUGE), "0");
        const TBitmap& tinted = *BitmapOf(icon->Image1);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const TColor was = before->GetPixel(x, y), now = tinted.GetPixel(x, y);
                ASSERT_EQ(now, RGB(0, GetGValue(was), GetBValue(was))) << x << "," << y;
            }
        // Green at 128 tints the untinted picture again, with red still at 0.
        icon->TrackBarVERT->setValue(128);
        EXPECT_EQ(Text(icon->LabelVERT), "128");
        const TColor was = before->GetPixel(7, 3);
        EXPECT_EQ(BitmapOf(icon->Image1)->GetPixel(7, 3), RGB(0, GetGValue(was) * 128 / 255, GetBValue(was)));
        // The main window's processed picture is untouched by the tint.
        EXPECT_TRUE(test::SamePixels(*Processed(), *before));

        // " Afficher ": the source again, sliders and labels at 255.
        Click(icon->Image4);
        EXPECT_TRUE(test::SamePixels(*BitmapOf(icon->Image1), *before));
        EXPECT_EQ(icon->TrackBarROUGE->value(), 255);
        EXPECT_EQ(icon->TrackBarVERT->value(), 255);
        EXPECT_EQ(Text(icon->LabelROUGE), "255");
        EXPECT_EQ(Text(icon->LabelVERT), "255");
    });
    EXPECT_TRUE(services.errors.empty());
}

TEST_F(IconFormTest, A640By480PictureIsSqueezedIntoTheIconNotLetterBoxed) {
    // 32 × 32 blocks of 20 × 15 pixels, each its own colour: a squeezed
    // preview shows every block once, whichever pixel of it is sampled.
    auto blocks = test::MakeBitmap(640, 480, [](int x, int y) { return RGB((x / 20) * 8, (y / 15) * 8, 128); });
    OpenBitmap(*blocks, "large.bmp");
    InIconWindow([&] {
        Click(icon->Image20);
        const TBitmap* preview = BitmapOf(icon->Image2);
        ASSERT_NE(preview, nullptr);
        ASSERT_EQ(preview->Width(), 32);
        ASSERT_EQ(preview->Height(), 32);
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i) ASSERT_EQ(preview->GetPixel(i, j), RGB(i * 8, j * 8, 128)) << i << "," << j;
        // Stretched, the preview fills its pane; a click shows it at its own size, centred.
        EXPECT_EQ(icon->Image2.DestRect(), (TRect{0, 0, 308, 308}));
        QTest::mouseClick(icon->Image2Host(), Qt::LeftButton);
        EXPECT_FALSE(icon->Image2.Stretch());
        EXPECT_EQ(icon->Image2.DestRect(), (TRect{138, 138, 170, 170}));
        QTest::mouseClick(icon->Image2Host(), Qt::LeftButton);
        EXPECT_TRUE(icon->Image2.Stretch());
        // " Effacer " empties the preview only.
        Click(icon->Image8);
        EXPECT_EQ(icon->Image2.Picture().Graphic(), nullptr);
        EXPECT_NE(icon->Image1.Picture().Graphic(), nullptr);
    });
}

TEST_F(IconFormTest, TheIconSizeIsTheDesktopsAtEachUse) {
    OpenBitmap(*test::MakePhotoBitmap(64, 64, 2), "photo.bmp");
    InIconWindow([&] {
        services.iconSize = 48;
        Click(icon->Image20);
        ASSERT_NE(BitmapOf(icon->Image2), nullptr);
        EXPECT_EQ(BitmapOf(icon->Image2)->Width(), 48);
        services.iconSize = 32;
        Click(icon->Image20);
        EXPECT_EQ(BitmapOf(icon->Image2)->Width(), 32);
    });
}

TEST_F(IconFormTest, SaveProposesTheOpenedNameAndReplacesWithoutAQuestion) {
    const std::string photos = dir + "/Photos";
    ASSERT_EQ(std::system(("mkdir -p '" + photos + "'").c_str()), 0);
    auto picture = test::MakePhotoBitmap(57, 31, 9);
    const std::string input = photos + "/chat.bmp";
    picture->SaveToFile(input);
    services.openAnswers.push_back(input);
    Click(form->Image8);
    ASSERT_NE(Processed(), nullptr);
    const std::string target = photos + "/chat.ico";
    const std::string reference = dir + "/reference.ico";
    ExportPicture(TExportKind::ICO, *Processed(), reference, {});

    InIconWindow([&] {
        services.saveAnswers.push_back(std::nullopt);  // cancelled: nothing written, preview as it was
        Click(icon->Image18);
        ASSERT_EQ(services.saveShown.size(), 1u);
        const TFileDialogSettings& shown = services.saveShown[0];
        EXPECT_EQ(shown.initialDir, photos);
        EXPECT_EQ(shown.fileName, "chat.ico");
        EXPECT_EQ(shown.filter, " Icônes Windows (*.ICO)|*.ico");
        EXPECT_EQ(shown.offset, (TPoint{135, 97}));  // from the main window's corner
        EXPECT_EQ(icon->Image2.Picture().Graphic(), nullptr);

        // Untinted, the icon is the one the export road writes for the picture.
        services.saveAnswers.push_back(target);
        Click(icon->Image18);
        ASSERT_TRUE(services.errors.empty()) << services.errors.front();
        EXPECT_EQ(test::ReadFile(target), test::ReadFile(reference));
        ASSERT_NE(BitmapOf(icon->Image2), nullptr);
        EXPECT_EQ(BitmapOf(icon->Image2)->Width(), 32);

        // Tinted and saved again under the same name: replaced, no question asked.
        icon->TrackBarBLEU->setValue(0);
        services.saveAnswers.push_back(target);
        Click(icon->Image18);
        EXPECT_NE(test::ReadFile(target), test::ReadFile(reference));
        EXPECT_TRUE(services.confirmations.empty());

        // A folder that does not exist: the writer's message in the error box.
        services.saveAnswers.push_back(dir + "/absent/chat.ico");
        Click(icon->Image18);
        ASSERT_EQ(services.errors.size(), 1u);
        EXPECT_FALSE(services.errors[0].empty());
    });
    // The icon is a 32 × 32 .ico: reserved 0, type 1, one image.
    const auto bytes = test::ReadFile(target);
    ASSERT_GE(bytes.size(), 22u);
    EXPECT_EQ(test::Le16(bytes, 0), 0);
    EXPECT_EQ(test::Le16(bytes, 2), 1);
    EXPECT_EQ(test::Le16(bytes, 4), 1);
    EXPECT_EQ(bytes[6], 32);
    EXPECT_EQ(bytes[7], 32);
}

TEST_F(IconFormTest, ARightClickClosesAndTheNextShowingStartsAfresh) {
    OpenBitmap(*test::MakePhotoBitmap(40, 30, 4), "photo.bmp");
    InIconWindow([&] {
        icon->TrackBarVERT->setValue(20);
        Click(icon->Image20);
        QTest::mouseClick(icon->Image2Host(), Qt::LeftButton);  // not stretched
        ASSERT_NE(icon->Image2.Picture().Graphic(), nullptr);
        // A right click on a slider reaches the window's empty popup menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                icon->TrackBarVERT->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(icon->TrackBarVERT, &event);
        EXPECT_FALSE(icon->isVisible());
    });
    EXPECT_EQ(icon->Image2.Picture().Graphic(), nullptr);
    EXPECT_TRUE(icon->Image2.Stretch());

    InIconWindow([&] {
        EXPECT_EQ(icon->Image2.Picture().Graphic(), nullptr);
        EXPECT_EQ(icon->TrackBarVERT->value(), 255);
        EXPECT_EQ(Text(icon->LabelVERT), "255");
        EXPECT_TRUE(test::SamePixels(*BitmapOf(icon->Image1), *Processed()));
        EXPECT_EQ(QApplication::focusWidget(), icon->Panel1);
        // A slider that takes the focus hands it to the panel.
        icon->TrackBarBLEU->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), icon->Panel1);
    });
}

}  // namespace
}  // namespace lumivance
