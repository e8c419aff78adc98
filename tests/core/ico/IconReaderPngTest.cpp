// SPDX-License-Identifier: GPL-3.0-or-later
// Icons whose images are stored as PNG: the largest entry is read, PNG or
// not; a PNG image's alpha is laid over white and its fully transparent
// pixels go to the mask.
#include <gtest/gtest.h>

#include <cstring>

#include <png.h>

#include "codecs/Export.h"
#include "codecs/RgbaRows.h"
#include "codecs/ico/IconReader.h"
#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// A w × h PNG (8-bit RGBA) of a green ramp whose alpha falls from 255 on
// the left to 0 on the right.
std::vector<uint8_t> rampPng(int w, int h) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rgba.insert(rgba.end(), {10, uint8_t(100 + y), 40, uint8_t(255 - x * 255 / (w - 1))});
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    std::vector<uint8_t> png(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr));
    png.resize(size);
    return png;
}

// An icon file of the given images (each with its entry's width and height).
struct Image {
    int width, height;
    std::vector<uint8_t> bytes;
};
std::vector<uint8_t> iconOf(const std::vector<Image>& images) {
    std::vector<uint8_t> file = {0, 0, 1, 0, uint8_t(images.size()), 0};
    uint32_t offset = uint32_t(6 + 16 * images.size());
    auto le32 = [&file](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
    };
    for (const Image& i : images) {
        file.insert(file.end(), {uint8_t(i.width & 255), uint8_t(i.height & 255), 0, 0, 1, 0, 32, 0});
        le32(uint32_t(i.bytes.size()));
        le32(offset);
        offset += uint32_t(i.bytes.size());
    }
    for (const Image& i : images) file.insert(file.end(), i.bytes.begin(), i.bytes.end());
    return file;
}

// The 32 × 32 bitmap image of an icon our writer makes of a red picture
// (its blue bottom-left pixel is the transparent colour).
Image writtenDib() {
    const std::string dir = MakeTempDir("icon-png");
    auto solid = MakeBitmap(32, 32, [](int x, int y) { return x == 0 && y == 31 ? clBlue : clRed; });
    ExportPicture(TExportKind::ICO, *solid, dir + "/a.ico", {});
    const std::vector<uint8_t> ico = ReadFile(dir + "/a.ico");
    const uint32_t size = Le32(ico, 14), at = Le32(ico, 18);
    return {32, 32, std::vector<uint8_t>(ico.begin() + at, ico.begin() + at + size)};
}

}  // namespace

TEST(IconReaderPng, TheLargestEntryIsReadWhetherPngOrBitmap) {
    const Image dib = writtenDib();
    const Image big{48, 48, rampPng(48, 48)}, small{16, 16, rampPng(16, 16)};

    TBitmap color, mask;
    DecodeIconFile(iconOf({dib, big}), color, mask);
    ASSERT_EQ(color.Width(), 48);
    ASSERT_EQ(mask.Width(), 48);
    ASSERT_EQ(color.Height(), 48);
    for (int x : {0, 20, 47}) {
        const int a = 255 - x * 255 / 47;
        const TColor c = color.GetPixel(x, 5);
        EXPECT_EQ(GetRValue(c), OverWhite(10, a)) << x;
        EXPECT_EQ(GetGValue(c), OverWhite(105, a)) << x;
        EXPECT_EQ(mask.GetPixel(x, 5), a == 0 ? clWhite : clBlack) << x;
    }

    DecodeIconFile(iconOf({small, dib}), color, mask);
    EXPECT_EQ(color.Width(), 32);
    EXPECT_EQ(color.GetPixel(3, 3), clRed);
}

TEST(IconReaderPng, ADamagedPngImageIsAnIconError) {
    std::vector<uint8_t> png = rampPng(20, 20);
    for (size_t keep : {size_t(8), size_t(30), png.size() - 20}) {
        SCOPED_TRACE(keep);
        TBitmap color, mask;
        std::vector<uint8_t> cut(png.begin(), png.begin() + std::ptrdiff_t(keep));
        EXPECT_THROW(DecodeIconFile(iconOf({{20, 20, cut}}), color, mask), EInvalidGraphic);
    }
}
