// SPDX-License-Identifier: GPL-3.0-or-later
// The print report's page measured where it lands: on an image of the A4
// page at a known resolution, and in a PDF read back by Ghostscript.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>

#include "ScriptedServices.h"
#include "desktop/QtDesktopServices.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "support/TestSupport.h"
#include "windows/ImpressionImage.h"

namespace lumivance {
namespace {

constexpr QRgb kPictureColour = 0xff0a14c8;  // RGB(10, 20, 200)
constexpr QRgb kPaperColour = 0xff646464;   // what the band does not cover

struct TMillimetres {
    double left, top, width, height;
};

// The bounding box of the picture's colour on a page image, in millimetres.
std::optional<TMillimetres> Measure(const QImage& page, double dpi) {
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = page.pixel(x, y);
            // Ghostscript's rendering may be a shade off the exact colour.
            if (std::abs(qRed(c) - qRed(kPictureColour)) > 6 || std::abs(qGreen(c) - qGreen(kPictureColour)) > 6 ||
                std::abs(qBlue(c) - qBlue(kPictureColour)) > 6)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0) return std::nullopt;
    const double mm = 25.4 / dpi;
    return TMillimetres{left * mm, top * mm, (right - left + 1) * mm, (bottom - top + 1) * mm};
}

class PrintReportTest : public ::testing::Test {
protected:
    void SetUp() override { report.QRImage1.ScreenPixelsPerInch = 96; }

    void Give(int w, int h) {
        TPicture picture;
        picture.SetGraphic(test::MakeSolidBitmap(w, h, RGB(10, 20, 200)).get());
        report.QRImage1.SetPicture(&picture);
    }
    QImage PageImage(double dpi) {
        const double dotsPerMetre = dpi / 0.0254;
        QImage page(static_cast<int>(std::lround(210 / 25.4 * dpi)), static_cast<int>(std::lround(297 / 25.4 * dpi)),
                    QImage::Format_RGB32);
        page.setDotsPerMeterX(static_cast<int>(std::lround(dotsPerMetre)));
        page.setDotsPerMeterY(static_cast<int>(std::lround(dotsPerMetre)));
        page.fill(kPaperColour);
        report.RenderPage(page);
        return page;
    }

    test::TScriptedServices services;
    TQuickReportImage report{services};
};

// The picture's own size is measured at the screen resolution the desktop
// services report.
TEST(QuickReportImage, TakesTheScreenResolutionFromTheServices) {
    test::TScriptedServices services;
    services.screenPixelsPerInch = 120;
    TQuickReportImage report{services};
    EXPECT_EQ(report.QRImage1.ScreenPixelsPerInch, 120);
}

// Worked examples, in millimetres from the paper's corner: a large
// picture fitted into the 169.33 × 254.00 area at 20.37 mm, a small one at
// its size on a 96-dpi screen, both centred.
struct TPrintCase {
    int w, h;
    TMillimetres expected;
};
const TPrintCase kPrintCases[] = {
    {2000, 1000, {20.37, 105.0, 169.33, 84.67}},
    {100, 50, {105.035 - 26.46 / 2, 147.37 - 13.23 / 2, 26.46, 13.23}},
    {1280, 960, {20.37, 20.37 + (254.0 - 127.0) / 2, 169.33, 127.0}},  // fitted to the width
};

void ExpectNear(const TMillimetres& have, const TMillimetres& want, double tolerance, const std::string& what) {
    EXPECT_NEAR(have.left, want.left, tolerance) << what;
    EXPECT_NEAR(have.top, want.top, tolerance) << what;
    EXPECT_NEAR(have.width, want.width, tolerance) << what;
    EXPECT_NEAR(have.height, want.height, tolerance) << what;
}

TEST_F(PrintReportTest, PictureGeometryOnAnImageOfThePage) {
    constexpr double dpi = 150;  // one pixel is 0.17 mm
    for (const TPrintCase& c : kPrintCases) {
        Give(c.w, c.h);
        const QImage page = PageImage(dpi);
        const auto box = Measure(page, dpi);
        ASSERT_TRUE(box.has_value()) << c.w << "x" << c.h;
        ExpectNear(*box, c.expected, 0.2, std::to_string(c.w) + "x" + std::to_string(c.h));
    }
    // The white band lies inside the 10 mm margins and nothing is drawn outside it.
    const QImage page = PageImage(dpi);
    auto at = [&](double xmm, double ymm) {
        return page.pixel(static_cast<int>(xmm / 25.4 * dpi), static_cast<int>(ymm / 25.4 * dpi));
    };
    EXPECT_EQ(at(5, 5), kPaperColour);
    EXPECT_EQ(at(12, 12), 0xffffffffu);
    EXPECT_EQ(at(199.5, 295.8), 0xffffffffu);
    EXPECT_EQ(at(205, 150), kPaperColour);
    EXPECT_EQ(at(100, 296.8), kPaperColour);
}

TEST_F(PrintReportTest, AnEmptyPictureLeavesTheElementsAreaInItsColour) {
    report.QRImage1.Color = RGB(0, 200, 0);
    report.QRImage1.SetPicture(nullptr);
    const QImage page = PageImage(100);
    auto px = [&](double mm) { return static_cast<int>(mm / 25.4 * 100); };
    EXPECT_EQ(page.pixel(px(100), px(150)), qRgb(0, 200, 0));
    EXPECT_EQ(page.pixel(px(15), px(150)), 0xffffffffu);  // the band beside the element
}

TEST_F(PrintReportTest, OnePdfPageWithTheSameGeometry) {
    const QString gs = QStandardPaths::findExecutable("gs");
    if (gs.isEmpty()) GTEST_SKIP() << "Ghostscript (package ghostscript) reads the PDF back";
    for (const TPrintCase& c : kPrintCases) {
        Give(c.w, c.h);
        const QString dir = QString::fromStdString(test::MakeTempDir("pdf"));
        const QString pdf = dir + "/page.pdf";
        {
            QPdfWriter writer(pdf);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));  // the origin is the paper's corner
            writer.setResolution(600);
            report.RenderPage(writer);
        }
        QProcess process;
        process.start(gs, {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r150",
                           "-o", dir + "/page-%d.ppm", pdf});
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_FALSE(QFile::exists(dir + "/page-2.ppm")) << "more than one page";
        const QImage page(dir + "/page-1.ppm");
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page.size(), QSize(1240, 1754));  // A4 at 150 dpi
        const auto box = Measure(page, 150);
        ASSERT_TRUE(box.has_value()) << c.w << "x" << c.h;
        ExpectNear(*box, c.expected, 0.35, "PDF " + std::to_string(c.w) + "x" + std::to_string(c.h));
    }
}

}  // namespace
}  // namespace lumivance
