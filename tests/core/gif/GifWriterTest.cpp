// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF writer: LZW data our decoder reads back exactly, still pictures
// with exact or chosen colours, alpha, and animations whose frames, delays
// and loop count survive a read and a write.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "codecs/gif/GifWriter.h"
#include "core/gif/GifTestUtil.h"
#include "core/gif/GifWriterTestUtil.h"
#include "runtime/Exception.h"
#include "support/GifBuilder.h"

namespace lumivance::test {
namespace {

// Decodes raw image data through a bare frame, with no GIF header around it. It catches nothing,
// so an exception from DecodePixels fails the calling test. When asked for, `warnings` is
// overwritten, not appended to, and `end` gets the stream position right after decoding.
std::vector<uint8_t> decodeData(const std::vector<uint8_t>& data, int width, int height, bool interlaced,
                                std::vector<std::string>* warnings = nullptr, int64_t* end = nullptr) {
    TGIFImage gif;
    std::vector<std::string> seen;
    gif.OnGifWarning = [&](TObject*, int, const std::string& m) { seen.push_back(m); };
    TGIFSubImage frame(&gif);
    frame.SetDescriptor(0, 0, width, height, interlaced ? 0x40 : 0);
    TReadOnlyMemoryStream s(data);
    DecodePixels(frame, s);
    if (warnings) *warnings = seen;
    if (end) *end = s.Position();
    // The pointer pair makes the vector copy the pixels while `frame` still exists; a pointer or
    // view into the frame would dangle once the function returns.
    return {frame.Pixels().Data(), frame.Pixels().Data() + frame.Pixels().Size()};
}

// Pixel patterns that reach every corner of the table: noise fills it
// fast and forces clear codes, long runs build long strings, and the
// saw-tooth repeats strings the table has just defined (the code being
// defined is sent).
TEST(GifLzwEncoder, OurDecoderReadsBackEveryPattern) {
    // The fixed seed gives the same noise on each run, so a failing pattern can be reproduced.
    std::mt19937 random(5);
    struct Case {
        const char* name;
        int codeSize;
        size_t count;
        int kind;  // 0 noise, 1 runs, 2 one value, 3 saw-tooth
    };
    // The big counts push the code table past its 4096 entries. For one repeated value a greedy
    // encoder sends strings of 1, 2, 3, ... pixels, so 200000 pixels take only about 632 codes.
    // The one- and two-pixel cases cover data that ends before any string can repeat.
    const Case cases[] = {
        {"noise 8 bits", 8, 70000, 0}, {"noise 2 bits", 2, 50000, 0}, {"noise 5 bits", 5, 30000, 0},
        {"runs", 8, 90000, 1},         {"one value", 2, 200000, 2},  {"saw-tooth", 3, 40000, 3},
        {"one pixel", 8, 1, 0},        {"two pixels", 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels(c.count);
        // Indices must stay below this or the encoder refuses them: codeSize 2 gives 4, so values
        // run from 0 to 3.
        const unsigned limit = 1u << c.codeSize;
        for (size_t i = 0; i < c.count; ++i) {
            switch (c.kind) {
                case 0: pixels[i] = uint8_t(random() % limit); break;
                // The divisor climbs from 1 to 300 and starts over. The first 300 pixels are all
                // 0, since i / (1 + i) is 0; then i = 300 gives 300 % 256 = 44, i = 301 gives 150,
                // and by i = 599 the value has sunk to 1. Rapid change and long runs thus
                // alternate.
                case 1: pixels[i] = uint8_t((i / (1 + (i % 300))) % limit); break;
                case 2: pixels[i] = uint8_t(limit - 1); break;
                // With codeSize 3 the values climb 0 to 7 over and over, but each position
                // divisible by 7 takes a random value, so that repeats keep breaking off at new
                // places.
                default: pixels[i] = uint8_t((i % 7 == 0 ? random() : i) % limit); break;
            }
        }
        std::vector<uint8_t> data;
        AppendGifImageData(data, pixels, c.codeSize);
        data.push_back(0x3B);  // what follows the image data in a file
        std::vector<std::string> warnings;
        int64_t end = 0;
        // The whole pattern is decoded as a single row. No file header is involved, so the row may
        // be wider than the 65535 pixels a GIF's 16-bit width can hold. This call also fills
        // `warnings` and `end`, which the checks below read.
        EXPECT_EQ(decodeData(data, int(c.count), 1, false, &warnings, &end), pixels);
        EXPECT_TRUE(warnings.empty());
        // The end code was met and the stream left right behind the terminator.
        EXPECT_EQ(end, int64_t(data.size()) - 1);
        // Sub-blocks: full ones of 255 bytes, one shorter, the terminator.
        size_t at = 1;
        // `at` starts behind the code size byte and from then on lands on length bytes only, so a
        // wrong length would send the walk off the block boundaries.
        while (data[at] != 0) {
            const size_t length = data[at];
            at += 1 + length;
            // A non-zero byte here is the length of a further block, so the block just passed was
            // not the last and has to be full. The last one may have any length from 1 to 255.
            if (data[at] != 0) {
                EXPECT_EQ(length, 255u);
            }
        }
        // The walk stops on the terminator, which is second to last because the 0x3B added above
        // comes after it.
        EXPECT_EQ(at, data.size() - 2);
    }
}

// A size of 9 bits would hold all five indices, so that call shows that the size itself is
// refused. The last call has a permitted size and fails on the index 4, as 2 bits end at 3.
TEST(GifLzwEncoder, RefusesBadCodeSizesAndIndices) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> pixels{0, 1, 2, 3, 4};
    EXPECT_THROW(AppendGifImageData(out, pixels, 1), EInvalidGraphicOperation);
    EXPECT_THROW(AppendGifImageData(out, pixels, 9), EInvalidGraphicOperation);
    EXPECT_THROW(AppendGifImageData(out, pixels, 2), EInvalidGraphicOperation);  // 4 is beyond 2 bits
}

// The 33 rows split into passes of 5, 4, 8 and 16 rows, so the passes differ in length and a wrong
// start or step moves rows.
TEST(GifLzwEncoder, InterlacedRowsDecodeToThePicture) {
    const int width = 177, height = 33;
    std::vector<uint8_t> pixels(size_t(width) * height);
    // Each row is the one above shifted by 7. The largest shift is 32 * 7 = 224, below 256, so no
    // two rows are alike and a misplaced row shows up.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / width * 7 + i % width) % 256);
    std::vector<uint8_t> data;
    AppendGifImageData(data, GifInterlaceRows(pixels, width, height), 8);
    EXPECT_EQ(decodeData(data, width, height, true), pixels);
    // The round trip proves that writer and decoder agree with each other; this line also holds
    // the writer's row order against the test helper's.
    EXPECT_EQ(GifInterlaceRows(pixels, width, height), InterlaceRows(pixels, width, height));
}

// ---- Still pictures -----------------------------------------------------------------

std::vector<uint8_t> encodeRgb(const std::vector<uint8_t>& rgb, int width, int height, TGifWriteOptions options = {}) {
    // The temporary bitmap lives until EncodeGIF has returned, so the result must not refer to it;
    // it is a vector of its own.
    return EncodeGIF(*BitmapOfRgb(rgb, width, height), options);
}

TEST(GifWriter, FewColoursAreWrittenExactly) {
    struct Case {
        int width, height, colors;
        bool interlace;
        TGifDither dither;
    };
    // Most cases ask for dithering, which must change nothing when the colours fit the table. 256
    // fills the table to the last entry, 65535 is the widest a GIF can be, and 7 × 5 with 35 has
    // as many colours as pixels.
    const Case cases[] = {
        {64, 48, 256, false, TGifDither::FloydSteinberg},
        {64, 48, 256, true, TGifDither::FloydSteinberg},
        {40, 30, 2, false, TGifDither::None},
        {1, 1, 1, false, TGifDither::FloydSteinberg},
        {1, 300, 17, true, TGifDither::FloydSteinberg},
        {300, 1, 100, false, TGifDither::FloydSteinberg},
        {65535, 1, 3, false, TGifDither::FloydSteinberg},
        {7, 5, 35, true, TGifDither::FloydSteinberg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.colors));
        // The seed comes from the size, so the two 64 × 48 cases encode the same picture and
        // differ in interlacing alone.
        const std::vector<uint8_t> rgb = RgbWithColors(c.width, c.height, c.colors, unsigned(c.width * c.height));
        TGifWriteOptions options;
        options.interlace = c.interlace;
        options.dither = c.dither;
        const std::vector<uint8_t> file = encodeRgb(rgb, c.width, c.height, options);
        // giflib reads the file as well, because an error that our writer and our decoder share
        // would cancel out in our own round trip.
        for (const RgbAnimation& back : {DecodeOurs(file), DecodeGiflib(file)}) {
            ASSERT_EQ(back.error, "");
            ASSERT_EQ(back.frames.size(), 1u);
            EXPECT_EQ(back.width, c.width);
            // Comparing inside EXPECT_TRUE keeps a failure from printing whole pixel arrays, which
            // reach 196605 bytes in the widest case.
            EXPECT_TRUE(back.frames[0] == rgb);
        }
        LoadedGif loaded = LoadGif(file);
        EXPECT_TRUE(loaded.warnings.empty());
        EXPECT_EQ(loaded.image->Images()[0].Interlaced(), c.interlace);
        // The table holds the colours, padded to a power of two, no larger.
        const int entries = loaded.image->GlobalColorMap().Count();
        // Together the two bounds admit exactly one power of two: 17 colours allow 17 to 33
        // entries, so 32, and 35 colours allow 35 to 69, so 64. A single colour still needs 2
        // entries, the smallest table a GIF has.
        EXPECT_GE(entries, std::max(2, c.colors));
        EXPECT_LT(entries, 2 * std::max(2, c.colors));
    }
}

TEST(GifWriter, ColoursOptionBelowThePictureColoursQuantises) {
    const std::vector<uint8_t> rgb = RgbWithColors(50, 40, 40, 3);
    TGifWriteOptions options;
    // 16 is a power of two, so no padding is added and the entry count can be checked exactly.
    options.colors = 16;
    const std::vector<uint8_t> file = encodeRgb(rgb, 50, 40, options);
    LoadedGif loaded = LoadGif(file);
    EXPECT_EQ(loaded.image->GlobalColorMap().Count(), 16);
    TGifWriteOptions exact;
    // The limit is inclusive: a picture with exactly as many colours as the option allows is kept
    // without loss.
    exact.colors = 40;
    EXPECT_TRUE(DecodeOurs(encodeRgb(rgb, 50, 40, exact)).frames[0] == rgb);
}

TEST(GifWriter, AlphaBelowHalfBecomesTheTransparentIndex) {
    const int width = 20, height = 10;
    TBitmap b;
    b.SetImage(pf32bit, width, height, {});
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // Bytes lie in the order blue, green, red, alpha, which is why the check further down
            // expects RGB(99, y * 20, x * 10).
            row[4 * x] = uint8_t(x * 10);
            row[4 * x + 1] = uint8_t(y * 20);
            row[4 * x + 2] = 99;
            // Columns 0 to 8 have alpha 0, column 9 has 127, column 10 has 128 and the rest 255,
            // so the threshold is pinned between 127 and 128.
            row[4 * x + 3] = uint8_t(x < 10 ? (x == 9 ? 127 : 0) : (x == 10 ? 128 : 255));
        }
    }
    // The ten opaque columns and ten rows make 100 different colours. With the transparent entry
    // they still fit one table, so the colours can be compared exactly.
    const std::vector<uint8_t> file = EncodeGIF(b);
    LoadedGif loaded = LoadGif(file);
    ASSERT_EQ(loaded.error, "");
    const TGIFSubImage& frame = loaded.image->Images()[0];
    ASSERT_TRUE(frame.HasTransparency);
    const uint8_t transparent = frame.FillValue();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t index = frame.Pixels().Data()[size_t(y) * width + size_t(x)];
            if (x < 10) {
                EXPECT_EQ(index, transparent) << x << "," << y;
            } else {
                // An opaque pixel that shared the transparent index would vanish when drawn,
                // whatever colour the table holds there.
                EXPECT_NE(index, transparent) << x << "," << y;
                EXPECT_EQ(frame.ActiveColors().Color(index), RGB(99, uint8_t(y * 20), uint8_t(x * 10)));
            }
        }
    // giflib sees the same: white where transparent (its compositor's screen).
    const RgbAnimation back = DecodeGiflib(file);
    ASSERT_EQ(back.error, "");
    // Byte 0 is the red of pixel (0, 0), which is transparent. Byte 30 below is the red of pixel
    // (10, 0), the first with alpha 128, and so keeps its 99.
    EXPECT_EQ(back.frames[0][0], 255);
    EXPECT_EQ(back.frames[0][3 * 10], 99);

    // A 32-bit bitmap whose fourth bytes are all 0 is opaque.
    TBitmap opaque;
    opaque.SetImage(pf32bit, 4, 4, std::vector<uint8_t>(64, 0x40));
    // Clears just the alpha bytes; blue, green and red stay 0x40. Were alpha taken at its word,
    // the picture would come out wholly transparent.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) opaque.ScanLine(y)[4 * x + 3] = 0;
    LoadedGif o = LoadGif(EncodeGIF(opaque));
    EXPECT_FALSE(o.image->Images()[0].HasTransparency);
    EXPECT_EQ(ColorizerDraw(*o.image)->GetPixel(2, 2), RGB(0x40, 0x40, 0x40));
}

TEST(GifWriter, ManyColoursGetAChosenPaletteOfGoodQuality) {
    const int width = 320, height = 240;
    const std::vector<uint8_t> rgb = RgbPhotoLike(width, height, 1);
    // Dithering gets the lower quality bar below because it spreads errors on purpose: local
    // averages improve while single pixels move further from the source. With a peak of 255, 31 dB
    // is a root mean square error of about 7 levels and 28 dB about 10.
    for (TGifDither dither : {TGifDither::None, TGifDither::FloydSteinberg}) {
        SCOPED_TRACE(int(dither));
        TGifWriteOptions options;
        options.dither = dither;
        const std::vector<uint8_t> file = encodeRgb(rgb, width, height, options);
        const RgbAnimation ours = DecodeOurs(file), theirs = DecodeGiflib(file);
        ASSERT_EQ(ours.error, "");
        EXPECT_TRUE(ours.frames[0] == theirs.frames[0]);
        // Smooth waves with ±3 noise: 256 well-chosen colours keep them
        // within a few levels.
        EXPECT_GT(PsnrOf(ours.frames[0], rgb), dither == TGifDither::None ? 31.0 : 28.0);
    }
}

TEST(GifWriter, WithoutDitherEveryPixelTakesItsNearestEntry) {
    const std::vector<uint8_t> rgb = RgbPhotoLike(120, 90, 2);
    std::vector<uint32_t> keys(rgb.size() / 3);
    // Packs a pixel as 0xRRGGBB, so 10, 20, 30 becomes 0x0A141E. Histogram and mapper are fed the
    // same keys.
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = uint32_t(rgb[3 * i]) << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
    TGifHistogram h;
    h.Add(keys.data(), keys.size());
    for (int colors : {2, 7, 64, 256}) {
        const std::vector<TGifColor> palette = GifChoosePalette(h, colors);
        EXPECT_LE(int(palette.size()), colors);
        const std::vector<uint8_t> indices = GifMapPixels(keys.data(), 120, 90, palette, TGifDither::None, -1);
        // A full palette search for each pixel would be slow, so every seventh is sampled, 1543 of
        // the 10800. The step shares no factor with the width of 120, so the samples move through
        // all columns.
        for (size_t i = 0; i < keys.size(); i += 7) {
            const TGifColor c = GifColorOf(keys[i]);
            auto d = [&](const TGifColor& p) {
                return (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
            };
            int best = 0;
            for (size_t k = 1; k < palette.size(); ++k)
                if (d(palette[k]) < d(palette[size_t(best)])) best = int(k);
            // Distances are compared, not indices: two entries can be equally near, and either is
            // then a correct answer.
            ASSERT_EQ(d(palette[indices[i]]), d(palette[size_t(best)])) << i;
        }
    }
}

TEST(GifWriter, DitherStaysOutOfFlatAreas) {
    // A flat field of a colour between two palette entries, beside a
    // gradient: the field comes out as one index.
    const int width = 64, height = 32;
    std::vector<uint32_t> keys(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            keys[size_t(y) * width + x] = x < 32 ? 0x808080u : uint32_t(x * 4) << 16 | uint32_t(y * 8) << 8;
    // The flat colour 128 is 8 away from entry 2 (120) and 12 away from entry 3 (140). Plain
    // Floyd-Steinberg would hand 8 * 7/16 = 3.5 to the right-hand neighbour, whose 131.5 is past
    // the midpoint 130 and would turn into entry 3.
    const std::vector<TGifColor> palette{{0, 0, 0}, {255, 255, 255}, {120, 120, 120}, {140, 140, 140}, {200, 100, 0}};
    const std::vector<uint8_t> indices = GifMapPixels(keys.data(), width, height, palette, TGifDither::FloydSteinberg, -1);
    // Column 31 is left out because it touches the gradient, where dithering may begin.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 31; ++x) EXPECT_EQ(indices[size_t(y) * width + x], 2) << x << "," << y;
    // ... while the gradient does take more than its nearest entries.
    const std::vector<uint8_t> plain = GifMapPixels(keys.data(), width, height, palette, TGifDither::None, -1);
    // Without this check a mapper that never dithers would pass. Undithered flat pixels take entry
    // 2 too, so the difference has to come from outside the columns checked above.
    EXPECT_NE(indices, plain);
}

TEST(GifWriter, RefusesWhatAGifCannotHold) {
    TBitmap empty;
    EXPECT_THROW(EncodeGIF(empty), EInvalidGraphicOperation);
    TBitmap small;
    small.SetImage(pf24bit, 2, 2, {});
    // The 2 × 2 bitmap is valid, so the option alone causes the refusal. These values lie just
    // outside the 2 to 256 entries a GIF colour table can have.
    for (int colors : {0, 1, 257}) {
        TGifWriteOptions options;
        options.colors = colors;
        EXPECT_THROW(EncodeGIF(small, options), EInvalidGraphicOperation) << colors;
    }
}

// ---- Animations ---------------------------------------------------------------------

TAnimation animationOf(const std::vector<std::vector<uint8_t>>& frames, int width, int height,
                       const std::vector<int>& delaysMs, int loop) {
    // Every frame is a full picture of the animation's size, and delays are in milliseconds.
    // `delaysMs` needs at least one entry per frame, since it is indexed without a check.
    TAnimation a;
    a.width = width;
    a.height = height;
    a.loopCount = loop;
    for (size_t i = 0; i < frames.size(); ++i) a.frames.push_back({BitmapOfRgb(frames[i], width, height), delaysMs[i]});
    return a;
}

// A square moving over a background that has `colors` colours.
std::vector<std::vector<uint8_t>> movingSquare(int width, int height, int count, int colors, unsigned seed) {
    // All frames share this background, so they differ only where the square is or was. The square
    // covers rows 5 to 14, hence the height must be at least 15, while its columns are clipped at
    // the right edge.
    const std::vector<uint8_t> background = RgbWithColors(width, height, colors, seed);
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < count; ++f) {
        std::vector<uint8_t> rgb = background;
        for (int y = 5; y < 15; ++y)
            for (int x = 3 * f; x < 3 * f + 10 && x < width; ++x) {
                // Green grows by 10 a frame, so each frame brings a colour of its own: frame 2
                // paints columns 6 to 15 with (250, 20, 5). Where old and new square overlap, the
                // pixels therefore change too.
                uint8_t* p = &rgb[(size_t(y) * width + size_t(x)) * 3];
                p[0] = 250;
                p[1] = uint8_t(10 * f);
                p[2] = 5;
            }
        frames.push_back(rgb);
    }
    return frames;
}

TEST(GifAnimationWriter, FramesDelaysAndLoopSurviveExactly) {
    const int width = 60, height = 40;
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> frames;
        int loop;
        bool interlace;
    };
    // No single table can hold these colours, so exact frames are possible only with tables of
    // their own.
    std::vector<std::vector<uint8_t>> distinct;  // 200 colours each, 1000 in all
    for (unsigned f = 0; f < 5; ++f) distinct.push_back(RgbWithColors(width, height, 200, 100 + f));
    std::vector<std::vector<uint8_t>> still = movingSquare(width, height, 4, 30, 1);
    // The copy must still be written as a frame, or the frame count and the delays after it would
    // shift.
    still[2] = still[1];  // a frame that changes nothing
    // The square adds up to six colours to its background: 50 + 6 = 56 is far from the limit,
    // while 248 + 6 = 254 nearly fills the table. The loop counts all differ, so a fixed value
    // cannot pass.
    const Case cases[] = {
        {"one table", movingSquare(width, height, 6, 50, 1), 0, false},
        {"full table", movingSquare(width, height, 6, 248, 2), 3, true},
        {"local tables", distinct, 1, false},
        {"unchanged frame", still, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> delays;
        // Gives 20, 50, 80, ... ms, read back as 2, 5, 8, ... centiseconds. Multiples of 10 keep
        // rounding out of this test.
        for (size_t i = 0; i < c.frames.size(); ++i) delays.push_back(int(i) * 30 + 20);
        TGifWriteOptions options;
        options.interlace = c.interlace;
        const std::vector<uint8_t> file =
            EncodeAnimatedGIF(animationOf(c.frames, width, height, delays, c.loop), options);
        for (const RgbAnimation& back : {DecodeOurs(file), DecodeGiflib(file)}) {
            ASSERT_EQ(back.error, "");
            ASSERT_EQ(back.frames.size(), c.frames.size());
            EXPECT_EQ(back.loopCount, c.loop);
            for (size_t i = 0; i < c.frames.size(); ++i) {
                EXPECT_TRUE(back.frames[i] == c.frames[i]) << "frame " << i;
                EXPECT_EQ(back.delays[i], delays[i] / 10);
            }
        }
        // Re-encoding what was read gives the same frames again.
        LoadedGif loaded = LoadGif(file);
        // Takes the file through composing and writing a second time. The decoded frames are
        // compared rather than the bytes, so the second file may be laid out differently.
        const std::vector<uint8_t> again = EncodeAnimatedGIF(ComposeGIFAnimation(*loaded.image), options);
        EXPECT_TRUE(DecodeOurs(again).frames == DecodeOurs(file).frames);
    }
}

TEST(GifAnimationWriter, LaterFramesCoverOnlyWhatChanged) {
    const int width = 80, height = 60;
    const auto frames = movingSquare(width, height, 5, 20, 3);
    // At most 25 colours occur, so one global table is enough. The size limit at the end is 80 *
    // 60 * 2 = 9600 bytes for five frames of 4800 pixels.
    const std::vector<uint8_t> file = EncodeAnimatedGIF(animationOf(frames, width, height, {100, 100, 100, 100, 100}, 0));
    LoadedGif loaded = LoadGif(file);
    ASSERT_EQ(loaded.image->Images().Count(), 5);
    EXPECT_EQ(loaded.image->Images()[0].Width(), width);
    // Frame 1 must cover the old columns 0 to 9 and the new ones 3 to 12, so it starts at 0 and is
    // 13 wide. Frame 4 replaces 9 to 18 by 12 to 21 and starts at 9.
    for (int i = 1; i < 5; ++i) {
        const TGIFSubImage& f = loaded.image->Images()[i];
        // The square moves 3 pixels a frame: old and new place, 13 × 10.
        EXPECT_EQ(f.Left(), 3 * (i - 1));
        EXPECT_EQ(f.Top(), 5);
        EXPECT_EQ(f.Width(), 13);
        EXPECT_EQ(f.Height(), 10);
        EXPECT_EQ(f.ColorMap().Count(), 0);  // the global table serves
    }
    // Whole frames written again would be much larger.
    EXPECT_LT(file.size(), size_t(width * height) * 2);
}

TEST(GifAnimationWriter, ManyColouredFramesShareOneChosenPalette) {
    const int width = 96, height = 64;
    std::vector<std::vector<uint8_t>> frames;
    const std::vector<uint8_t> photo = RgbPhotoLike(width, height, 4);
    for (int f = 0; f < 4; ++f) {
        std::vector<uint8_t> rgb = photo;
        // Shifts the bytes of the top 20 rows by 9 a frame and leaves the rest alone. Values wrap
        // at 256: in frame 3 a byte of 240 becomes 11.
        for (size_t i = 0; i < size_t(width) * 20 * 3; ++i) rgb[i] = uint8_t(rgb[i] + f * 9);
        frames.push_back(rgb);
    }
    const std::vector<uint8_t> file = EncodeAnimatedGIF(animationOf(frames, width, height, {40, 40, 40, 40}, 0));
    const RgbAnimation ours = DecodeOurs(file), theirs = DecodeGiflib(file);
    ASSERT_EQ(ours.frames.size(), 4u);
    LoadedGif loaded = LoadGif(file);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(ours.frames[size_t(i)] == theirs.frames[size_t(i)]);
        EXPECT_GT(PsnrOf(ours.frames[size_t(i)], frames[size_t(i)]), 27.0) << i;
        // An empty local table means that the frame uses the global one, which here has to serve
        // all four.
        EXPECT_EQ(loaded.image->Images()[i].ColorMap().Count(), 0);
        // Only the changing band is written after the first frame.
        if (i > 0) {
            EXPECT_EQ(loaded.image->Images()[i].Height(), 20);
        }
    }
}

TEST(GifAnimationWriter, ChangedPixelsNeverTakeTheTransparentEntry) {
    // Quantised frames keep an entry for transparency; a changed pixel of
    // exactly its colour must take a real entry, or it would show the frame
    // before instead.
    const int width = 96, height = 64;
    const std::vector<uint8_t> photo = RgbPhotoLike(width, height, 5);
    std::vector<uint8_t> second = photo;
    // Two white dots far apart: too few to get an entry of their own, and
    // the frame's rectangle is mostly unchanged, so it is written with
    // transparency.
    for (int x = 10; x < 12; ++x) {
        // The dots are at columns 10 and 11 of row 20 and 60 and 61 of row 50. The rectangle
        // around them has 52 × 31 = 1612 pixels, of which at most four change.
        std::fill_n(&second[(size_t(20) * width + size_t(x)) * 3], 3, uint8_t(255));
        std::fill_n(&second[(size_t(50) * width + size_t(x + 50)) * 3], 3, uint8_t(255));
    }
    TGifWriteOptions options;
    // Without dithering a changed pixel's entry depends on its own colour alone, so the expected
    // one can be worked out below.
    options.dither = TGifDither::None;
    const std::vector<uint8_t> file = EncodeAnimatedGIF(animationOf({photo, second}, width, height, {50, 50}, 0), options);
    LoadedGif loaded = LoadGif(file);
    ASSERT_EQ(loaded.image->Images().Count(), 2);
    const TGIFSubImage& frame = loaded.image->Images()[1];
    const TGIFColorMap& table = loaded.image->GlobalColorMap();
    ASSERT_TRUE(frame.HasTransparency);
    const int transparent = frame.FillValue();
    // The start value exceeds the largest possible distance, 3 * 255 * 255 = 195075, so the first
    // real entry always replaces it.
    int nearest = -1, best = 1 << 30;
    for (int i = 0; i < table.Count(); ++i) {
        // Leaving this entry out is the point of the test: it may be the closest to white, yet
        // drawing it would show the first frame's pixel.
        if (i == transparent) continue;
        const TColor c = table.ColorAt(i);
        const int dr = 255 - GetRValue(c), dg = 255 - GetGValue(c), db = 255 - GetBValue(c);
        if (dr * dr + dg * dg + db * db < best) {
            best = dr * dr + dg * dg + db * db;
            nearest = i;
        }
    }
    const RgbAnimation back = DecodeOurs(file);
    ASSERT_EQ(back.frames.size(), 2u);
    // The check is on the colour shown, not on the index, so a second entry of the same colour
    // would do as well.
    const TColor want = table.ColorAt(nearest);
    for (int x = 10; x < 12; ++x) {
        const uint8_t* p = &back.frames[1][(size_t(20) * width + size_t(x)) * 3];
        EXPECT_EQ(RGB(p[0], p[1], p[2]), want) << x;
        p = &back.frames[1][(size_t(50) * width + size_t(x + 50)) * 3];
        EXPECT_EQ(RGB(p[0], p[1], p[2]), want) << x + 50;
    }
}

TEST(GifAnimationWriter, AFrameTheGlobalTableServesBadlyGetsItsOwn) {
    // Six frames of warm waves, then a cold scene of other colours: the
    // global table is mostly spent on the warm frames.
    const int width = 128, height = 96;
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 6; ++f) {
        std::vector<uint8_t> warm = RgbPhotoLike(width, height, unsigned(10 + f));
        // Quartering blue keeps it at 63 or less in the warm frames.
        for (size_t i = 0; i < warm.size(); i += 3) warm[i + 2] = uint8_t(warm[i + 2] / 4);
        frames.push_back(warm);
    }
    std::vector<uint8_t> cold = RgbPhotoLike(width, height, 99);
    for (size_t i = 0; i < cold.size(); i += 3) {
        // The swap moves the strong channel to the other end, and a third of red is at most 85.
        // The scene thus needs blues that the warm frames hardly use.
        std::swap(cold[i], cold[i + 2]);
        cold[i] = uint8_t(cold[i] / 3);
    }
    frames.push_back(cold);
    const std::vector<uint8_t> file =
        EncodeAnimatedGIF(animationOf(frames, width, height, std::vector<int>(7, 100), 0));
    LoadedGif loaded = LoadGif(file);
    ASSERT_EQ(loaded.image->Images().Count(), 7);
    // A non-empty local table shows that the writer gave the last frame its own colours. The
    // quality check at the end covers the six warm frames as well.
    EXPECT_GT(loaded.image->Images()[6].ColorMap().Count(), 0);
    const RgbAnimation ours = DecodeOurs(file), theirs = DecodeGiflib(file);
    ASSERT_EQ(theirs.error, "");
    EXPECT_TRUE(ours.frames == theirs.frames);
    for (size_t i = 0; i < 7; ++i) EXPECT_GT(PsnrOf(ours.frames[i], frames[i]), 27.0) << i;
}

TEST(GifAnimationWriter, DelaysRoundToTheNearestCentisecond) {
    // 4 and 5 as well as 14 and 15 straddle the rounding points. 655350 ms is the longest delay
    // that fits the 16-bit field, ten million ms is held at 65535, and a negative delay becomes 0.
    const std::vector<int> ms{0, 4, 5, 14, 15, 999, 655350, 10000000, -20};
    const std::vector<int> cs{0, 0, 1, 1, 2, 100, 65535, 65535, 0};
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i < ms.size(); ++i) frames.push_back(RgbWithColors(4, 4, 1 + int(i), unsigned(i)));
    const RgbAnimation back = DecodeGiflib(EncodeAnimatedGIF(animationOf(frames, 4, 4, ms, 0)));
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.delays, cs);
}

TEST(GifAnimationWriter, FixturesReadAndWrittenAgainKeepTheirFrames) {
    // Counts the files that really made the round trip. The loop skips what cannot be loaded or
    // composed, so without the minimum at the end the test could pass having compared nothing.
    int written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(LUMIVANCE_FIXTURES) + "/gif")) {
        if (entry.path().extension() != ".gif") continue;
        SCOPED_TRACE(entry.path().filename().string());
        TFileStream in(entry.path().string());
        std::vector<uint8_t> bytes(size_t(in.Size()));
        in.ReadBuffer(bytes.data(), bytes.size());
        LoadedGif loaded = LoadGif(bytes);
        // Fixtures of damage that stops the load (or the drawing) have
        // nothing to write again.
        if (!loaded.error.empty() || loaded.image->Empty()) continue;
        TAnimation animation;
        try {
            animation = ComposeGIFAnimation(*loaded.image);
        } catch (const Exception&) {
            continue;
        }
        ++written;
        // The original file as our decoder sees it is the reference, and both decoders' views of
        // the rewritten file must match it in loop count, delays and pixels.
        const RgbAnimation first = DecodeOurs(bytes);
        const std::vector<uint8_t> file = EncodeAnimatedGIF(animation);
        for (const RgbAnimation& back : {DecodeOurs(file), DecodeGiflib(file)}) {
            ASSERT_EQ(back.error, "");
            EXPECT_EQ(back.loopCount, first.loopCount);
            EXPECT_EQ(back.delays, first.delays);
            EXPECT_TRUE(back.frames == first.frames);
        }
    }
    EXPECT_GE(written, 5);
}

TEST(GifAnimationWriter, RefusesFramesOfAnotherSize) {
    // Starts from a valid one-frame animation, so the 5 × 4 frame added next is the only reason to
    // refuse it. The last check covers an animation without frames.
    TAnimation a = animationOf({RgbWithColors(4, 4, 3, 1)}, 4, 4, {0}, 0);
    a.frames.push_back({BitmapOfRgb(RgbWithColors(5, 4, 3, 1), 5, 4), 0});
    EXPECT_THROW(EncodeAnimatedGIF(a), EInvalidGraphicOperation);
    EXPECT_THROW(EncodeAnimatedGIF(TAnimation{}), EInvalidGraphicOperation);
}

}  // namespace
}  // namespace lumivance::test
