// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG and TIFF inputs streamed in bands through row steps, resizes, crops,
// mirrors and convolutions into PNG, JPEG and TIFF files: the same bytes as
// the whole-picture road, and the whole road kept for everything that
// cannot go by rows.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "codecs/RegisterPictureKinds.h"
#include "codecs/jpeg/JPEGImage.h"
#include "codecs/meta/Blocks.h"
#include "codecs/tiff/Bmp2Tiff.h"
#include "convert/ConvertJob.h"
#include "imaging/Bitmap.h"
#include "runtime/Stream.h"
#include "support/BmpBuilder.h"
#include "support/InkJpegBuilder.h"
#include "support/PhotoMetadata.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

std::vector<uint8_t> jpegOf(const TBitmap& picture, bool progressive, bool grey = false,
                            const TPictureMetadata* meta = nullptr) {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(88);
    jpeg.SetProgressiveEncoding(progressive);
    jpeg.SetGrayscale(grey);
    jpeg.Assign(&picture);
    TMemoryStream out;
    jpeg.SaveToStream(out);
    return meta ? SpliceJpegMetadata(out.Bytes(), *meta) : out.Bytes();
}

struct TRun {
    TConvertOutcome outcome;
    std::vector<uint8_t> bytes;
};

TRun run(const std::string& input, const TRecipe& recipe, const std::string& output, bool stream) {
    SetConversionStreaming(stream);
    TConvertJob job{input, recipe, output};
    TRun r;
    r.outcome = RunConvertJob(job);
    SetConversionStreaming(true);
    if (r.outcome.Ok()) r.bytes = ReadFile(output);
    return r;
}

// An uncompressed tiled TIFF of picture (RGB, or RGBA with unassociated
// alpha when alpha is given: alpha(x, y)), tiles of tile × tile pixels.
std::vector<uint8_t> tiledTiff(const TBitmap& picture, int tile, uint8_t (*alpha)(int, int) = nullptr) {
    const int w = picture.Width(), h = picture.Height(), spp = alpha ? 4 : 3;
    const int across = (w + tile - 1) / tile, down = (h + tile - 1) / tile, tiles = across * down;
    const uint32_t tileBytes = uint32_t(tile * tile * spp);
    std::vector<uint8_t> f;
    auto u16 = [&](uint32_t v) { f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    f = {'I', 'I', 42, 0};
    u32(0);  // directory offset, set below
    const uint32_t bits = uint32_t(f.size());
    for (int i = 0; i < spp; ++i) u16(8);
    const uint32_t offsets = uint32_t(f.size());
    const uint32_t data = offsets + 8 * uint32_t(tiles);
    for (int t = 0; t < tiles; ++t) u32(data + uint32_t(t) * tileBytes);
    for (int t = 0; t < tiles; ++t) u32(tileBytes);
    for (int ty = 0; ty < down; ++ty)
        for (int tx = 0; tx < across; ++tx)
            for (int y = ty * tile; y < (ty + 1) * tile; ++y)
                for (int x = tx * tile; x < (tx + 1) * tile; ++x) {
                    // Past the picture's edge a tile is padded with zeros.
                    const bool inside = x < w && y < h;
                    const uint8_t* p = inside ? picture.ScanLineRead(y) + 3 * x : nullptr;
                    f.push_back(inside ? p[2] : 0), f.push_back(inside ? p[1] : 0), f.push_back(inside ? p[0] : 0);
                    if (alpha) f.push_back(inside ? alpha(x, y) : 0);
                }
    const uint32_t directory = uint32_t(f.size());
    f[4] = uint8_t(directory), f[5] = uint8_t(directory >> 8), f[6] = uint8_t(directory >> 16), f[7] = uint8_t(directory >> 24);
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> entries = {
        {256, 4, 1, uint32_t(w)}, {257, 4, 1, uint32_t(h)}, {258, 3, uint32_t(spp), bits}, {259, 3, 1, 1},
        {262, 3, 1, 2},           {277, 3, 1, uint32_t(spp)}, {284, 3, 1, 1},          {322, 3, 1, uint32_t(tile)},
        {323, 3, 1, uint32_t(tile)}, {324, 4, uint32_t(tiles), tiles == 1 ? data : offsets},
        {325, 4, uint32_t(tiles), tiles == 1 ? tileBytes : offsets + 4 * uint32_t(tiles)}};
    if (alpha) entries.push_back({338, 3, 1, 2});
    u16(uint16_t(entries.size()));
    for (const Entry& e : entries) u16(e.tag), u16(e.type), u32(e.count), u32(e.value);
    u32(0);
    return f;
}

// A PNG of picture through libpng: RGB, RGBA (alpha(x, y)), grey 16 bits
// or palette (the first 256 colours by row order), interlaced or not, a
// text chunk after the image data when asked.
enum class TPngKind { Rgb, Rgba, Grey16, Palette };
std::vector<uint8_t> pngOf(const TBitmap& picture, TPngKind kind, bool interlaced = false, bool textAfter = false) {
    const int w = picture.Width(), h = picture.Height();
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* f = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            f->insert(f->end(), data, data + n);
        },
        nullptr);
    const int type = kind == TPngKind::Rgb ? PNG_COLOR_TYPE_RGB
                     : kind == TPngKind::Rgba ? PNG_COLOR_TYPE_RGBA
                     : kind == TPngKind::Grey16 ? PNG_COLOR_TYPE_GRAY
                                                : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(png, info, uint32_t(w), uint32_t(h), kind == TPngKind::Grey16 ? 16 : 8, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    if (kind == TPngKind::Palette) png_set_PLTE(png, info, palette.data(), 256);
    png_write_info(png, info);
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = picture.ScanLineRead(y);
        for (int x = 0; x < w; ++x, p += 3) {
            auto& r = rows[size_t(y)];
            switch (kind) {
                case TPngKind::Rgb: r.insert(r.end(), {p[2], p[1], p[0]}); break;
                case TPngKind::Rgba: r.insert(r.end(), {p[2], p[1], p[0], uint8_t((x * 5 + y * 11) % 256)}); break;
                case TPngKind::Grey16: r.insert(r.end(), {p[1], p[0]}); break;
                case TPngKind::Palette: r.push_back(uint8_t(p[0] ^ p[2])); break;
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    if (textAfter) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");
        text.text = const_cast<char*>("après les données");
        png_set_text(png, info, &text, 1);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

bool streams(const std::string& input, const TRecipe& recipe) {
    TConvertJob job{input, recipe, "unused"};
    TConversion conversion(job);
    conversion.Load();
    return conversion.Streamed();
}

}  // namespace

TEST(StreamedConversion, SameBytesAsTheWholePicture) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("streamed");
    // Wide enough and tall enough for several bands, the last one short.
    auto photo = MakePhotoBitmap(97, 611, 3);
    const auto meta = MakeTestMetadata(/*withProfile=*/true);
    ASSERT_FALSE(meta->icc.empty());
    std::vector<uint8_t> baseline = jpegOf(*photo, false);
    std::vector<uint8_t> cut(baseline.begin(), baseline.begin() + ptrdiff_t(baseline.size() * 2 / 3));
    TInkJpegRecipe inks;
    inks.width = 40;
    inks.height = 530;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } inputs[] = {
        {"baseline", baseline},
        {"progressive", jpegOf(*photo, true)},
        // The profile is converted to sRGB, band by band; the blocks are kept.
        {"profile", jpegOf(*photo, true, false, meta.get())},
        {"inks", MakeInkJpeg(inks, MakeInkPattern(inks.width, inks.height))},
        // Cut short: the library ends it with grey rows and a warning.
        {"cut", cut},
    };
    using K = TEffectKind;
    const std::vector<std::vector<TEffectSetting>> effects = {
        {},
        {{K::Brightness, 40}, {K::Contrast, 25}, {K::Saturation, -60}},
        {{K::Posterize, 30}, {K::Invert}, {K::Splitlight, 2}},
        {{K::Solarise, 100}, {K::GrayScale}, {K::Lightness, 20}, {K::Darkness, 10}},
    };
    for (const auto& input : inputs) {
        const std::string in = dir + "/" + input.name + ".jpg";
        WriteFile(in, input.bytes);
        for (size_t e = 0; e < effects.size(); ++e) {
            for (TExportKind kind : {TExportKind::PNG, TExportKind::JPEG}) {
                for (TMetadataChoice choice : {TMetadataChoice::Keep, TMetadataChoice::Strip}) {
                    TRecipe recipe;
                    recipe.format = kind;
                    recipe.options.jpegQuality = 77;
                    recipe.metadata = choice;
                    recipe.AddEffects(effects[e]);
                    const std::string what = std::string(input.name) + " effects " + std::to_string(e) +
                                             (kind == TExportKind::PNG ? " png" : " jpeg") +
                                             (choice == TMetadataChoice::Keep ? " keep" : " strip");
                    ASSERT_TRUE(streams(in, recipe)) << what;
                    const TRun whole = run(in, recipe, dir + "/whole.out", false);
                    const TRun streamed = run(in, recipe, dir + "/streamed.out", true);
                    ASSERT_TRUE(whole.outcome.Ok()) << what << ": " << whole.outcome.message;
                    ASSERT_TRUE(streamed.outcome.Ok()) << what << ": " << streamed.outcome.message;
                    EXPECT_EQ(streamed.outcome.width, whole.outcome.width) << what;
                    EXPECT_EQ(streamed.outcome.warnings, whole.outcome.warnings) << what;
                    EXPECT_EQ(streamed.outcome.note, whole.outcome.note) << what;
                    EXPECT_TRUE(streamed.bytes == whole.bytes) << what;
                }
            }
        }
    }
}

TEST(StreamedConversion, OtherRecipesGoWhole) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("streamed-whole");
    auto photo = MakePhotoBitmap(50, 40, 2);
    WriteFile(dir + "/in.jpg", jpegOf(*photo, false));
    photo->SaveToFile(dir + "/in.bmp");
    // A grey file decodes through the library's colour map.
    WriteFile(dir + "/grey.jpg", jpegOf(*photo, false, true));
    using K = TEffectKind;
    TRecipe plain;
    EXPECT_TRUE(streams(dir + "/in.jpg", plain));
    // The noise is one generator's sequence over the whole picture.
    TRecipe noise;
    noise.AddEffects({{K::ColorNoise, 20}});
    TRecipe blur;
    blur.AddEffects({{K::GaussianBlur, 2}});
    TRecipe resize;  // geometry
    TGeometryStep flip;
    flip.kind = TGeometryKind::Flip;
    resize.steps.push_back(flip);
    TRecipe avif;
    avif.format = TExportKind::AVIF;
    TRecipe budget;
    budget.format = TExportKind::JPEG;
    budget.maxBytes = 2000;
    TRecipe sharpen, rotate;
    TGeometryStep s;
    s.kind = TGeometryKind::Sharpen;
    sharpen.steps.push_back(s);
    s.kind = TGeometryKind::Rotate;
    rotate.steps.push_back(s);
    for (const TRecipe* recipe : {&noise, &blur, &resize, &avif, &budget, &sharpen, &rotate}) {
        EXPECT_FALSE(streams(dir + "/in.jpg", *recipe));
        // And the whole road still converts it.
        EXPECT_TRUE(run(dir + "/in.jpg", *recipe, dir + "/out", true).outcome.Ok());
    }
    EXPECT_TRUE(streams(dir + "/in.bmp", plain));
    // An 8-bit BMP, and a 24-bit one shorter than its pixels (its rest
    // white, with a warning), are read whole.
    BmpBuilder indexed;
    indexed.width = 4, indexed.height = 2, indexed.bitCount = 8;
    indexed.table = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    indexed.pixels = PaddedRows({{0, 1, 0, 1}, {1, 0, 1, 0}});
    WriteFile(dir + "/indexed.bmp", indexed.Build());
    EXPECT_FALSE(streams(dir + "/indexed.bmp", plain));
    std::vector<uint8_t> shortBmp = ReadFile(dir + "/in.bmp");
    shortBmp.resize(shortBmp.size() - 100);
    WriteFile(dir + "/short.bmp", shortBmp);
    EXPECT_FALSE(streams(dir + "/short.bmp", plain));
    EXPECT_TRUE(run(dir + "/short.bmp", plain, dir + "/short.png", true).outcome.Ok());
    // A PNG with a chunk after its image data (its blocks are only known at
    // the end), or interlaced, is read whole.
    WriteFile(dir + "/text-after.png", pngOf(*photo, TPngKind::Rgb, false, true));
    WriteFile(dir + "/interlaced.png", pngOf(*photo, TPngKind::Rgba, true));
    WriteFile(dir + "/plain.png", pngOf(*photo, TPngKind::Rgb));
    EXPECT_TRUE(streams(dir + "/plain.png", plain));
    // Misnamed, it is read by its content on both roads, with the same note.
    WriteFile(dir + "/misnamed.jpg", pngOf(*photo, TPngKind::Rgb));
    EXPECT_TRUE(streams(dir + "/misnamed.jpg", plain));
    const TRun misnamedWhole = run(dir + "/misnamed.jpg", plain, dir + "/misnamed-whole.png", false);
    const TRun misnamedStreamed = run(dir + "/misnamed.jpg", plain, dir + "/misnamed-streamed.png", true);
    ASSERT_TRUE(misnamedStreamed.outcome.Ok()) << misnamedStreamed.outcome.message;
    EXPECT_FALSE(misnamedWhole.outcome.note.empty());
    EXPECT_EQ(misnamedStreamed.outcome.note, misnamedWhole.outcome.note);
    EXPECT_TRUE(misnamedStreamed.bytes == misnamedWhole.bytes);
    EXPECT_FALSE(streams(dir + "/text-after.png", plain));
    EXPECT_FALSE(streams(dir + "/interlaced.png", plain));

    // An EXIF orientation that turns the picture needs it whole; one that
    // leaves it as stored does not.
    for (uint8_t orientation : {uint8_t(6), uint8_t(1)}) {
        TPictureMetadata meta;
        meta.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
        const std::string in = dir + "/oriented-" + std::to_string(orientation) + ".jpg";
        WriteFile(in, jpegOf(*photo, false, false, &meta));
        EXPECT_EQ(streams(in, plain), orientation == 1);
        const TRun r = run(in, plain, dir + "/oriented.png", true);
        ASSERT_TRUE(r.outcome.Ok()) << r.outcome.message;
        EXPECT_EQ(r.outcome.width, orientation == 1 ? 50 : 40);
    }
    EXPECT_FALSE(streams(dir + "/grey.jpg", plain));
}

TEST(StreamedConversion, ADamagedInputFailsInTheReadPhaseWithNoFileLeft) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("streamed-damaged");
    auto photo = MakePhotoBitmap(64, 600, 4);
    std::vector<uint8_t> bytes = jpegOf(*photo, false);
    // A scan header whose table selector names a missing table: the decode
    // stops partway at a fatal error.
    for (size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            bytes[i + 6] = 0x33;
            break;
        }
    WriteFile(dir + "/bad.jpg", bytes);
    for (TExportKind kind : {TExportKind::PNG, TExportKind::JPEG}) {
        TRecipe recipe;
        recipe.format = kind;
        const TRun whole = run(dir + "/bad.jpg", recipe, dir + "/whole.out", false);
        const TRun streamed = run(dir + "/bad.jpg", recipe, dir + "/streamed.out", true);
        ASSERT_FALSE(whole.outcome.Ok());
        ASSERT_FALSE(streamed.outcome.Ok());
        EXPECT_EQ(streamed.outcome.failedPhase, TConvertPhase::Read);
        EXPECT_EQ(streamed.outcome.failedPhase, whole.outcome.failedPhase);
        EXPECT_EQ(streamed.outcome.message, whole.outcome.message);
        EXPECT_FALSE(IsRegularFile(dir + "/streamed.out"));
    }
}

// A first resize streams after the reduced decode it allows: without a
// resampling when that decode gives the asked size, through the row
// resampler otherwise (linear light included).
TEST(StreamedConversion, AReducedDecodeStreamsItsFirstResize) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("streamed-reduced");
    auto photo = MakePhotoBitmap(96, 608, 5);
    WriteFile(dir + "/baseline.jpg", jpegOf(*photo, false));
    WriteFile(dir + "/progressive.jpg", jpegOf(*photo, true));
    auto resize = [](TSizeMode mode, int w, int h = 0, bool linear = false) {
        TGeometryStep s;
        s.kind = TGeometryKind::Resize;
        s.size.mode = mode;
        if (mode == TSizeMode::Percent) {
            s.size.percent = w;
        } else {
            s.size.width = w;
            s.size.height = h;
        }
        s.resample.linear = linear;
        return s;
    };
    const struct {
        TGeometryStep step;
    } cases[] = {
        {resize(TSizeMode::Percent, 50)},
        {resize(TSizeMode::Exact, 24, 152)},   // a quarter
        {resize(TSizeMode::LongEdge, 76)},     // an eighth
        {resize(TSizeMode::Percent, 40)},      // decoded at half, then resampled
        {resize(TSizeMode::Percent, 50, 0, true)},
    };
    for (const char* input : {"baseline.jpg", "progressive.jpg"}) {
        for (const auto& c : cases) {
            for (TExportKind kind : {TExportKind::PNG, TExportKind::JPEG}) {
                TRecipe recipe;
                recipe.format = kind;
                recipe.steps.push_back(c.step);
                recipe.AddEffects({{TEffectKind::Saturation, 40}});
                const std::string what = std::string(input) + " case " + std::to_string(&c - cases);
                const std::string in = dir + "/" + input;
                EXPECT_TRUE(streams(in, recipe)) << what;
                const TRun whole = run(in, recipe, dir + "/whole.out", false);
                const TRun streamed = run(in, recipe, dir + "/streamed.out", true);
                ASSERT_TRUE(whole.outcome.Ok()) << what << ": " << whole.outcome.message;
                ASSERT_TRUE(streamed.outcome.Ok()) << what << ": " << streamed.outcome.message;
                EXPECT_TRUE(streamed.bytes == whole.bytes) << what;
            }
        }
    }
}

// Geometry in bands, from JPEG, TIFF (one strip, tiles, alpha), PNG (every
// colour type) and BMP files (both row orders) into every streamed format
// (WebP lossy and lossless, its planes filled band by band): the bytes of
// the whole road.
TEST(StreamedConversion, GeometryStepsGiveTheBytesOfTheWholePicture) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("streamed-geometry");
    auto photo = MakePhotoBitmap(101, 283, 6);
    WriteFile(dir + "/photo.jpg", jpegOf(*photo, false));
    // Its blocks go to every output (into TIFF around the streamed strip).
    WriteFile(dir + "/meta.jpg", jpegOf(*photo, true, false, MakeTestMetadata(/*withProfile=*/true).get()));
    EncodeTiffFile(dir + "/strip.tif", photo.get());  // the program's own TIFF: one strip
    WriteFile(dir + "/tiled.tif", tiledTiff(*photo, 32));
    WriteFile(dir + "/alpha.tif", tiledTiff(*photo, 48, [](int x, int y) { return uint8_t((x * 7 + y * 3) % 256); }));
    photo->SaveToFile(dir + "/bottom-up.bmp");
    {
        // The same rows top-down: a negative height, the rows in reading order.
        BmpBuilder top;
        top.width = photo->Width();
        top.height = -photo->Height();
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < photo->Height(); ++y)
            rows.emplace_back(photo->ScanLineRead(y), photo->ScanLineRead(y) + photo->Width() * 3);
        top.pixels = PaddedRows(rows);
        WriteFile(dir + "/top-down.bmp", top.Build());
    }
    WriteFile(dir + "/rgb.png", pngOf(*photo, TPngKind::Rgb));
    WriteFile(dir + "/rgba.png", pngOf(*photo, TPngKind::Rgba));
    WriteFile(dir + "/grey16.png", pngOf(*photo, TPngKind::Grey16));
    WriteFile(dir + "/palette.png", pngOf(*photo, TPngKind::Palette));
    auto geometry = [](TGeometryKind kind) {
        TGeometryStep s;
        s.kind = kind;
        return s;
    };
    auto resize = [&](int percent, TResampleFilter filter = TResampleFilter::Lanczos3, bool linear = false) {
        TGeometryStep s = geometry(TGeometryKind::Resize);
        s.size.mode = TSizeMode::Percent;
        s.size.percent = percent;
        s.resample = {filter, linear};
        return s;
    };
    auto crop = [&](int w, int h, int x, int y) {
        TGeometryStep s = geometry(TGeometryKind::Crop);
        s.crop = {false, w, h, x, y};
        return s;
    };
    auto convolve = [&](std::vector<int> values) {
        TGeometryStep s = geometry(TGeometryKind::Convolve);
        s.kernel.values = std::move(values);
        s.kernel.size = s.kernel.values.size() == 9 ? 3 : 5;
        return s;
    };
    std::vector<int> blur5(25, 1);
    blur5[12] = -4;  // sums to 20
    const std::vector<std::vector<TStep>> recipes = {
        {crop(100, 300, 21, 117)},
        {crop(140, 500, 1, 9), resize(40)},
        {geometry(TGeometryKind::Flop), convolve({-1, -1, -1, -1, 16, -1, -1, -1, -1})},
        {resize(90), convolve({0, -1, 0, -1, 4, -1, 0, -1, 0})},  // weights summing to 0: divided by 1
        {resize(173, TResampleFilter::Mitchell), crop(200, 333, 40, 400)},
        {resize(31, TResampleFilter::Nearest), TEffectSetting{TEffectKind::Brightness, 30}},
        {TEffectSetting{TEffectKind::Contrast, 40}, resize(66, TResampleFilter::Box, true), convolve(blur5)},
    };
    const char* inputs[] = {"photo.jpg", "meta.jpg",  "strip.tif",  "tiled.tif",  "alpha.tif",
                            "rgb.png",   "rgba.png",  "grey16.png", "palette.png", "bottom-up.bmp", "top-down.bmp"};
    // WebP twice: lossy, then lossless.
    const TExportKind kinds[] = {TExportKind::PNG, TExportKind::JPEG, TExportKind::TIFF, TExportKind::WEBP,
                                 TExportKind::WEBP};
    for (size_t i = 0; i < std::size(inputs); ++i) {
        const char* input = inputs[i];
        for (size_t r = 0; r < recipes.size(); ++r) {
            // Each input's recipes go to every format in turn.
            for (size_t k : {(i + r) % std::size(kinds)}) {
                const TExportKind kind = kinds[k];
                TRecipe recipe;
                recipe.format = kind;
                recipe.options.webpLossless = k == 4;
                recipe.steps = recipes[r];
                const std::string what = std::string(input) + " recipe " + std::to_string(r) + " to " +
                                         std::to_string(int(kind));
                const std::string in = dir + "/" + input;
                EXPECT_TRUE(streams(in, recipe)) << what;
                const TRun whole = run(in, recipe, dir + "/whole.out", false);
                const TRun streamed = run(in, recipe, dir + "/streamed.out", true);
                ASSERT_TRUE(whole.outcome.Ok()) << what << ": " << whole.outcome.message;
                ASSERT_TRUE(streamed.outcome.Ok()) << what << ": " << streamed.outcome.message;
                EXPECT_EQ(streamed.outcome.width, whole.outcome.width) << what;
                EXPECT_TRUE(streamed.bytes == whole.bytes) << what;
            }
        }
    }
}

// A TIFF whose tiles end early reads as far as it goes, the same on both
// roads; one that is no TIFF at all fails as the whole reader fails.
TEST(StreamedConversion, ADamagedFileGoesAsTheWholeRoadGoes) {
    RegisterPictureKinds();
    const std::string dir = MakeTempDir("streamed-tiff-damaged");
    auto photo = MakePhotoBitmap(64, 300, 7);
    std::vector<uint8_t> tiled = tiledTiff(*photo, 16);
    // The tiles' bytes cut at two thirds: the directory (at the end) is kept
    // by moving it up, its offsets now past the end of the file.
    const size_t directory = size_t(tiled[4]) | size_t(tiled[5]) << 8 | size_t(tiled[6]) << 16;
    std::vector<uint8_t> cut(tiled.begin(), tiled.begin() + std::ptrdiff_t(directory * 2 / 3));
    const uint32_t at = uint32_t(cut.size());
    cut.insert(cut.end(), tiled.begin() + std::ptrdiff_t(directory), tiled.end());
    cut[4] = uint8_t(at), cut[5] = uint8_t(at >> 8), cut[6] = uint8_t(at >> 16), cut[7] = uint8_t(at >> 24);
    WriteFile(dir + "/cut.tif", cut);
    std::vector<uint8_t> header(tiled.begin(), tiled.begin() + 64);
    WriteFile(dir + "/header.tif", header);
    // A PNG whose image data is damaged (its chunk list whole): the rows fail
    // on both roads with the same message.
    std::vector<uint8_t> png = pngOf(*photo, TPngKind::Rgb);
    for (size_t i = 8; i + 8 < png.size(); ++i)
        if (std::memcmp(&png[i], "IDAT", 4) == 0) {
            for (size_t k = i + 4 + 200; k < i + 4 + 260; ++k) png[k] ^= 0x5A;
            break;
        }
    WriteFile(dir + "/damaged.png", png);
    for (const char* input : {"cut.tif", "header.tif", "damaged.png"}) {
        TRecipe recipe;
        recipe.format = TExportKind::PNG;
        const std::string in = dir + "/" + input;
        const TRun whole = run(in, recipe, dir + "/whole.out", false);
        const TRun streamed = run(in, recipe, dir + "/streamed.out", true);
        EXPECT_EQ(streamed.outcome.Ok(), whole.outcome.Ok()) << input;
        EXPECT_EQ(streamed.outcome.message, whole.outcome.message) << input;
        EXPECT_EQ(streamed.outcome.failedPhase, whole.outcome.failedPhase) << input;
        EXPECT_TRUE(streamed.bytes == whole.bytes) << input;
        if (!streamed.outcome.Ok()) {
            EXPECT_FALSE(IsRegularFile(dir + "/streamed.out")) << input;
        }
    }
}
