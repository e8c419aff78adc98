// SPDX-License-Identifier: GPL-3.0-or-later
// SGI and layered-document readers on hand-built files: the layouts other
// programs rarely write (indexed, CMYK, bitmap, run-length rows) and damage.
#include <gtest/gtest.h>

#include "codecs/psd/PsdImage.h"
#include "codecs/sgi/SgiImage.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

using namespace lumivance;

namespace {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(int v) { b.push_back(uint8_t(v)); return *this; }
    Bytes& be16(int v) { return u8(v >> 8).u8(v); }
    Bytes& be32(uint32_t v) { return be16(int(v >> 16)).be16(int(v & 0xFFFF)); }
    Bytes& text(const char* s) { while (*s) u8(*s++); return *this; }
    Bytes& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
};

// A PSD header, empty resources and layers, then the compression field.
Bytes psd(int channels, int w, int h, int depth, int mode, const std::vector<uint8_t>& colorData, int compression) {
    Bytes f;
    f.text("8BPS").be16(1).zeros(6).be16(channels).be32(uint32_t(h)).be32(uint32_t(w)).be16(depth).be16(mode);
    f.be32(uint32_t(colorData.size()));
    f.b.insert(f.b.end(), colorData.begin(), colorData.end());
    f.be32(0).be32(0).be16(compression);
    return f;
}

Bytes sgiHeader(int storage, int bpc, int dim, int w, int h, int z) {
    Bytes f;
    f.be16(474).u8(storage).u8(bpc).be16(dim).be16(w).be16(h).be16(z).be32(0).be32(255).be32(0).zeros(80).be32(0);
    f.zeros(512 - f.b.size());
    return f;
}

std::unique_ptr<TBitmap> psdOf(const Bytes& f) {
    auto b = std::make_unique<TBitmap>();
    DecodePsdImage(f.b, *b);
    return b;
}

std::unique_ptr<TBitmap> sgiOf(const Bytes& f) {
    auto b = std::make_unique<TBitmap>();
    DecodeSgiImage(f.b, *b);
    return b;
}

}  // namespace

TEST(Psd, IndexedCmykAndBitmapModes) {
    std::vector<uint8_t> palette(768, 0);
    palette[2] = 200;        // entry 2: red 200
    palette[256 + 2] = 100;  // green 100
    palette[512 + 2] = 50;   // blue 50
    Bytes indexed = psd(1, 2, 1, 8, 2, palette, 0);
    indexed.u8(2).u8(0);
    auto a = psdOf(indexed);
    EXPECT_EQ(a->GetPixel(0, 0), RGB(200, 100, 50));
    EXPECT_EQ(a->GetPixel(1, 0), clBlack);

    // CMYK stored as 255 - ink: (255, 255, 255, 255) is white paper, a full
    // cyan plate with no black gives (0, 255, 255).
    Bytes cmyk = psd(4, 2, 1, 8, 4, {}, 0);
    cmyk.u8(255).u8(0).u8(255).u8(255).u8(255).u8(255).u8(255).u8(255);
    auto c = psdOf(cmyk);
    EXPECT_EQ(c->GetPixel(0, 0), clWhite);
    EXPECT_EQ(c->GetPixel(1, 0), RGB(0, 255, 255));

    Bytes bits = psd(1, 10, 1, 1, 0, {}, 0);
    bits.u8(0x80).u8(0x40);  // pixels 0 and 9 are black
    auto d = psdOf(bits);
    EXPECT_EQ(d->GetPixel(0, 0), clBlack);
    EXPECT_EQ(d->GetPixel(1, 0), clWhite);
    EXPECT_EQ(d->GetPixel(9, 0), clBlack);
}

TEST(Psd, PackBitsRowsAndRowsPastTheData) {
    // Grey 3 × 2, run-length: row 0 = repeat 7 three times; row 1 is missing.
    Bytes f = psd(1, 3, 2, 8, 1, {}, 1);
    f.be16(2).be16(40);  // byte counts; the second points past the end
    f.u8(uint8_t(-2)).u8(7);
    auto b = psdOf(f);
    EXPECT_EQ(b->GetPixel(2, 0), RGB(7, 7, 7));
    EXPECT_EQ(b->GetPixel(0, 1), clBlack);  // no data: zeros
}

TEST(Psd, DamagedFilesAreRefused) {
    Bytes good = psd(3, 1, 1, 8, 3, {}, 0);
    good.u8(1).u8(2).u8(3);
    EXPECT_EQ(psdOf(good)->GetPixel(0, 0), RGB(1, 2, 3));
    const struct {
        const char* what;
        Bytes file;
    } bad[] = {
        {"signature", Bytes().text("8BPX").be16(1).zeros(20)},
        {"truncated header", Bytes().text("8BPS").be16(1)},
        {"zero width", psd(3, 0, 1, 8, 3, {}, 0)},
        {"depth 7", psd(3, 1, 1, 7, 3, {}, 0)},
        {"too few channels for RGB", psd(2, 1, 1, 8, 3, {}, 0)},
        {"indexed without a palette", psd(1, 1, 1, 8, 2, {}, 0)},
        {"unknown compression", psd(3, 1, 1, 8, 3, {}, 9)},
        {"colour data past the end", Bytes().text("8BPS").be16(1).zeros(6).be16(3).be32(1).be32(1).be16(8).be16(3).be32(99)},
    };
    for (const auto& c : bad) EXPECT_THROW(psdOf(c.file), EInvalidGraphic) << c.what;
    EXPECT_THROW(psdOf(psd(3, 70000, 70000, 8, 3, {}, 0)), EPictureTooLarge);
}

TEST(Sgi, RunLengthRowsFromTheBottomUp) {
    // 2 × 2 RGB, run-length: every row of every channel is "repeat v twice".
    Bytes f = sgiHeader(1, 1, 3, 2, 2, 3);
    const uint32_t tables = 512, data = tables + 6 * 8;
    for (int i = 0; i < 6; ++i) f.be32(data + uint32_t(i) * 3);
    for (int i = 0; i < 6; ++i) f.be32(3);
    // channel-major, bottom row first: red rows 10, 20; green 30, 40; blue 50, 60
    for (int v : {10, 20, 30, 40, 50, 60}) f.u8(2).u8(v).u8(0);
    auto b = sgiOf(f);
    EXPECT_EQ(b->GetPixel(0, 1), RGB(10, 30, 50));  // the first stored row is the bottom one
    EXPECT_EQ(b->GetPixel(1, 0), RGB(20, 40, 60));
}

TEST(Sgi, DamagedFilesAreRefusedOrLoadAsFarAsTheyGo) {
    // Verbatim grey with its data cut short: the missing row stays black.
    Bytes f = sgiHeader(0, 1, 2, 2, 2, 1);
    f.u8(100).u8(101);
    auto b = sgiOf(f);
    EXPECT_EQ(b->GetPixel(0, 1), RGB(100, 100, 100));
    EXPECT_EQ(b->GetPixel(0, 0), clBlack);
    EXPECT_THROW(sgiOf(Bytes().be16(475).zeros(510)), EInvalidGraphic);
    EXPECT_THROW(sgiOf(sgiHeader(2, 1, 2, 2, 2, 1)), EInvalidGraphic);        // storage 2
    EXPECT_THROW(sgiOf(sgiHeader(0, 3, 2, 2, 2, 1)), EInvalidGraphic);        // 3 bytes a channel
    EXPECT_THROW(sgiOf(sgiHeader(1, 1, 3, 4, 4, 3)), EInvalidGraphic);        // tables missing
    EXPECT_THROW(sgiOf(sgiHeader(0, 1, 2, 65535, 65535, 1)), EPictureTooLarge);
    // Offsets far past the end and run lengths past the row are cut, not followed.
    Bytes g = sgiHeader(1, 1, 2, 2, 1, 1);
    g.be32(0xFFFFFFF0).be32(0xFFFF);
    EXPECT_EQ(sgiOf(g)->GetPixel(1, 0), clBlack);
}
