// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG graphic's chunk list and file layout, byte for byte, and the image
// data writer's filter choice, Adam7 passes and IDAT cutting.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "codecs/Export.h"
#include "codecs/png/pngimage.h"
#include "runtime/RowPool.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

using test::Be32;

struct Chunk {
    std::string name;
    std::vector<uint8_t> data;
};

// Splits a PNG file into its chunks, checking the signature and every CRC.
std::vector<Chunk> ParseChunks(const std::vector<uint8_t>& file) {
    std::vector<Chunk> chunks;
    EXPECT_GE(file.size(), 8u);
    EXPECT_TRUE(std::equal(kPngSignature.begin(), kPngSignature.end(), file.begin()));
    size_t at = 8;
    while (at + 12 <= file.size()) {
        uint32_t length = Be32(file, at);
        Chunk c;
        c.name.assign(file.begin() + long(at) + 4, file.begin() + long(at) + 8);
        c.data.assign(file.begin() + long(at) + 8, file.begin() + long(at) + 8 + length);
        uint32_t crc = uint32_t(crc32(0, file.data() + at + 4, 4 + length));
        EXPECT_EQ(Be32(file, at + 8 + length), crc) << "CRC of " << c.name;
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size()) << "trailing bytes";
    return chunks;
}

std::vector<std::string> Names(const std::vector<Chunk>& chunks) {
    std::vector<std::string> names;
    for (const auto& c : chunks) names.push_back(c.name);
    return names;
}

const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& name) {
    for (const auto& c : chunks)
        if (c.name == name) return &c;
    return nullptr;
}

// The concatenated IDAT data, inflated: the filtered rows with their type bytes.
std::vector<uint8_t> InflateIdat(const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> zdata;
    for (const auto& c : chunks)
        if (c.name == "IDAT") zdata.insert(zdata.end(), c.data.begin(), c.data.end());
    std::vector<uint8_t> out(1 << 16);
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = zdata.data();
    zs.avail_in = uInt(zdata.size());
    size_t have = 0;
    int rc;
    do {
        if (have == out.size()) out.resize(out.size() * 2);
        zs.next_out = out.data() + have;
        zs.avail_out = uInt(out.size() - have);
        rc = inflate(&zs, Z_NO_FLUSH);
        have = out.size() - zs.avail_out;
    } while (rc == Z_OK);
    inflateEnd(&zs);
    EXPECT_EQ(rc, Z_STREAM_END) << "the IDAT chunks must hold one complete zlib stream";
    EXPECT_EQ(zs.avail_in, 0u) << "bytes after the zlib stream";
    out.resize(have);
    return out;
}

std::vector<uint8_t> Save(const TPNGObject& png) {
    TMemoryStream stream;
    png.SaveToStream(stream);
    return stream.Bytes();
}

std::vector<uint8_t> SaveBitmap(const TBitmap& bitmap, TFilterSet filters = {TFilter::Sub},
                                TInterlaceMethod interlace = TInterlaceMethod::None) {
    TPNGObject png;
    png.SetRowFilterSet(filters);
    png.SetInterlaceKind(interlace);
    png.Assign(&bitmap);
    return Save(png);
}

// A palette bitmap whose pixel (x, y) holds index (x + y) mod 2^bits.
std::unique_ptr<TBitmap> MakePaletteBitmap(TPixelFormat format, int width, int height) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(format);
    bmp->SetSize(width, height);
    const int bits = BitsPerPixelOf(format);
    std::vector<TRGBQuad> table;
    for (int i = 0; i < (1 << bits); ++i) table.push_back(TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0});
    bmp->SetColorTable(table);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp->ScanLine(y);
        std::fill(row, row + bmp->Stride(), 0);
        for (int x = 0; x < width; ++x) {
            unsigned v = unsigned(x + y) % (1u << bits);
            size_t bit = size_t(x) * bits;
            row[bit / 8] = uint8_t(row[bit / 8] | (v << (8 - bits - bit % 8)));
        }
    }
    return bmp;
}

TEST(PngWriter, OnePixelPictureIsSignatureHeaderOneIdatAndEmptyEnd) {
    auto bmp = test::MakeSolidBitmap(1, 1, RGB(0x12, 0x34, 0x56));
    auto file = SaveBitmap(*bmp);
    auto chunks = ParseChunks(file);
    ASSERT_EQ(Names(chunks), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    EXPECT_TRUE(chunks[2].data.empty());
    // One Sub-filtered row: within the filter distance the output is the raw
    // red, green, blue.
    EXPECT_EQ(InflateIdat(chunks), (std::vector<uint8_t>{1, 0x12, 0x34, 0x56}));
    // The exact bytes of the file's frame: IEND with its fixed CRC closes it.
    const std::vector<uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(iend.begin(), iend.end(), file.end() - 12));
}

TEST(PngWriter, BitmapFormatsGiveTheirColourTypeDepthAndPaletteSize) {
    struct Case {
        TPixelFormat format;
        uint8_t depth, colorType;
        size_t paletteBytes;  // 0: no PLTE chunk
    };
    const Case cases[] = {
        {pf1bit, 1, 3, 2 * 3},     {pf4bit, 4, 3, 16 * 3},  {pf8bit, 8, 3, 256 * 3}, {pf15bit, 8, 2, 0},
        {pf16bit, 8, 2, 0},        {pf24bit, 8, 2, 0},      {pf32bit, 8, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel format " << c.format);
        std::unique_ptr<TBitmap> bmp;
        if (c.paletteBytes != 0) {
            bmp = MakePaletteBitmap(c.format, 5, 3);
        } else {
            bmp = test::MakePhotoBitmap(5, 3);
            bmp->SetPixelFormat(c.format);
        }
        auto chunks = ParseChunks(SaveBitmap(*bmp));
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].data[8], c.depth);
        EXPECT_EQ(chunks[0].data[9], c.colorType);
        const Chunk* plte = Find(chunks, "PLTE");
        if (c.paletteBytes == 0) {
            EXPECT_EQ(plte, nullptr);
            // 15-, 16- and 32-bit pixels arrive as the bitmap's own colours; the
            // fourth byte of 32-bit pixels never reaches the file.
            auto rows = InflateIdat(chunks);
            ASSERT_EQ(rows.size(), 3u * (1 + 15));
            for (int y = 0; y < 3; ++y) {
                const uint8_t* f = &rows[size_t(y) * 16 + 1];
                uint8_t rgb[3] = {};  // the pixel to the left, which Sub is relative to
                for (int x = 0; x < 5; ++x) {
                    for (int k = 0; k < 3; ++k)
                        rgb[k] = uint8_t(f[3 * x + k] + (x > 0 ? rgb[k] : 0));  // undo Sub
                    EXPECT_EQ(RGB(rgb[0], rgb[1], rgb[2]), bmp->GetPixel(x, y)) << x << "," << y;
                }
            }
        } else {
            ASSERT_NE(plte, nullptr);
            ASSERT_EQ(plte->data.size(), c.paletteBytes);
            // The palette holds the bitmap's colours as red, green, blue.
            const auto& table = bmp->ColorTable();
            for (size_t i = 0; i < c.paletteBytes / 3; ++i) {
                EXPECT_EQ(plte->data[3 * i], table[i].rgbRed);
                EXPECT_EQ(plte->data[3 * i + 1], table[i].rgbGreen);
                EXPECT_EQ(plte->data[3 * i + 2], table[i].rgbBlue);
            }
            EXPECT_EQ(Names(chunks), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
        }
    }
}

TEST(PngWriter, TransparentBitmapsPutTrnsBeforeTheImageData) {
    // 24 bits: six bytes, 16-bit red, green and blue, right after IHDR.
    auto rgb = test::MakeSolidBitmap(2, 2, RGB(0xAA, 0xBB, 0xCC));
    rgb->SetTransparent(true);
    auto chunks = ParseChunks(SaveBitmap(*rgb));
    ASSERT_EQ(Names(chunks), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0, 0xAA, 0, 0xBB, 0, 0xCC}));

    // Palette: after PLTE, opaque up to the first entry of the colour, which is transparent.
    auto pal = MakePaletteBitmap(pf4bit, 4, 4);
    pal->SetTransparent(true);
    pal->SetTransparentColor(ColorOf(pal->ColorTable()[3]));
    chunks = ParseChunks(SaveBitmap(*pal));
    ASSERT_EQ(Names(chunks), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[2].data, (std::vector<uint8_t>{255, 255, 255, 0}));

    // A colour no entry holds would need an empty tRNS, which PNG forbids: the
    // image stays opaque.
    pal->SetTransparentColor(RGB(1, 2, 3));
    EXPECT_EQ(Names(ParseChunks(SaveBitmap(*pal))), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));

    rgb->SetTransparent(false);
    EXPECT_EQ(Find(ParseChunks(SaveBitmap(*rgb)), "tRNS"), nullptr);
}

TEST(PngWriter, IdatChunksAreCutAtTheLimitWithNoEmptyLastChunk) {
    // Noise barely compresses, so its zlib stream is longer than the smallest limit.
    auto bmp = test::MakePhotoBitmap(300, 300, 7);
    uint32_t state = 2463534242u;
    for (int y = 0; y < 300; ++y) {
        uint8_t* row = bmp->ScanLine(y);
        for (int i = 0; i < 900; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[i] = uint8_t(state >> 24);
        }
    }
    TPNGObject png;
    png.Assign(bmp.get());
    auto sizes = [&](uint32_t limit) {
        png.SetIdatChunkLimit(limit);
        std::vector<size_t> s;
        for (const auto& c : ParseChunks(Save(png)))
            if (c.name == "IDAT") s.push_back(c.data.size());
        return s;
    };
    auto first = sizes(65535);
    size_t total = 0;
    for (size_t s : first) total += s;
    ASSERT_GT(total, 2u * 65535) << "the fixture must give at least three chunks";
    for (size_t i = 0; i + 1 < first.size(); ++i) EXPECT_EQ(first[i], 65535u);
    EXPECT_GT(first.back(), 0u);

    // Exactly the stream's length: one chunk, no empty one after it.
    EXPECT_EQ(sizes(uint32_t(total)), std::vector<size_t>{total});
    // One byte less: a full chunk and a one-byte chunk.
    EXPECT_EQ(sizes(uint32_t(total - 1)), (std::vector<size_t>{total - 1, 1}));
    // Half of an even length: two full chunks and nothing more.
    if (total % 2 == 0) {
        EXPECT_EQ(sizes(uint32_t(total / 2)), (std::vector<size_t>{total / 2, total / 2}));
    } else {
        EXPECT_EQ(sizes(uint32_t(total / 2 + 1)), (std::vector<size_t>{total / 2 + 1, total / 2}));
    }
    // A small picture fits in one chunk.
    auto small = ParseChunks(SaveBitmap(*test::MakePhotoBitmap(20, 20)));
    EXPECT_EQ(std::count_if(small.begin(), small.end(), [](const Chunk& c) { return c.name == "IDAT"; }), 1);
}

TEST(PngWriter, IdatChunkLimitBelowTheMinimumStoresTheMinimum) {
    TPNGObject png;
    png.SetIdatChunkLimit(100);
    EXPECT_EQ(png.IdatChunkLimit(), 65535u);
    png.SetIdatChunkLimit(70000);
    EXPECT_EQ(png.IdatChunkLimit(), 70000u);
}

// The filter type byte of each row of a non-interlaced image.
std::vector<int> RowFilterTypes(const std::vector<uint8_t>& file, size_t rowLength) {
    auto rows = InflateIdat(ParseChunks(file));
    std::vector<int> types;
    for (size_t at = 0; at < rows.size(); at += rowLength + 1) types.push_back(rows[at]);
    return types;
}

TEST(PngWriter, FilterChoiceFollowsTheSetAndTheRepeatScore) {
    // Identical noisy rows: from the second row on, Up leaves only zeros. Paeth
    // does as well there, and the earlier type keeps a tie.
    auto same = test::MakeBitmap(16, 4, [](int x, int) { return TColor((x * 2654435761u) >> 8) & 0xFFFFFF; });
    const std::vector<int> upRows = RowFilterTypes(SaveBitmap(*same, TFilterSet::FromBits(0x1F)), 48);
    ASSERT_EQ(upRows.size(), 4u);
    EXPECT_EQ(std::vector<int>(upRows.begin() + 1, upRows.end()), (std::vector<int>{2, 2, 2}));

    // A single type is written on every row without scoring.
    EXPECT_EQ(RowFilterTypes(SaveBitmap(*same, {TFilter::Paeth}), 48), (std::vector<int>{4, 4, 4, 4}));
    EXPECT_EQ(RowFilterTypes(SaveBitmap(*same, {TFilter::Sub}), 48), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(RowFilterTypes(SaveBitmap(*same, {}), 48), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(RowFilterTypes(SaveBitmap(*same, {TFilter::None}), 48), (std::vector<int>{0, 0, 0, 0}));

    // Rows of 2 bytes or fewer score 0 for every type: None is written, also
    // when None is not in the set.
    auto narrow = MakePaletteBitmap(pf8bit, 1, 5);
    EXPECT_EQ(RowFilterTypes(SaveBitmap(*narrow, {TFilter::Sub, TFilter::Up}), 1), (std::vector<int>(5, 0)));
    // Longer rows whose Sub and Up outputs never repeat a byte score 0 as well.
    auto distinct = test::MakeBitmap(4, 3, [](int x, int y) {
        auto raw = [y](int i) { return uint8_t(7 * i * i + 13 * i + 31 * y * y + 17 * y * i + y); };
        return RGB(raw(3 * x), raw(3 * x + 1), raw(3 * x + 2));
    });
    EXPECT_EQ(RowFilterTypes(SaveBitmap(*distinct, {TFilter::Sub, TFilter::Up}), 12), (std::vector<int>{0, 0, 0}));
}

TEST(PngWriter, Adam7SkipsEmptyPasses) {
    // 1 × 1: pass 1 only.
    auto one = test::MakeSolidBitmap(1, 1, RGB(9, 8, 7));
    EXPECT_EQ(InflateIdat(ParseChunks(SaveBitmap(*one, {TFilter::Sub}, TInterlaceMethod::Adam7))),
              (std::vector<uint8_t>{1, 9, 8, 7}));

    // 1 pixel wide, 8 rows: passes 2, 4 and 6 have no columns; the others
    // take rows 0 | 4 | 2, 6 | 1, 3, 5, 7, one pixel each.
    auto column = test::MakeBitmap(1, 8, [](int, int y) { return RGB(uint8_t(y), 0, 0); });
    auto rows = InflateIdat(ParseChunks(SaveBitmap(*column, {TFilter::None}, TInterlaceMethod::Adam7)));
    ASSERT_EQ(rows.size(), 8u * 4);
    std::vector<int> order;
    for (size_t at = 0; at < rows.size(); at += 4) order.push_back(rows[at + 1]);
    EXPECT_EQ(order, (std::vector<int>{0, 4, 2, 6, 1, 3, 5, 7}));
}

TEST(PngWriter, HeaderInterlaceByteFollowsTheGraphic) {
    auto bmp = test::MakeSolidBitmap(3, 3, clRed);
    TPNGObject png;
    png.Assign(bmp.get());
    png.Header().InterlaceMethod = 1;
    EXPECT_EQ(ParseChunks(Save(png))[0].data[12], 0);
    png.Header().InterlaceMethod = 0;
    png.SetInterlaceKind(TInterlaceMethod::Adam7);
    EXPECT_EQ(ParseChunks(Save(png))[0].data[12], 1);
}

TEST(PngWriter, SavingIsRepeatableAndCopiesSaveAlike) {
    auto bmp = test::MakePhotoBitmap(37, 21);
    TPNGObject png;
    png.SetRowFilterSet(TFilterSet::FromBits(0x1F));
    png.SetInterlaceKind(TInterlaceMethod::Adam7);
    png.Assign(bmp.get());
    auto first = Save(png);
    EXPECT_EQ(Save(png), first);
    TPNGObject copy;
    copy.Assign(&png);
    EXPECT_EQ(Save(copy), first);
    // And the picture reads back unchanged through the bitmap conversion.
    TBitmap back;
    back.Assign(&copy);
    std::string why;
    EXPECT_TRUE(test::SamePixels(back, *bmp, &why)) << why;
}

// The filtered bytes deflated as one stream at the writer's zlib settings:
// the size a single-threaded writer would give.
size_t SingleStreamSize(const std::vector<uint8_t>& filtered, int level) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&zs, uLong(filtered.size())));
    zs.next_in = const_cast<Bytef*>(filtered.data());
    zs.avail_in = uInt(filtered.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    const size_t size = zs.total_out;
    deflateEnd(&zs);
    return size;
}

size_t IdatBytes(const std::vector<Chunk>& chunks) {
    size_t total = 0;
    for (const auto& c : chunks)
        if (c.name == "IDAT") total += c.data.size();
    return total;
}

// Large pictures are compressed in pieces on every core. Whatever the number
// of threads, the file is the same, its IDAT chunks hold one valid zlib
// stream (the inflater checks the Adler-32), it reads back to the same
// pixels and it is hardly larger than one stream would be.
TEST(PngWriter, LargePicturesGiveTheSameBytesOnAnyNumberOfCores) {
    struct Case {
        int width, height;
        TPixelFormat format;
        TInterlaceMethod interlace;
        const char* what;
    };
    const Case cases[] = {
        // 341 × 3 + 1 = 1024 bytes a row: exactly two 2 MiB pieces, so the
        // last piece is whole.
        {341, 4096, pf24bit, TInterlaceMethod::None, "pieces end with the data"},
        {1000, 1000, pf24bit, TInterlaceMethod::None, "a short last piece"},
        // Five pieces: more than four threads take at once.
        {2000, 1500, pf24bit, TInterlaceMethod::None, "several batches"},
        {3000, 2000, pf4bit, TInterlaceMethod::None, "4-bit palette"},
        {1000, 1000, pf24bit, TInterlaceMethod::Adam7, "Adam7"},
        {2000, 1500, pf8bit, TInterlaceMethod::None, "palette"},
    };
    TRowPool one(0), four(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bmp = test::MakePhotoBitmap(c.width, c.height, uint32_t(c.width + c.height));
        if (c.format != pf24bit) bmp->SetPixelFormat(c.format);
        SetPngCompressionPool(&one);
        const auto single = SaveBitmap(*bmp, {TFilter::Sub}, c.interlace);
        SetPngCompressionPool(&four);
        const auto several = SaveBitmap(*bmp, {TFilter::Sub}, c.interlace);
        SetPngCompressionPool(nullptr);
        EXPECT_TRUE(single == several) << "the bytes depend on the number of threads";
        EXPECT_TRUE(SaveBitmap(*bmp, {TFilter::Sub}, c.interlace) == several) << "the shared pool differs";

        const auto chunks = ParseChunks(several);
        const auto filtered = InflateIdat(chunks);
        const Chunk* idat = Find(chunks, "IDAT");
        ASSERT_NE(idat, nullptr);
        EXPECT_EQ(idat->data[0], 0x78);  // the header deflateInit2 writes at level 7
        EXPECT_EQ(idat->data[1], 0xDA);
        const size_t reference = SingleStreamSize(filtered, 7);
        EXPECT_LE(double(IdatBytes(chunks)), double(reference) * 1.005) << "one stream: " << reference;

        TPNGObject back;
        TMemoryStream in;
        in.WriteBuffer(several.data(), several.size());
        in.SetPosition(0);
        back.LoadFromStream(in);
        TBitmap pixels;
        pixels.Assign(&back);
        std::string why;
        EXPECT_TRUE(test::SamePixels(pixels, *bmp, &why)) << why;
    }

    // A level outside 0 to 9 fails the save before any piece is written.
    auto bmp = test::MakePhotoBitmap(1000, 700);
    TPNGObject png;
    png.Assign(bmp.get());
    png.SetDeflateLevel(12);
    EXPECT_THROW(Save(png), EPngError);
}

// libdeflate can lose a few per cent to zlib on a few kilobytes: small
// pictures must come out no larger than zlib's stream at the same level.
TEST(PngWriter, SmallPicturesAreNoLargerThanZlibMakesThem) {
    struct Case {
        int width, height;
        TPixelFormat format;
    };
    for (const Case c : {Case{1, 1, pf24bit}, Case{16, 16, pf24bit}, Case{64, 48, pf24bit}, Case{64, 48, pf8bit},
                         Case{140, 150, pf24bit}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto bmp = test::MakePhotoBitmap(c.width, c.height);
        if (c.format != pf24bit) bmp->SetPixelFormat(c.format);
        const auto chunks = ParseChunks(SaveBitmap(*bmp, {TFilter::Sub}, TInterlaceMethod::None));
        EXPECT_LE(IdatBytes(chunks), SingleStreamSize(InflateIdat(chunks), 7));
    }
}

// Rows handed over one at a time give the export's IDAT chunks byte for byte:
// one piece, several pieces, other filters. Each row is asked for once, in
// order, and read before the next, so the producer refills a single buffer
// here (that is how a decoder streams its rows into the writer).
TEST(PngWriter, RowsGivenInOrderWriteTheExportsImageData) {
    struct Case {
        int width, height;
        TFilterSet filters;
    };
    for (const Case c : {Case{1, 1, {TFilter::Sub}}, Case{300, 200, {TFilter::Sub}},
                         Case{1500, 1000, {TFilter::Sub}}, Case{300, 200, {TFilter::Sub, TFilter::Paeth}}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto bmp = test::MakePhotoBitmap(c.width, c.height);
        TPNGObject png;
        png.SetRowFilterSet(c.filters);
        png.Assign(bmp.get());
        const auto file = Save(png);
        // The export's file between the header chunk and IEND.
        const size_t idatStart = 8 + 12 + 13, idatEnd = file.size() - 12;

        std::vector<uint8_t> row(size_t(c.width) * 3);
        uint32_t next = 0;
        bool inOrder = true;
        TMemoryStream out;
        WritePngRgbRows(out, uint32_t(c.width), uint32_t(c.height), png, [&](uint32_t r) {
            inOrder = inOrder && r == next;
            next = r + 1;
            std::fill(row.begin(), row.end(), uint8_t(0xA5));  // the previous row must be gone by now
            std::copy_n(bmp->ScanLineRead(int(r)), row.size(), row.begin());
            return row.data();
        });
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(next, uint32_t(c.height));
        EXPECT_TRUE(out.Bytes() == std::vector<uint8_t>(file.begin() + long(idatStart), file.begin() + long(idatEnd)));
    }

    TPNGObject interlaced;
    interlaced.SetInterlaceKind(TInterlaceMethod::Adam7);
    TMemoryStream out;
    const auto none = [](uint32_t) -> const uint8_t* { return nullptr; };
    EXPECT_THROW(WritePngRgbRows(out, 4, 4, interlaced, none), EPngError);
    EXPECT_THROW(WritePngRgbRows(out, 0, 4, TPNGObject(), none), EPngError);
    EXPECT_TRUE(out.Bytes().empty());
}

// A 24-bit bitmap's rows are taken without a copy; writing to the bitmap
// afterwards leaves the graphic as it was assigned.
TEST(PngWriter, TheGraphicKeepsItsPixelsWhenTheBitmapChanges) {
    auto bmp = test::MakePhotoBitmap(30, 20);
    TPNGObject png;
    png.Assign(bmp.get());
    const auto before = Save(png);
    std::fill(bmp->ScanLine(0), bmp->ScanLine(0) + 90, uint8_t(0));
    bmp->ScanLine(19)[5] ^= 0xFF;
    EXPECT_TRUE(Save(png) == before);
    TPNGObject fresh;
    fresh.Assign(bmp.get());
    EXPECT_FALSE(Save(fresh) == before);
}

TEST(PngWriter, EmptyGraphicAndEmptyBitmap) {
    TPNGObject png;
    EXPECT_TRUE(png.Empty());
    EXPECT_EQ(png.Width(), 0);
    // A graphic with no chunks writes the signature alone.
    EXPECT_EQ(Save(png), std::vector<uint8_t>(kPngSignature.begin(), kPngSignature.end()));
    EXPECT_THROW(png.Header(), EPNGHeaderNotPresent);

    // PNG has no 0 × 0 images: the bitmap is refused and the graphic unchanged.
    TBitmap empty;
    empty.SetPixelFormat(pf24bit);
    try {
        png.Assign(&empty);
        FAIL() << "an empty bitmap was taken";
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), kMsgPngEmptyBitmap);
    }
    EXPECT_TRUE(png.Empty());

    // The export road writes nothing for it, leaving an earlier file as it was.
    const std::string dir = test::MakeTempDir("png-empty");
    const std::string file = dir + "/old.png";
    test::WriteFile(file, {1, 2, 3});
    EXPECT_THROW(ExportPicture(TExportKind::PNG, empty, file, {}), EPngError);
    EXPECT_EQ(test::ReadFile(file), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(PngWriter, DeflateFailureStopsTheSaveWithAnError) {
    auto bmp = test::MakePhotoBitmap(8, 8);
    TPNGObject png;
    png.Assign(bmp.get());
    png.SetDeflateLevel(12);  // zlib's levels stop at 9
    try {
        Save(png);
        FAIL() << "the save went on";
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), "Le niveau de compression PNG 12 n'est pas entre 0 et 9");
    }
    const std::string dir = test::MakeTempDir("png-deflate");
    test::WriteFile(dir + "/a.png", {7});
    EXPECT_THROW(png.SaveToFile(dir + "/a.png"), EPngError);
    EXPECT_EQ(test::ReadFile(dir + "/a.png"), std::vector<uint8_t>{7});
}

TEST(PngWriter, ChunkErrorsCarryTheirMessages) {
    auto pal = MakePaletteBitmap(pf4bit, 3, 3);
    TPNGObject png;
    png.Assign(pal.get());
    auto* plte = png.Chunks().ItemFromClass<TChunkPLTE>();
    ASSERT_NE(plte, nullptr);
    EXPECT_EQ(ColorOf(plte->Item(15)), ColorOf(pal->ColorTable()[15]));
    try {
        plte->Item(16);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), kMsgPngNoSuchPaletteEntry);
    }
    try {
        png.Header().Assign(*plte);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), kMsgPngChunksIncompatible);
    }
    EXPECT_EQ(png.Chunks().Item(99), nullptr);

    // Header fields changed after the store was made: refused, never read past the store.
    png.Header().Width = 1000;
    try {
        Save(png);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), kMsgPngStoreMismatch);
    }
    png.Header().Width = 0;
    try {
        Save(png);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), kMsgPngEmptyHeader);
    }
}

TEST(PngWriter, ExportWritesTheGraphicsBytes) {
    auto bmp = test::MakePhotoBitmap(64, 48);
    const std::string dir = test::MakeTempDir("png-export");
    ExportPicture(TExportKind::PNG, *bmp, dir + "/out.png");
    EXPECT_EQ(test::ReadFile(dir + "/out.png"), SaveBitmap(*bmp));
    EXPECT_EQ(std::filesystem::directory_iterator(dir)->path().filename(), "out.png") << "no temporary left";
}

}  // namespace
}  // namespace lumivance
