// SPDX-License-Identifier: GPL-3.0-or-later
// The icon writer's files read by an independent reader: Qt's icon plugin.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include "codecs/Export.h"
#include "codecs/ico/IconWriter.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

TEST(IcoQtReadTest, ColoursAndMaskReadBack) {
    if (!QImageReader::supportedImageFormats().contains("ico")) GTEST_SKIP() << "no icon plugin";
    // Bands of static colours over a white background; the white bottom-left
    // corner makes white transparent, and black stays black and opaque.
    auto picture = test::MakeBitmap(64, 64, [](int x, int y) -> TColor {
        if (y >= 48) return clWhite;
        const TColor bands[] = {clBlack, RGB(255, 0, 0), RGB(0, 128, 0), RGB(0, 0, 255), RGB(192, 192, 192), clWhite,
                                RGB(250, 249, 248), RGB(255, 255, 0)};
        return bands[x / 8];
    });
    std::string path = test::MakeTempDir("ico_qt") + "/bands.ico";
    ExportPicture(TExportKind::ICO, *picture, path, TExportOptions{});

    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), 32);
    ASSERT_EQ(image.height(), 32);
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Each 8-pixel band of the picture is 4 icon columns wide; the white
    // band at the bottom is the last 8 rows.
    const struct {
        int x;
        QRgb want;  // 0 = transparent
    } columns[] = {
        {1, qRgb(0, 0, 0)},     {5, qRgb(255, 0, 0)},     {9, qRgb(0, 128, 0)},  {13, qRgb(0, 0, 255)},
        {17, qRgb(192, 192, 192)}, {21, 0},                 {25, qRgb(0, 0, 0)},  {29, qRgb(255, 255, 0)},
    };
    for (const auto& c : columns) {
        QRgb got = image.pixel(c.x, 10);
        if (c.want == 0) {
            EXPECT_EQ(qAlpha(got), 0) << "column " << c.x;
        } else {
            EXPECT_EQ(qAlpha(got), 255) << "column " << c.x;
            EXPECT_EQ(got & 0xFFFFFF, c.want & 0xFFFFFF) << "column " << c.x << std::hex << " got " << got;
        }
    }
    for (int x = 0; x < 32; ++x) EXPECT_EQ(qAlpha(image.pixel(x, 28)), 0) << x;
}

}  // namespace
}  // namespace lumivance
