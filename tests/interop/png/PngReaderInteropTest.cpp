// SPDX-License-Identifier: GPL-3.0-or-later
// Our PNG reader on files libpng writes: every colour type and bit depth,
// Adam7, tRNS and alpha composited onto white, gAMA ignored. Checked against
// a scalar reference of what each sample must become.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "codecs/png/pngimage.h"
#include "interop/png/LibpngPeer.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

// Tests the PNG reader on images built sample by sample. MakeImage draws samples from Noise, packs
// them with PutSample for libpng to encode, and works out the expected colour of each pixel with
// To8 and OverWhite, without using the reader. The first test compares that list with what
// TPNGObject loads for each layout. The second saves a loaded picture again and lets libpng check
// it. Noise depends only on its arguments, so a failing case repeats exactly.
uint32_t Noise(uint32_t x, uint32_t y, uint32_t k) {
    uint32_t h = x * 73856093u ^ y * 19349663u ^ k * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Packs as PNG does, high byte first and leftmost pixel in the top bits. Low depths are OR-ed in,
// so the row must start zeroed and v must fit the depth. At depth 2, index 5 starts at bit 10:
// byte 1, shifted left by 8 - 2 - 2 = 4.
void PutSample(std::vector<uint8_t>& row, size_t index, int depth, uint32_t v) {
    if (depth == 16) {
        row[2 * index] = uint8_t(v >> 8);
        row[2 * index + 1] = uint8_t(v);
    } else if (depth == 8) {
        row[index] = uint8_t(v);
    } else {
        size_t bit = index * size_t(depth);
        row[bit / 8] = uint8_t(row[bit / 8] | (v << (8 - depth - bit % 8)));
    }
}

// A sample to 8 bits the way the reader shows it: low depths scaled up, 16 bits cut to the high byte.
uint8_t To8(uint32_t v, int depth) {
    if (depth == 16) return uint8_t(v >> 8);
    // Maps the largest sample to 255 at each depth: at depth 2, sample 2 becomes 2 * 255 / 3 =
    // 170. At depth 8 the value stays as it is.
    return uint8_t(v * 255 / ((1u << depth) - 1));
}

// Adding 127 before dividing rounds to nearest. For c = 100 and a = 128: (12800 + 32385 + 127) /
// 255 = 177. Alpha 0 gives 255 and alpha 255 gives c unchanged.
uint8_t OverWhite(unsigned c, unsigned a) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); }

struct Made {
    std::vector<uint8_t> file;
    std::vector<TColor> expected;  // top row first
};

// A w × h image of one layout with samples from Noise, and the colours it must read as.
Made MakeImage(int colorType, int depth, bool interlaced, bool withTrns, uint32_t w, uint32_t h) {
    pngpeer::RawImage im;
    im.width = w;
    im.height = h;
    im.colorType = colorType;
    im.bitDepth = depth;
    im.interlaced = interlaced;
    const uint32_t maxv = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    // Samples per pixel by PNG colour type: grey 1, RGB 3, palette 1 (the index), grey with alpha
    // 2, RGBA 4.
    const int channels = colorType == 0 ? 1 : colorType == 2 ? 3 : colorType == 3 ? 1 : colorType == 4 ? 2 : 4;
    if (colorType == 3) {
        // The palette is filled to the depth's limit, so each masked sample is a valid index. The
        // casts wrap modulo 256: entry 7 has red 259 - 256 = 3.
        for (uint32_t i = 0; i <= maxv; ++i) im.palette.push_back({uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5 + 3)});
        if (withTrns) im.trnsAlpha = {255, 0, 128};  // entries beyond are opaque
        // A 1-bit palette has two entries, so the third alpha must go. Without tRNS the list is
        // empty and stays so.
        im.trnsAlpha.resize(std::min(im.trnsAlpha.size(), im.palette.size()));
    }
    // The transparent colour is the sample set of pixel (1, 0), so it occurs.
    uint32_t key[3] = {Noise(1, 0, 0) & maxv, Noise(1, 0, 1) & maxv, Noise(1, 0, 2) & maxv};
    if (withTrns && (colorType == 0 || colorType == 2)) {
        im.hasTrnsColor = true;
        // Grey and RGB fields are both filled; the colour type decides which ones count.
        im.trnsColor.gray = png_uint_16(key[0]);
        im.trnsColor.red = png_uint_16(key[0]);
        im.trnsColor.green = png_uint_16(key[1]);
        im.trnsColor.blue = png_uint_16(key[2]);
    }
    Made made;
    for (uint32_t y = 0; y < h; ++y) {
        // Rounds up to whole bytes: 17 one-bit pixels take (17 + 7) / 8 = 3. A fresh vector starts
        // zeroed, as PutSample needs.
        std::vector<uint8_t> row((size_t(w) * channels * depth + 7) / 8);
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t s[4];
            for (int k = 0; k < channels; ++k) {
                s[k] = Noise(x, y, uint32_t(k)) & maxv;
                PutSample(row, size_t(x) * channels + k, depth, s[k]);
            }
            uint8_t r, g, b;
            unsigned a = 255;
            switch (colorType) {
                case 0:
                    r = g = b = To8(s[0], depth);
                    // Compares the raw sample, not the 8-bit one. At 16 bits, two greys with the
                    // same high byte look alike, yet only the exact match is transparent.
                    if (im.hasTrnsColor && s[0] == key[0]) a = 0;
                    break;
                case 2:
                    r = To8(s[0], depth), g = To8(s[1], depth), b = To8(s[2], depth);
                    if (im.hasTrnsColor && s[0] == key[0] && s[1] == key[1] && s[2] == key[2]) a = 0;
                    break;
                case 3:
                    r = im.palette[s[0]].red, g = im.palette[s[0]].green, b = im.palette[s[0]].blue;
                    // Indices past the end of the alpha list keep the opaque 255 set above.
                    if (s[0] < im.trnsAlpha.size()) a = im.trnsAlpha[s[0]];
                    break;
                case 4:
                    r = g = b = To8(s[0], depth);
                    // Alpha is cut to 8 bits before compositing, like the colours. Blending at 16
                    // bits first could round differently.
                    a = To8(s[1], depth);
                    break;
                default:
                    r = To8(s[0], depth), g = To8(s[1], depth), b = To8(s[2], depth);
                    a = To8(s[3], depth);
                    break;
            }
            made.expected.push_back(RGB(OverWhite(r, a), OverWhite(g, a), OverWhite(b, a)));
        }
        im.rows.push_back(std::move(row));
    }
    made.file = pngpeer::EncodeRaw(im);
    return made;
}

TEST(PngReader, ReadsEveryColourTypeAndDepthOntoWhite) {
    struct Layout {
        int colorType, depth;
    };
    // All fifteen pairs of colour type and depth that PNG allows. Each runs with and without
    // Adam7, and the eleven of types 0, 2 and 3 again with tRNS: 30 + 22 = 52 files.
    const Layout layouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                              {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const char* seeds = std::getenv("LUMIVANCE_PNG_SEEDS");  // set to write the fuzz seeds
    for (const Layout& l : layouts) {
        for (bool interlaced : {false, true}) {
            for (bool trns : {false, true}) {
                if (trns && (l.colorType == 4 || l.colorType == 6)) continue;  // tRNS is not allowed there
                SCOPED_TRACE(testing::Message() << "colour type " << l.colorType << ", depth " << l.depth
                                                << (interlaced ? ", Adam7" : "") << (trns ? ", tRNS" : ""));
                // Neither 17 nor 13 is a multiple of 8, so Adam7 ends in partial blocks and
                // low-depth rows end inside a byte.
                Made made = MakeImage(l.colorType, l.depth, interlaced, trns, 17, 13);
                ASSERT_FALSE(made.file.empty());
                // Names tell the case, e.g. ct3-d2-adam7-trns.png. The directory must already
                // exist, since ofstream creates none.
                if (seeds != nullptr) {
                    std::ofstream(std::string(seeds) + "/ct" + std::to_string(l.colorType) + "-d" +
                                      std::to_string(l.depth) + (interlaced ? "-adam7" : "") +
                                      (trns ? "-trns" : "") + ".png",
                                  std::ios::binary)
                        .write(reinterpret_cast<const char*>(made.file.data()), std::streamsize(made.file.size()));
                }
                TPNGObject png;
                TReadOnlyMemoryStream in(made.file);
                // Turns a refusal by the reader into a failure that carries its message and the
                // traced case. FAIL also ends the test, so later layouts do not run.
                try {
                    png.LoadFromStream(in);
                } catch (const Exception& e) {
                    FAIL() << e.what();
                }
                ASSERT_EQ(png.Width(), 17);
                ASSERT_EQ(png.Height(), 13);
                TBitmap bitmap;
                bitmap.Assign(&png);
                int wrong = 0;
                // Expected colours are stored row by row from the top, so pixel (x, y) is entry y
                // * 17 + x. The first three mismatches are printed and the rest only counted.
                for (int y = 0; y < 13; ++y)
                    for (int x = 0; x < 17; ++x)
                        if (bitmap.GetPixel(x, y) != made.expected[size_t(y) * 17 + x] && ++wrong <= 3)
                            ADD_FAILURE() << "pixel (" << x << ", " << y << "): have " << std::hex
                                          << bitmap.GetPixel(x, y) << ", want " << made.expected[size_t(y) * 17 + x];
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

TEST(PngReader, WhatWeReadSavesAsAnRgbPngLibpngAgrees) {
    // Starts from 16-bit RGBA with Adam7, so the saved file must hold the colours already
    // composited onto white.
    Made made = MakeImage(6, 16, /*interlaced=*/true, /*withTrns=*/false, 5, 3);
    TPNGObject png;
    TReadOnlyMemoryStream in(made.file);
    png.LoadFromStream(in);
    TMemoryStream out;
    png.SaveToStream(out);
    auto d = pngpeer::Decode(out.Bytes());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_EQ(d.colorType, PNG_COLOR_TYPE_RGB);
    // Stepping by 3 relies on the saved file being RGB without transparency; an alpha channel
    // would shift each pixel after the first.
    for (size_t i = 0; i < made.expected.size(); ++i)
        EXPECT_EQ(RGB(d.pixels[3 * i], d.pixels[3 * i + 1], d.pixels[3 * i + 2]), made.expected[i]) << i;
}

}  // namespace
}  // namespace lumivance
