// SPDX-License-Identifier: GPL-3.0-or-later
// Portable maps P1 to P6: every layout, comments, wide samples, damage.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/ppm/PortableMap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

using namespace lumivance;

namespace {

// Feeds small portable-map files, written out as strings, to DecodePortableMap and checks the
// pixels or the exception that comes back. A string here is a raw byte container, so binary
// samples, zero bytes included, travel the same way as text ones. Each decode starts from a new
// bitmap, which keeps one case from affecting the next.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::unique_ptr<TBitmap> decode(const std::string& s) {
    auto b = std::make_unique<TBitmap>();
    DecodePortableMap(bytes(s), *b);
    return b;
}

}  // namespace

TEST(PortableMap, EveryKindGivesTheSamePixels) {
    // A 2 × 2 picture: black, white / mid grey (128 on 255), red (or white in
    // the bitmap kinds) — written in each of the six layouts.
    struct Case {
        const char* what;
        std::string file;
        TColor want[4];
    };
    // Samples scale to 0..255 with rounding: 8 of 15 gives 8 × 255 / 15 = 136, and the big-endian
    // pair 80 00 gives 32768 × 255 / 65535 = 127.5, stored as 128. In P1 and P4 a 1 is black, and
    // each P4 row starts on a new byte, hence two bytes for four pixels. Literals with zero bytes
    // need their explicit length, or the string would end at the first zero.
    const Case cases[] = {
        {"P1", "P1\n# comment\n2 2\n1 0\n0 0\n", {clBlack, clWhite, clWhite, clWhite}},
        {"P1 without spaces", "P1 2 2 1000", {clBlack, clWhite, clWhite, clWhite}},
        {"P2", "P2 2 2 255\n0 255\n128 76\n", {clBlack, clWhite, RGB(128, 128, 128), RGB(76, 76, 76)}},
        {"P3", "P3 2 2 255 0 0 0 255 255 255 128 128 128 255 0 0", {clBlack, clWhite, RGB(128, 128, 128), clRed}},
        {"P4", std::string("P4\n2 2\n") + char(0x80) + char(0x00), {clBlack, clWhite, clWhite, clWhite}},
        {"P5", std::string("P5 2 2 255\n") + char(0) + char(255) + char(128) + char(76),
         {clBlack, clWhite, RGB(128, 128, 128), RGB(76, 76, 76)}},
        {"P6", std::string("P6\n2 2\n255\n") + std::string("\0\0\0\xff\xff\xff\x80\x80\x80\xff\0\0", 12),
         {clBlack, clWhite, RGB(128, 128, 128), clRed}},
        {"P3 with maxval 15", "P3 2 2 15 0 0 0 15 15 15 8 8 8 15 0 0", {clBlack, clWhite, RGB(136, 136, 136), clRed}},
        {"P5 with 16-bit samples", std::string("P5 2 2 65535\n") + std::string("\0\0\xff\xff\x80\x00\x4c\x00", 8),
         {clBlack, clWhite, RGB(128, 128, 128), RGB(76, 76, 76)}},
    };
    for (const auto& c : cases) {
        auto b = decode(c.file);
        ASSERT_EQ(b->Width(), 2) << c.what;
        ASSERT_EQ(b->Height(), 2) << c.what;
        EXPECT_EQ(b->PixelFormat(), pf24bit);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b->GetPixel(i % 2, i / 2), c.want[i]) << c.what << " pixel " << i;
    }
}

TEST(PortableMap, DataThatStopsEarlyLeavesTheRestWhite) {
    // Six samples are due and two arrive, so the cut falls inside the first row.
    auto b = decode(std::string("P5 3 2 255\n") + char(0) + char(0));
    EXPECT_EQ(b->GetPixel(1, 0), clBlack);
    EXPECT_EQ(b->GetPixel(2, 0), clWhite);
    EXPECT_EQ(b->GetPixel(0, 1), clWhite);
}

TEST(PortableMap, DamagedHeadersAreRefused) {
    for (const char* file : {"", "P", "P7 1 1 255\n", "Q6 1 1 255\n", "P6 0 1 255\n", "P6 1 1 0\n", "P6 1 1 70000\n",
                             "P6 1\n", "P2 a b c", "P6 -1 1 255\n"}) {
        try {
            decode(file);
            FAIL() << "accepted: " << file;
        } catch (const EPictureTooLarge&) {
            FAIL() << "size refused instead of the header: " << file;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), kMsgInvalidPortableMap) << file;
        }
    }
}

TEST(PortableMap, SizesPastTheLimitAreRefusedBeforeAllocating) {
    // No pixels follow these headers, but missing pixels alone are no error, so only the size can
    // cause the throw. The second picture is small in area and tests the length of one side.
    EXPECT_THROW(decode("P6 65535 65535 255\n"), EPictureTooLarge);
    EXPECT_THROW(decode("P4 70000 1\n"), EPictureTooLarge);
}

TEST(PortableMap, ReadingFromAStreamGivesTheDecodedPixels) {
    // Binary 8-bit pixmaps larger than the header block are read a block of
    // rows at a time: every way the data can end, or the header can run past
    // the first bytes, must give the same picture as decoding the whole file.
    auto pixmap = [](int w, int h, int maxval, const std::string& before = "") {
        std::string f = "P6\n" + before + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
        for (int i = 0; i < w * h * 3; ++i) f += char((i * 7 + i / 5) % (maxval + 1));
        return f;
    };
    const std::string plain = pixmap(301, 40, 255);
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"whole", plain},
        {"cut in a row", plain.substr(0, plain.size() - 1000)},
        {"cut in a pixel", plain.substr(0, plain.size() - 1001)},
        {"cut within the first bytes", plain.substr(0, 5000)},
        {"trailing bytes", plain + std::string(9000, 'x')},
        {"maxval 100", pixmap(301, 40, 100)},
        {"wide rows, a few to a block", pixmap(60000, 11, 255)},
        {"a comment past the first bytes", pixmap(301, 40, 255, "# " + std::string(5000, 'c') + "\n")},
        {"16-bit samples", pixmap(301, 40, 1000)},
    };
    for (const auto& c : cases) {
        auto want = decode(c.file);
        const std::vector<uint8_t> b = bytes(c.file);
        TReadOnlyMemoryStream stream(b);
        TPPMGraphic got;
        got.LoadFromStream(stream);
        ASSERT_EQ(got.Width(), want->Width()) << c.what;
        ASSERT_EQ(got.Height(), want->Height()) << c.what;
        EXPECT_EQ(0, std::memcmp(got.Bits(), want->Bits(), want->Stride() * size_t(want->Height()))) << c.what;
    }
    // The store itself: the first pixel of the top row, blue first.
    const std::vector<uint8_t> b = bytes(plain);
    TReadOnlyMemoryStream stream(b);
    TPPMGraphic got;
    got.LoadFromStream(stream);
    EXPECT_EQ(got.GetPixel(0, 0), RGB(0, 7, 14));
    EXPECT_EQ(got.GetPixel(1, 0), RGB(21, 28, 36));
    // A size past the limit is refused before the store is made, read this way too.
    const std::vector<uint8_t> huge = bytes("P6 65535 65535 255\n" + std::string(6000, 'x'));
    TReadOnlyMemoryStream hugeStream(huge);
    EXPECT_THROW(TPPMGraphic().LoadFromStream(hugeStream), EPictureTooLarge);
}
