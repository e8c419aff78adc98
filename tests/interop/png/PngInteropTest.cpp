// SPDX-License-Identifier: GPL-3.0-or-later
// Our PNG files read back by libpng: every filter set, with and without
// Adam7, palette depths and transparency. Any libpng warning fails a case.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include "codecs/png/pngimage.h"
#include "interop/png/LibpngPeer.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

// The bitmap goes through TPNGObject into memory and comes back as the bytes of a complete PNG
// file. Decode and IdatStream take them as they are; only the pngcheck test puts them on disk.
std::vector<uint8_t> Write(const TBitmap& bitmap, TFilterSet filters, TInterlaceMethod interlace) {
    TPNGObject png;
    png.SetRowFilterSet(filters);
    png.SetInterlaceKind(interlace);
    png.Assign(&bitmap);
    TMemoryStream stream;
    png.SaveToStream(stream);
    return stream.Bytes();
}

// Compares libpng's expanded pixels with the bitmap's colours.
void ExpectSamePixels(const pngpeer::Decoded& d, const TBitmap& bitmap) {
    // ASSERT in a helper returns from the helper only, so the calling test runs on after a failure
    // here. Callers that look into the decoded result afterwards need a check of their own.
    ASSERT_TRUE(d.ok) << "libpng: " << d.error;
    for (const auto& w : d.warnings) ADD_FAILURE() << "libpng warning: " << w;
    // Both sizes must hold before the loop, which walks libpng's pixels with the bitmap's width
    // and height and would otherwise index past the end of them.
    ASSERT_EQ(d.width, uint32_t(bitmap.Width()));
    ASSERT_EQ(d.height, uint32_t(bitmap.Height()));
    // Channels is 3, or 4 when libpng expanded transparency to alpha. Stepping by it skips the
    // alpha byte, so only colours are compared.
    const size_t rowBytes = size_t(d.width) * d.channels;
    std::vector<uint8_t> bgr(size_t(bitmap.Width()) * 3);
    int mismatches = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.DecodeRowBGR(y, bgr.data());
        const uint8_t* p = d.pixels.data() + y * rowBytes;
        for (int x = 0; x < bitmap.Width(); ++x, p += d.channels) {
            const uint8_t* q = &bgr[3 * size_t(x)];
            // DecodeRowBGR delivers blue first and libpng red first, hence p[0] against q[2]. The
            // counter rises only for differing pixels: with ten of them, three are reported singly
            // and the final check shows the total of 10.
            if ((p[0] != q[2] || p[1] != q[1] || p[2] != q[0]) && ++mismatches <= 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): have " << int(p[0]) << "," << int(p[1]) << ","
                              << int(p[2]) << ", want " << int(q[2]) << "," << int(q[1]) << "," << int(q[0]);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

struct Size {
    int width, height;
};
// Odd sizes put Adam7 passes on their edges; 255 × 1 and 1 × 255 leave most
// passes empty; 640 × 480 is the photographic case.
const Size kSizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 2}, {5, 3}, {17, 13}, {255, 1}, {1, 255}, {640, 480}};

// The empty set stands beside {None} because naming no filter at all is a separate input to the
// writer.
const TFilterSet kFilterSets[] = {
    {},
    {TFilter::None},
    {TFilter::Sub},
    {TFilter::Up},
    {TFilter::Average},
    {TFilter::Paeth},
    {TFilter::Sub, TFilter::Up},
    {TFilter::None, TFilter::Sub, TFilter::Up, TFilter::Average, TFilter::Paeth},
};

TEST(PngInterop, LibpngReadsEveryFilterSetAndAdam7Exactly) {
    for (const Size& size : kSizes) {
        // The last argument differs for each size, even for mirrored ones: 2 × 1 gives 63 and 1 ×
        // 2 gives 33.
        auto bmp = test::MakePhotoBitmap(size.width, size.height, uint32_t(size.width * 31 + size.height));
        for (TFilterSet filters : kFilterSets) {
            for (auto interlace : {TInterlaceMethod::None, TInterlaceMethod::Adam7}) {
                SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", filter bits "
                                                << int(filters.Bits()) << ", interlace " << int(interlace));
                auto d = pngpeer::Decode(Write(*bmp, filters, interlace));
                EXPECT_EQ(d.colorType, PNG_COLOR_TYPE_RGB);
                // The cast works because the enumerators are expected to carry the IHDR values, 0
                // for no interlacing and 1 for Adam7.
                EXPECT_EQ(d.interlace, int(interlace));
                ExpectSamePixels(d, *bmp);
            }
        }
    }
}

TEST(PngInterop, LibpngReadsPaletteBitmapsOfEveryDepth) {
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit}) {
        // Widths such as 5 and 17 end a row inside a byte at low depths: 17 pixels take 3 bytes at
        // 1 bit and 9 bytes at 4 bits, the last one partly filled.
        for (const Size& size : {Size{1, 1}, Size{5, 3}, Size{17, 13}, Size{255, 1}, Size{1, 255}}) {
            // The photo converted to the halftone palette (8 bits) or the
            // standard colours (1 and 4 bits).
            auto bmp = test::MakePhotoBitmap(size.width, size.height);
            bmp->SetPixelFormat(format);
            for (auto interlace : {TInterlaceMethod::None, TInterlaceMethod::Adam7}) {
                SCOPED_TRACE(testing::Message() << BitsPerPixelOf(format) << " bits, " << size.width << " x "
                                                << size.height << ", interlace " << int(interlace));
                auto d = pngpeer::Decode(Write(*bmp, TFilterSet::FromBits(0x1F), interlace));
                EXPECT_EQ(d.colorType, PNG_COLOR_TYPE_PALETTE);
                // Decode takes the depth from IHDR before it asks libpng to expand the samples, so
                // this sees the stored 1, 4 or 8 bits.
                EXPECT_EQ(d.bitDepth, BitsPerPixelOf(format));
                // The full table is expected, 2, 16 or 256 entries, even for the 1 × 1 picture
                // that can use only one of them.
                EXPECT_EQ(d.palette.size(), size_t(1) << BitsPerPixelOf(format));
                ExpectSamePixels(d, *bmp);
            }
        }
    }
}

TEST(PngInterop, LibpngSeesTheTransparentColour) {
    auto rgb = test::MakePhotoBitmap(17, 13);
    rgb->SetTransparent(true);
    rgb->SetTransparentColor(RGB(10, 20, 30));
    auto d = pngpeer::Decode(Write(*rgb, {TFilter::Sub}, TInterlaceMethod::None));
    ASSERT_TRUE(d.ok) << d.error;
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    ASSERT_TRUE(d.hasTrns);
    // For 8-bit images tRNS holds the plain sample in a 16-bit field, so red is 10 and not 2570,
    // its value scaled to 16 bits.
    EXPECT_EQ(d.trnsColor.red, 10);
    EXPECT_EQ(d.trnsColor.green, 20);
    EXPECT_EQ(d.trnsColor.blue, 30);

    auto pal = test::MakePhotoBitmap(9, 9);
    pal->SetPixelFormat(pf8bit);
    // The transparent colour is given by value, taken from entry 40, and the writer has to arrive
    // at that index again.
    const TColor target = ColorOf(pal->ColorTable()[40]);
    pal->SetTransparent(true);
    pal->SetTransparentColor(target);
    d = pngpeer::Decode(Write(*pal, {TFilter::Sub}, TInterlaceMethod::Adam7));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    ASSERT_TRUE(d.hasTrns);
    // In a palette image tRNS lists alphas from index 0 and may stop early, the rest counting as
    // opaque. Reaching entry 40 takes 41 values, and the size must hold before the two lookups
    // below.
    ASSERT_EQ(d.trnsAlpha.size(), 41u);
    EXPECT_EQ(d.trnsAlpha[39], 255);
    EXPECT_EQ(d.trnsAlpha[40], 0);
    EXPECT_EQ(d.channels, 4);  // libpng expanded the transparency to alpha
}

// Pictures large enough to be compressed in pieces on several cores.
TEST(PngInterop, LibpngReadsLargePicturesCompressedInPieces) {
    auto rgb = test::MakePhotoBitmap(1200, 900, 5);
    for (auto interlace : {TInterlaceMethod::None, TInterlaceMethod::Adam7}) {
        for (TFilterSet filters : {TFilterSet{TFilter::Sub}, TFilterSet::FromBits(0x1F)}) {
            SCOPED_TRACE(testing::Message() << "filter bits " << int(filters.Bits()) << ", interlace "
                                            << int(interlace));
            ExpectSamePixels(pngpeer::Decode(Write(*rgb, filters, interlace)), *rgb);
        }
    }
    auto pal = test::MakePhotoBitmap(1500, 1000, 6);
    pal->SetPixelFormat(pf8bit);
    ExpectSamePixels(pngpeer::Decode(Write(*pal, {TFilter::Sub}, TInterlaceMethod::None)), *pal);
}

// The whole zlib stream inflated at once: the filtered rows with their type bytes.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream, size_t expected) {
    // The spare byte lets a stream that is one byte too long inflate and show up as a different
    // length; a longer one makes uncompress fail.
    std::vector<uint8_t> out(expected + 1);
    uLongf length = uLongf(out.size());
    // EXPECT is used because ASSERT cannot return from a function with a result. Z_OK also means
    // that the stream was complete and its Adler-32 matched.
    EXPECT_EQ(uncompress(out.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(length);
    return out;
}

TEST(PngInterop, ExportRowsMatchLibpngsAndCompressNoWorseThanItsZlib) {
    // libpng at the export's settings: Sub only, zlib level 7, 15-bit window,
    // memory level 8 and the default strategy set explicitly. Both files must
    // carry the same filtered rows; ours (libdeflate, in pieces on large
    // pictures) must be no larger, and its header must name level 7 too.
    struct Case {
        int width, height;
        TPixelFormat format;
    };
    // The 8-bit case skips the comparison with libpng's file, since EncodeRGB writes RGB only, and
    // goes straight to the pixel check.
    for (const Case c : {Case{640, 480, pf24bit}, Case{1500, 1000, pf24bit}, Case{1500, 1000, pf8bit}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto bmp = test::MakePhotoBitmap(c.width, c.height);
        if (c.format != pf24bit) bmp->SetPixelFormat(c.format);
        std::vector<uint8_t> ours = Write(*bmp, {TFilter::Sub}, TInterlaceMethod::None);
        if (c.format == pf24bit) {
            // The rows vector points into these buffers, so they are all allocated up front and
            // must outlive the EncodeRGB call.
            std::vector<std::vector<uint8_t>> rgb(size_t(c.height), std::vector<uint8_t>(size_t(c.width) * 3));
            std::vector<const uint8_t*> rows;
            for (int y = 0; y < c.height; ++y) {
                const uint8_t* s = bmp->ScanLineRead(y);
                for (int x = 0; x < c.width; ++x) {
                    rgb[size_t(y)][3 * size_t(x)] = s[3 * x + 2];
                    rgb[size_t(y)][3 * size_t(x) + 1] = s[3 * x + 1];
                    rgb[size_t(y)][3 * size_t(x) + 2] = s[3 * x];
                }
                rows.push_back(rgb[size_t(y)].data());
            }
            // With a single filter allowed there is no choice to make per row, so the filtered
            // bytes can be compared exactly.
            auto theirs = pngpeer::EncodeRGB(rows, uint32_t(c.width), PNG_FILTER_SUB, 7);
            ASSERT_FALSE(theirs.empty());
            auto a = pngpeer::IdatStream(ours), b = pngpeer::IdatStream(theirs);
            // One type byte precedes each row: 480 × (640 × 3 + 1) = 922080 bytes for the first
            // case.
            const size_t filtered = size_t(c.height) * (size_t(c.width) * 3 + 1);
            // The streams are compared inflated, because two deflate encoders may pack the same
            // rows differently.
            EXPECT_TRUE(Inflate(a, filtered) == Inflate(b, filtered)) << "the filtered rows differ";
            // IdatStream drops chunk headers and CRCs, so the way a file is split into IDAT chunks
            // does not affect the sizes.
            EXPECT_LE(a.size(), b.size());
            ASSERT_GE(a.size(), 2u);
            // The low four bits, 8, name deflate and the high four, 7, a 32 KB window, matching
            // the 15 bits set in the peer.
            EXPECT_EQ(a[0], 0x78);
            EXPECT_EQ(a[1], 0xDA);  // FLEVEL 3: levels 7 to 9
        }
        ExpectSamePixels(pngpeer::Decode(ours), *bmp);
    }
}

// pngcheck inflates every IDAT stream and checks its Adler-32 and the CRCs:
// one piece, several pieces joined, Adam7 over pieces, zlib's small stream.
TEST(PngInterop, PngcheckAcceptsEveryStreamKind) {
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "pngcheck is not installed";
    struct Case {
        int width, height;
        TPixelFormat format;
        TInterlaceMethod interlace;
    };
    const std::string dir = test::MakeTempDir("png-pngcheck");
    for (const Case c : {Case{1, 1, pf24bit, TInterlaceMethod::None}, Case{64, 48, pf24bit, TInterlaceMethod::None},
                         Case{2000, 1500, pf24bit, TInterlaceMethod::None},
                         Case{1000, 1000, pf24bit, TInterlaceMethod::Adam7},
                         Case{3000, 2000, pf8bit, TInterlaceMethod::None}}) {
        // The size alone names the file, so two cases of equal size would overwrite each other.
        const std::string file = dir + "/" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
        SCOPED_TRACE(file);
        auto bmp = test::MakePhotoBitmap(c.width, c.height);
        if (c.format != pf24bit) bmp->SetPixelFormat(c.format);
        test::WriteFile(file, Write(*bmp, {TFilter::Sub}, c.interlace));
        // The result is 0 only if the shell ran and pngcheck ended with success.
        EXPECT_EQ(std::system(("pngcheck -q " + file).c_str()), 0);
    }
}

}  // namespace
}  // namespace lumivance
