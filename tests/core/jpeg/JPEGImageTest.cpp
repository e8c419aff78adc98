// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG graphic: the export road's library settings, round trips, files
// made by libjpeg directly, decoding against djpeg, and damaged input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "codecs/Export.h"
#include "codecs/jpeg/JPEGImage.h"
#include "imaging/Canvas.h"
#include "imaging/Icon.h"
#include "imaging/Picture.h"
#include "imaging/Steps.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

extern "C" {
#include <jpeglib.h>
}

namespace lumivance {
namespace {

using test::MakeBitmap;
using test::MakePhotoBitmap;
using test::MakeSolidBitmap;
using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

// ---- libjpeg called directly: the oracle and the maker of test files ----

struct LibjpegOptions {
    // 75 is also the quality jpeg_set_defaults picks, so default options give libjpeg's stock
    // tables.
    int quality = 75;
    bool grayscale = false;
    bool progressive = false;
    // A scan script of its own (progressive when set).
    std::vector<jpeg_scan_info> scans;
};

// Pixels as red, green, blue rows, top row first.
std::vector<uint8_t> RgbOf(const TBitmap& bmp) {
    // Rows are packed with no padding, width * 3 bytes each, because both encoders below step
    // through the buffer by that stride. The cast comes first so the whole product is worked out
    // in size_t.
    std::vector<uint8_t> rgb(static_cast<size_t>(bmp.Width()) * bmp.Height() * 3);
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            TColor c = bmp.GetPixel(x, y);
            // At width 61, pixel (2, 1) starts at byte (1 * 61 + 2) * 3 = 189.
            uint8_t* p = &rgb[(static_cast<size_t>(y) * bmp.Width() + x) * 3];
            p[0] = GetRValue(c);
            p[1] = GetGValue(c);
            p[2] = GetBValue(c);
        }
    return rgb;
}

// Runs libjpeg's compress sequence from start to finish in memory. The stock error manager ends
// the process on a fatal error, so the options must be ones libjpeg accepts.
std::vector<uint8_t> EncodeWithLibjpeg(const TBitmap& bmp, const LibjpegOptions& o) {
    std::vector<uint8_t> rgb = RgbOf(bmp);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer of size 0 makes jpeg_mem_dest allocate its own and grow it as needed. That
    // buffer belongs to the caller, hence the free() at the end.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = bmp.Width();
    c.image_height = bmp.Height();
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and resets the other parameters, so each setting of
    // our own has to come after it.
    jpeg_set_defaults(&c);
    // TRUE keeps the table entries within 255, as baseline files require.
    jpeg_set_quality(&c, o.quality, TRUE);
    // The input stays three-component RGB; libjpeg derives the single grey component while
    // compressing.
    if (o.grayscale) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    // The scan script depends on the number of components, so this has to follow the choice of
    // colour space.
    if (o.progressive) jpeg_simple_progression(&c);
    // A script given by the caller replaces the one set just above. libjpeg keeps the pointer, not
    // a copy, so o.scans must stay alive until compression ends; it works out from the script
    // itself that the file is progressive.
    if (!o.scans.empty()) {
        c.scan_info = o.scans.data();
        c.num_scans = static_cast<int>(o.scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(c.next_scanline) * bmp.Width() * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // out and outSize hold their final values only after jpeg_finish_compress, so the copy is
    // taken here and not earlier.
    std::vector<uint8_t> bytes(out, out + outSize);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

// What the tests check of a file's header. densityUnit starts at -1 because 0 is a real value,
// meaning that the densities give just an aspect ratio. The two sampling factors are those of the
// first component; 2 and 2 there, with 1 and 1 for the chroma, mean chroma at half size both ways.
struct JpegHeader {
    int width = 0, height = 0, components = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    bool progressive = false, jfif = false;
    int jfifMajor = 0, jfifMinor = 0, densityUnit = -1, xDensity = 0, yDensity = 0;
    int hSamp0 = 0, vSamp0 = 0;
};

// Parses up to the first scan and decodes no pixels, so it tells what an encoder wrote
// independently of TJPEGImage. The fields are copied out before the destroy call, which frees
// comp_info.
JpegHeader ReadHeaderWithLibjpeg(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), bytes.size());
    // TRUE makes a stream that holds tables but no image an error.
    jpeg_read_header(&d, TRUE);
    JpegHeader h;
    h.width = d.image_width;
    h.height = d.image_height;
    h.components = d.num_components;
    h.colorSpace = d.jpeg_color_space;
    h.progressive = d.progressive_mode;
    h.jfif = d.saw_JFIF_marker;
    h.jfifMajor = d.JFIF_major_version;
    h.jfifMinor = d.JFIF_minor_version;
    h.densityUnit = d.density_unit;
    h.xDensity = d.X_density;
    h.yDensity = d.Y_density;
    h.hSamp0 = d.comp_info[0].h_samp_factor;
    h.vSamp0 = d.comp_info[0].v_samp_factor;
    jpeg_destroy_decompress(&d);
    return h;
}

// The SOF marker type (0xC0 baseline, 0xC2 progressive) and DQT tables in
// zigzag order, as the file holds them.
struct JpegMarkers {
    int sof = -1;
    std::vector<std::vector<int>> tables;
};

// Walks the segments by hand, since libjpeg's header fields do not show the tables in file order.
// It starts at 2 to step over the start-of-image marker, which has no length.
JpegMarkers ScanMarkers(const std::vector<uint8_t>& b) {
    JpegMarkers m;
    size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        int type = b[i + 1];
        // The big-endian length counts its own two bytes but not the two marker bytes, so the next
        // segment is at i + 2 + len. A segment with one 8-bit table has length 2 + 1 + 64 = 67,
        // and i moves on by 69.
        size_t len = (b[i + 2] << 8) | b[i + 3];
        if (type == 0xDA) break;  // start of scan: the tables are all before it
        if (type >= 0xC0 && type <= 0xC3) m.sof = type;
        if (type == 0xDB) {
            // One DQT segment may hold several tables one after another, so the inner loop runs to
            // the segment's end.
            size_t at = i + 4, end = i + 2 + len;
            while (at < end) {
                // The high four bits tell the entry size: 0 for one byte, otherwise two bytes,
                // high byte first. The low four bits, the table's number, are not kept; tables are
                // listed in the order they are met.
                int precision = b[at] >> 4;
                std::vector<int> t;
                for (int k = 0; k < 64; ++k)
                    t.push_back(precision ? (b[at + 1 + 2 * k] << 8) | b[at + 2 + 2 * k] : b[at + 1 + k]);
                m.tables.push_back(t);
                at += 1 + (precision ? 128 : 64);
            }
        }
        i += 2 + len;
    }
    return m;
}

// ---- Helpers on our side ----

std::unique_ptr<TJPEGImage> LoadJpeg(const std::vector<uint8_t>& bytes) {
    // Bytes that do not begin as a JPEG, or no bytes at all, throw EJPEG from here, before any
    // decoding.
    auto jpeg = std::make_unique<TJPEGImage>();
    TReadOnlyMemoryStream stream(bytes);
    jpeg->LoadFromStream(stream);
    return jpeg;
}

// Assigning to a bitmap is what sets off the decoding, so scale, pixel format and the other
// settings have to be made on the graphic before this call.
std::unique_ptr<TBitmap> Decode(TJPEGImage& jpeg) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->Assign(&jpeg);
    return bmp;
}

// Goes through a real file with default options, so the tests see exactly what the export leaves
// on disk.
std::vector<uint8_t> Export(const TBitmap& picture, const std::string& tag) {
    std::string path = MakeTempDir(tag) + "/out.jpg";
    ExportPicture(TExportKind::JPEG, picture, path, TExportOptions{});
    return ReadFile(path);
}

// The largest difference in one channel at one pixel, not a sum: (10, 20, 30) against (12, 20, 25)
// gives 5. The loops follow a's size, so callers compare the sizes first.
int MaxDifference(const TBitmap& a, const TBitmap& b) {
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            TColor p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            worst = std::max({worst, std::abs(GetRValue(p) - GetRValue(q)), std::abs(GetGValue(p) - GetGValue(q)),
                              std::abs(GetBValue(p) - GetBValue(q))});
        }
    return worst;
}

// A PPM (P6) or PGM (P5) file as djpeg writes it.
struct Pnm {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

// Returns nothing when djpeg is missing or fails, which lets the caller skip instead of fail.
std::optional<Pnm> RunDjpeg(const std::vector<uint8_t>& jpeg, const std::string& options, const std::string& tag) {
    if (std::system("command -v djpeg > /dev/null 2>&1") != 0) return std::nullopt;
    std::string dir = MakeTempDir(tag);
    WriteFile(dir + "/in.jpg", jpeg);
    std::string cmd = "djpeg " + options + " -pnm -outfile " + dir + "/out.pnm " + dir + "/in.jpg";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    std::vector<uint8_t> f = ReadFile(dir + "/out.pnm");
    Pnm p;
    size_t at = 0;
    // Reads one whitespace-separated word of the text header and leaves at on the whitespace after
    // it.
    auto token = [&]() {
        while (at < f.size() && std::isspace(f[at])) ++at;
        std::string t;
        while (at < f.size() && !std::isspace(f[at])) t += char(f[at++]);
        return t;
    };
    std::string magic = token();
    p.channels = magic == "P6" ? 3 : 1;
    p.width = std::stoi(token());
    p.height = std::stoi(token());
    token();  // maximum value
    // Exactly one whitespace byte separates the maximum value from the pixels. Skipping all
    // whitespace would swallow leading pixels whose value happens to be a space or a newline, such
    // as 32 or 10.
    ++at;
    p.pixels.assign(f.begin() + at, f.end());
    return p;
}

// The size checks come first because the loops index the pixel array without further tests. A
// failed ASSERT leaves this helper, not the calling test.
void ExpectSameAsPnm(const TBitmap& bmp, const Pnm& pnm) {
    ASSERT_EQ(bmp.Width(), pnm.width);
    ASSERT_EQ(bmp.Height(), pnm.height);
    ASSERT_EQ(pnm.pixels.size(), size_t(pnm.width) * pnm.height * pnm.channels);
    int mismatches = 0;
    for (int y = 0; y < pnm.height; ++y)
        for (int x = 0; x < pnm.width; ++x) {
            const uint8_t* p = &pnm.pixels[(size_t(y) * pnm.width + x) * pnm.channels];
            // A PGM has one value per pixel, which stands for equal red, green and blue.
            TColor want = pnm.channels == 3 ? RGB(p[0], p[1], p[2]) : RGB(p[0], p[0], p[0]);
            TColor have = bmp.GetPixel(x, y);
            // The counter rises on each mismatch but only the first five are printed, so a wholly
            // wrong picture does not flood the log.
            if (have != want && mismatches++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): have " << std::hex << have << ", want " << want;
        }
    EXPECT_EQ(mismatches, 0);
}

class JPEGImageTest : public ::testing::Test {
protected:
    // The limits are shared by the whole process, so a test that lowers them would otherwise make
    // later ones fail. TearDown also runs when a test stops at a failed ASSERT.
    void TearDown() override { SetPictureLimits(TPictureLimits{}); }
};

// ---- The export road ----

TEST_F(JPEGImageTest, ExportWritesBaselineJfifYCbCrAndRoundTrips) {
    // 1 × 1, one row, one column, and widths whose 24-bit rows need padding
    // (33 × 3 = 99 bytes, 2 × 3 = 6 bytes): only the pixels reach the file.
    const std::pair<int, int> sizes[] = {{1, 1}, {57, 1}, {1, 23}, {33, 7}, {2, 2}, {64, 48}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // The ramps stay within a byte at the largest size: at (63, 47) they give 216, 201 and 90.
        // Their gentle slope keeps the loss from compression and halved chroma small enough for
        // the limit of 8 below.
        auto picture = MakeBitmap(w, h, [](int x, int y) { return RGB(90 + 2 * x, 60 + 3 * y, 200 - x - y); });
        std::vector<uint8_t> file = Export(*picture, "jpeg_roundtrip");
        JpegHeader hdr = ReadHeaderWithLibjpeg(file);
        EXPECT_EQ(hdr.width, w);
        EXPECT_EQ(hdr.height, h);
        EXPECT_EQ(hdr.components, 3);
        EXPECT_EQ(hdr.colorSpace, JCS_YCbCr);
        EXPECT_FALSE(hdr.progressive);
        EXPECT_TRUE(hdr.jfif);
        // Major 1 and minor 1 give 101, that is JFIF 1.01.
        EXPECT_EQ(hdr.jfifMajor * 100 + hdr.jfifMinor, 101);
        EXPECT_EQ(hdr.densityUnit, 0);
        EXPECT_EQ(hdr.xDensity, 1);
        EXPECT_EQ(hdr.yDensity, 1);
        EXPECT_EQ(hdr.hSamp0 * 10 + hdr.vSamp0, 22);  // chroma subsampled 2 × 2
        EXPECT_EQ(ScanMarkers(file).sof, 0xC0);

        auto jpeg = LoadJpeg(file);
        auto back = Decode(*jpeg);
        ASSERT_EQ(back->Width(), w);
        ASSERT_EQ(back->Height(), h);
        EXPECT_EQ(back->PixelFormat(), pf24bit);
        EXPECT_LE(MaxDifference(*picture, *back), 8);
    }
}

// Saturated colours expose a red and blue swap in either direction of the trip, which grey or
// mixed pictures could hide.
TEST_F(JPEGImageTest, PureColoursComeBackInTheirOwnChannels) {
    const TColor colours[] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0)};
    for (TColor c : colours) {
        auto picture = MakeSolidBitmap(16, 8, c);
        auto back = Decode(*LoadJpeg(Export(*picture, "jpeg_red")));
        TColor got = back->GetPixel(5, 3);
        SCOPED_TRACE(testing::Message() << std::hex << "sent " << c << ", got " << got);
        EXPECT_NEAR(GetRValue(got), GetRValue(c), 4);
        EXPECT_NEAR(GetGValue(got), GetGValue(c), 4);
        EXPECT_NEAR(GetBValue(got), GetBValue(c), 4);
    }
}

// Natural (row-major) position of each zigzag index (ITU-T T.81 Figure A.6).
constexpr int kNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

TEST_F(JPEGImageTest, QuantisationTablesAreLibjpegsAtQuality80Baseline) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 80, TRUE);
    std::vector<std::vector<int>> want;
    // Table 0 serves luminance and table 1 chroma.
    for (int t = 0; t < 2; ++t) {
        std::vector<int> zigzag(64);
        // libjpeg holds its tables row by row while the file stores them in zigzag order. For k =
        // 2 the entry comes from natural position 8, the first value of the second row.
        for (int k = 0; k < 64; ++k) zigzag[k] = c.quant_tbl_ptrs[t]->quantval[kNaturalOrder[k]];
        want.push_back(zigzag);
    }
    jpeg_destroy_compress(&c);

    std::vector<uint8_t> file = Export(*MakePhotoBitmap(40, 30), "jpeg_tables");
    // Comparing the whole lists also fixes the number of tables and their order in the file.
    EXPECT_EQ(ScanMarkers(file).tables, want);
}

TEST_F(JPEGImageTest, SameBytesAsLibjpegWithTheExportSettings) {
    // The export's whole file equals libjpeg's own output for the settings:
    // defaults, float DCT, quality 80 with baseline tables.
    auto picture = MakePhotoBitmap(45, 29, 3);
    std::vector<uint8_t> rgb = RgbOf(*picture);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = 45;
    c.image_height = 29;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // Set after jpeg_set_defaults, which would put the default DCT back.
    c.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&c, 80, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[size_t(c.next_scanline) * 45 * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> want(out, out + outSize);
    jpeg_destroy_compress(&c);
    free(out);
    EXPECT_EQ(Export(*picture, "jpeg_peer"), want);
}

TEST_F(JPEGImageTest, EmptyPictureWritesAnEmptyFile) {
    TBitmap empty;
    // An empty picture is not an error on this road: the export must return normally and leave
    // zero bytes.
    EXPECT_TRUE(Export(empty, "jpeg_empty").empty());
}

TEST_F(JPEGImageTest, GrayscaleAndProgressiveSettingsShapeTheFile) {
    auto picture = MakePhotoBitmap(30, 20);
    TJPEGImage jpeg;
    // Both settings are made before the bitmap is assigned, so the compression done for the save
    // has to take them up.
    jpeg.SetGrayscale(true);
    jpeg.SetProgressiveEncoding(true);
    jpeg.Assign(picture.get());
    TMemoryStream out;
    jpeg.SaveToStream(out);
    JpegHeader hdr = ReadHeaderWithLibjpeg(out.Bytes());
    EXPECT_EQ(hdr.colorSpace, JCS_GRAYSCALE);
    EXPECT_EQ(hdr.components, 1);
    EXPECT_TRUE(hdr.progressive);
    EXPECT_TRUE(jpeg.Data().Grayscale);
}

// ---- Loading and decoding files made elsewhere ----

TEST_F(JPEGImageTest, LoadedFileIsSavedBackByteForByte) {
    LibjpegOptions o;
    // Quality 35 and progressive scans differ from the graphic's own defaults, so a hidden
    // recompression would change the bytes.
    o.quality = 35;
    o.progressive = true;
    std::vector<uint8_t> file = EncodeWithLibjpeg(*MakePhotoBitmap(50, 40), o);
    auto jpeg = LoadJpeg(file);
    EXPECT_TRUE(jpeg->ProgressiveEncoding());
    Decode(*jpeg);  // decoding does not make the bytes stale
    TMemoryStream out;
    jpeg->SaveToStream(out);
    EXPECT_EQ(out.Bytes(), file);

    // Through the holder, as Open does, and a graphic assigned from it.
    std::string path = MakeTempDir("jpeg_holder") + "/photo.JPG";
    WriteFile(path, file);
    RegisterJPEGKind();
    TPicture holder;
    holder.LoadFromFile(path);
    auto* loaded = dynamic_cast<TJPEGImage*>(holder.Graphic());
    // The upper-case extension of photo.JPG must also lead to the JPEG graphic.
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Width(), 50);
    TJPEGImage copy;
    copy.Assign(loaded);
    EXPECT_TRUE(copy.SharesDataWith(*loaded));
    TMemoryStream again;
    copy.SaveToStream(again);
    EXPECT_EQ(again.Bytes(), file);
}

TEST_F(JPEGImageTest, DecodingMatchesDjpegFloat) {
    struct Case {
        const char* name;
        LibjpegOptions options;
        const char* djpegOptions;
        TPixelFormat format;
    };
    LibjpegOptions baseline, progressive, gray;
    progressive.progressive = true;
    gray.grayscale = true;
    // Grayscale output is quantised to 236 levels, as djpeg -colors 236 does.
    const Case cases[] = {
        {"baseline", baseline, "-dct float", pf24bit},
        {"progressive", progressive, "-dct float", pf24bit},
        {"grayscale", gray, "-dct float -colors 236", pf8bit},
    };
    // Neither 61 nor 37 is a multiple of 8 or 16, so the blocks at the right and bottom edges are
    // only partly filled.
    auto picture = MakePhotoBitmap(61, 37, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = EncodeWithLibjpeg(*picture, c.options);
        std::optional<Pnm> want = RunDjpeg(file, c.djpegOptions, "jpeg_djpeg");
        if (!want) GTEST_SKIP() << "djpeg is not available";
        auto jpeg = LoadJpeg(file);
        EXPECT_EQ(jpeg->Data().Grayscale, c.options.grayscale);
        auto bmp = Decode(*jpeg);
        EXPECT_EQ(bmp->PixelFormat(), c.format);
        // No tolerance here: each pixel has to equal djpeg's, palette reduction of the grey case
        // included.
        ExpectSameAsPnm(*bmp, *want);
    }
}

// Opening a JPEG for a conversion takes the decoder's 24-bit bitmap instead
// of drawing it onto a copy: the same pixels, the picture held once.
TEST_F(JPEGImageTest, DecodedBitmapIsHandedOverWithTheDrawnPixels) {
    LibjpegOptions colour, gray;
    gray.grayscale = true;
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        const std::vector<uint8_t> file = EncodeWithLibjpeg(*MakePhotoBitmap(61, 37, 4), grey ? gray : colour);
        auto drawnFrom = LoadJpeg(file);
        // The reference picture, made by the ordinary way of drawing the graphic onto a 24-bit
        // bitmap.
        TBitmap drawn;
        drawn.SetPixelFormat(pf24bit);
        drawn.SetWidth(61);
        drawn.SetHeight(37);
        drawn.Canvas().Draw(0, 0, drawnFrom.get());

        TPicture holder;
        // The holder takes ownership of the graphic, so each path below loads a fresh one from the
        // same bytes.
        holder.TakeGraphic(LoadJpeg(file));
        const TBitmap* original = MakeRenderOriginal(holder);
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(original->PixelFormat(), pf24bit);
        std::string why;
        EXPECT_TRUE(test::SamePixels(*original, drawn, &why)) << why;

        // Grey pictures decode to 8 bits and are drawn as before; a colour
        // graphic that gave its bitmap away decodes again when drawn.
        auto jpeg = LoadJpeg(file);
        std::unique_ptr<TBitmap> taken = jpeg->TakeOpaqueBitmap();
        EXPECT_EQ(taken == nullptr, grey);
        TBitmap again;
        again.SetPixelFormat(pf24bit);
        again.SetWidth(61);
        again.SetHeight(37);
        again.Canvas().Draw(0, 0, jpeg.get());
        EXPECT_TRUE(test::SamePixels(again, drawn, &why)) << why;
    }
}

TEST_F(JPEGImageTest, DecodeSettings) {
    std::vector<uint8_t> file = EncodeWithLibjpeg(*MakePhotoBitmap(61, 37), LibjpegOptions{});
    {
        // Half scale: the size before decoding is the one decoding gives.
        auto jpeg = LoadJpeg(file);
        jpeg->SetScale(jsHalf);
        // Halves round up: 61 / 2 gives 31 and 37 / 2 gives 19.
        EXPECT_EQ(jpeg->Width(), 31);
        EXPECT_EQ(jpeg->Height(), 19);
        auto bmp = Decode(*jpeg);
        EXPECT_EQ(bmp->Width(), 31);
        EXPECT_EQ(bmp->Height(), 19);
    }
    {
        // Grayscale output: 8 bits with a grey palette.
        auto jpeg = LoadJpeg(file);
        jpeg->SetGrayscale(true);
        auto bmp = Decode(*jpeg);
        EXPECT_EQ(bmp->PixelFormat(), pf8bit);
        TColor c = bmp->GetPixel(30, 20);
        EXPECT_EQ(GetRValue(c), GetGValue(c));
        EXPECT_EQ(GetGValue(c), GetBValue(c));
    }
    {
        // 8-bit output, best speed: at most 236 colours.
        auto jpeg = LoadJpeg(file);
        jpeg->SetPixelFormat(jf8Bit);
        jpeg->SetPerformance(jpBestSpeed);
        auto bmp = Decode(*jpeg);
        EXPECT_EQ(bmp->PixelFormat(), pf8bit);
        EXPECT_LE(bmp->ColorTable().size(), 236u);
        // The lower bound rules out a fallback to a small fixed palette, which would also pass the
        // check above.
        EXPECT_GT(bmp->ColorTable().size(), 16u);
    }
    {
        // Progressive display shows every scan, and ends with the same
        // picture as a plain decoding.
        LibjpegOptions o;
        o.progressive = true;
        std::vector<uint8_t> prog = EncodeWithLibjpeg(*MakePhotoBitmap(61, 37), o);
        auto plain = Decode(*LoadJpeg(prog));
        auto jpeg = LoadJpeg(prog);
        jpeg->SetProgressiveDisplay(true);
        int redraws = 0;
        jpeg->OnProgress = [&](TObject*, TProgressStage stage, uint8_t, bool redraw, const TRect&, const std::string&) {
            // The start and end stages are left out, so the count covers redraws made while scans
            // arrive.
            if (stage == TProgressStage::psRunning && redraw) ++redraws;
        };
        auto shown = Decode(*jpeg);
        EXPECT_GE(redraws, 5);
        std::string why;
        EXPECT_TRUE(test::SamePixels(*shown, *plain, &why)) << why;
    }
}

TEST_F(JPEGImageTest, AbortDuringProgressiveDisplayStopsQuietly) {
    LibjpegOptions o;
    o.progressive = true;
    auto jpeg = LoadJpeg(EncodeWithLibjpeg(*MakePhotoBitmap(40, 40), o));
    jpeg->SetProgressiveDisplay(true);
    // 255 is no percentage, so the 0 expected at the end proves that the ending stage was reported
    // even though the decoding was broken off.
    uint8_t endPercent = 255;
    jpeg->OnProgress = [&](TObject*, TProgressStage stage, uint8_t percent, bool redraw, const TRect&,
                           const std::string&) {
        if (stage == TProgressStage::psEnding) endPercent = percent;
        // EAbort from the callback stops the decoding at its first redraw. The decoder must absorb
        // it and hand over the full-size bitmap with what it has.
        if (redraw) throw EAbort();
    };
    std::unique_ptr<TBitmap> bmp;
    EXPECT_NO_THROW(bmp = Decode(*jpeg));
    EXPECT_EQ(bmp->Width(), 40);  // what was decoded so far
    EXPECT_EQ(endPercent, 0);
}

TEST_F(JPEGImageTest, AbortWhileCompressingLeavesNoBytes) {
    TJPEGImage jpeg;
    // The temporary bitmap is gone after this statement, so the graphic has to keep the pixels
    // itself for the save below.
    jpeg.Assign(MakePhotoBitmap(20, 20).get());
    jpeg.OnProgress = [](TObject*, TProgressStage stage, uint8_t, bool, const TRect&, const std::string&) {
        if (stage == TProgressStage::psStarting) throw EAbort();
    };
    TMemoryStream out;
    EXPECT_NO_THROW(jpeg.SaveToStream(out));
    // Unlike an aborted display, an aborted compression keeps nothing: part of a file would be of
    // no use.
    EXPECT_EQ(out.Size(), 0);
}

// ---- The graphic's own rules ----

TEST_F(JPEGImageTest, GraphicRules) {
    TJPEGImage jpeg;
    EXPECT_TRUE(jpeg.Empty());
    // The graphic's own default differs from the quality of 80 that the export uses.
    EXPECT_EQ(jpeg.CompressionQuality(), 90);
    try {
        jpeg.SetWidth(10);
        FAIL() << "resizing was allowed";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Impossible de modifier la taille d'une image JPEG");
    }
    EXPECT_THROW(jpeg.SetHeight(10), EInvalidGraphicOperation);
    // Out-of-range qualities are clamped, not refused: 500 becomes 100.
    jpeg.SetCompressionQuality(500);
    EXPECT_EQ(jpeg.CompressionQuality(), 100);

    // A setting changed on an assigned bitmap (no bytes yet) keeps the picture.
    auto picture = MakePhotoBitmap(9, 5);
    jpeg.Assign(picture.get());
    EXPECT_FALSE(jpeg.Empty());
    jpeg.SetGrayscale(true);
    ASSERT_NE(jpeg.BitmapOrNull(), nullptr);
    EXPECT_EQ(jpeg.Width(), 9);

    // Only a bitmap takes a JPEG's picture.
    TIcon icon;
    try {
        icon.Assign(&jpeg);
        FAIL() << "an icon took the picture";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Impossible d'affecter TJPEGImage à TIcon");
    }
}

TEST_F(JPEGImageTest, DrawDecodesOntoTheCanvas) {
    auto jpeg = LoadJpeg(EncodeWithLibjpeg(*MakeSolidBitmap(8, 8, RGB(0, 0, 255)), LibjpegOptions{}));
    auto target = MakeSolidBitmap(20, 20, clWhite);
    target->Canvas().StretchDraw(Rect(0, 0, 20, 20), jpeg.get());
    TColor c = target->GetPixel(10, 10);
    // Small tolerances, since the colour passes through lossy compression before it is stretched.
    EXPECT_LT(GetRValue(c), 8);
    EXPECT_GT(GetBValue(c), 248);
}

// ---- Damaged and hostile input ----

TEST_F(JPEGImageTest, DamagedFilesGiveAMessageOrAPartialPicture) {
    std::vector<uint8_t> file = EncodeWithLibjpeg(*MakePhotoBitmap(64, 64), LibjpegOptions{});

    // Cut in the middle of the data: a picture of the full size.
    size_t sos = 0;
    while (sos + 1 < file.size() && !(file[sos] == 0xFF && file[sos + 1] == 0xDA)) ++sos;
    // Keeps everything up to halfway between the start of the scan and the end of the file. With
    // the scan at 600 in a file of 3000 bytes, 1800 bytes remain, so the header is whole and part
    // of the data is there.
    std::vector<uint8_t> cut(file.begin(), file.begin() + (sos + file.size()) / 2);
    auto bmp = Decode(*LoadJpeg(cut));
    EXPECT_EQ(bmp->Width(), 64);
    EXPECT_EQ(bmp->Height(), 64);

    // Not a JPEG at all, or nothing: the library's message code.
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{'B', 'M', 0, 0}, std::vector<uint8_t>{}}) {
        try {
            LoadJpeg(bad);
            ADD_FAILURE() << "accepted";
        } catch (const EJPEG& e) {
            EXPECT_TRUE(std::string(e.what()).rfind("Erreur JPEG #", 0) == 0) << e.what();
        }
    }

    // Cut inside the header: the header reads, the picture does not.
    std::vector<uint8_t> headerOnly(file.begin(), file.begin() + 200);
    // libjpeg writes 2 bytes for the start, 18 for JFIF, 2 * 69 for the tables and 19 for the
    // frame header, 177 in all. The cut at 200 therefore falls inside the first Huffman table,
    // after the size is known.
    EXPECT_THROW(Decode(*LoadJpeg(headerOnly)), EJPEG);  // at loading or at decoding
}

// The header meets the limit of pictures read in bands (a JPEG may be
// streamed, or decoded at a reduced scale); the whole decode meets the
// limit of whole pictures.
TEST_F(JPEGImageTest, HeaderSizeMeetsTheResourceLimitBeforeDecoding) {
    std::vector<uint8_t> file = EncodeWithLibjpeg(*MakePhotoBitmap(300, 200), LibjpegOptions{});
    // The picture has 60000 pixels and both limits stand at 59999, one too few, so loading is
    // already refused.
    SetPictureLimits(TPictureLimits{65535, 300 * 200 - 1, 300 * 200 - 1});
    EXPECT_THROW(LoadJpeg(file), EPictureTooLarge);
    // Here the third limit keeps its default, so the header passes and the second one stops the
    // whole decode.
    SetPictureLimits(TPictureLimits{65535, 300 * 200 - 1});
    auto streamable = LoadJpeg(file);
    EXPECT_THROW(Decode(*streamable), EPictureTooLarge);
    // The limit also stands when a loaded graphic decodes later.
    SetPictureLimits(TPictureLimits{});
    auto jpeg = LoadJpeg(file);
    // Lowered after loading, which shows that the decode reads the limits afresh and does not rely
    // on the check made at load time.
    SetPictureLimits(TPictureLimits{65535, 300 * 200 - 1});
    EXPECT_THROW(Decode(*jpeg), EPictureTooLarge);
}

TEST_F(JPEGImageTest, FileWithTooManyScansIsRefused) {
    // A valid progressive script of 3 DC scans and 63 single-coefficient AC
    // scans per component: 192 scans.
    LibjpegOptions o;
    // One DC scan carries all three components together, so with the loop below the script holds 1
    // + 3 * 63 = 190 scans, well over the limit of 100.
    o.scans.push_back(jpeg_scan_info{3, {0, 1, 2, 0}, 0, 0, 0, 0});
    // Progressive AC scans may hold just one component each, hence a scan per component and
    // coefficient.
    for (int comp = 0; comp < 3; ++comp)
        for (int k = 1; k < 64; ++k) o.scans.push_back(jpeg_scan_info{1, {comp, 0, 0, 0}, k, k, 0, 0});
    // The picture is tiny, so its size plays no part in the refusal; the number of scans alone
    // decides.
    std::vector<uint8_t> file = EncodeWithLibjpeg(*MakePhotoBitmap(16, 16), o);
    auto jpeg = LoadJpeg(file);
    try {
        Decode(*jpeg);
        FAIL() << "decoded " << o.scans.size() << " scans";
    } catch (const EJPEG& e) {
        EXPECT_STREQ(e.what(), "Image JPEG refusée : plus de 100 balayages progressifs");
    }
    // A refused picture is not kept half-decoded.
    EXPECT_EQ(jpeg->BitmapOrNull(), nullptr);
}

}  // namespace
}  // namespace lumivance
