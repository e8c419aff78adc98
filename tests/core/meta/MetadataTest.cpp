// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF reader and editor, the XMP edits, and the metadata blocks found
// in and spliced into JPEG, PNG, WebP and TIFF files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/Export.h"
#include "codecs/meta/Blocks.h"
#include "codecs/meta/Exif.h"
#include "codecs/meta/Photo.h"
#include "codecs/meta/Xmp.h"
#include "codecs/png/pngimage.h"
#include "codecs/tiff/Bmp2Tiff.h"
#include "imaging/Bitmap.h"
#include "imaging/color/ColorProfile.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

namespace lumivance {
namespace {

using namespace test;

// An EXIF block as cameras write it: IFD0 (Make, Model, Orientation, the
// EXIF and GPS pointers), an EXIF IFD (DateTimeOriginal, PixelXDimension as
// SHORT, PixelYDimension as LONG) and a GPS IFD (latitude reference and
// three rationals), values after each IFD, in either byte order.
struct ExifBuilder {
    // Set these fields before calling Build(), which reads them while it lays out the block. The
    // defaults give a little-endian block of 209 bytes with orientation 6 and a location.
    bool little = true;
    int orientation = 6;
    bool gps = true;
    std::vector<uint8_t> b;

    // Overwrites two bytes in place, so b must already reach past at + 1. Build() therefore grows
    // the buffer before it writes any field.
    void u16(size_t at, uint32_t v) {
        if (little) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
        else { b[at] = uint8_t(v >> 8); b[at + 1] = uint8_t(v); }
    }
    void u32(size_t at, uint32_t v) {
        // Little-endian puts the lowest byte first, big-endian the highest: 80 becomes 50 00 00 00
        // or 00 00 00 50 in hexadecimal.
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(little ? v >> (8 * i) : v >> (8 * (3 - i)));
    }
    struct E {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> value;  // in the block's order; ≤ 4 bytes inline
        // A value of 0 or more makes Build() ignore the value bytes and fill in that IFD's offset
        // once it is known.
        int pointsTo = -1;           // index of the IFD it points to
    };
    std::vector<uint8_t> shortValue(uint16_t v) { return little ? std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)} : std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)}; }
    std::vector<uint8_t> longValue(uint32_t v) {
        std::vector<uint8_t> out(4);
        for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(little ? v >> (8 * i) : v >> (8 * (3 - i)));
        return out;
    }
    // EXIF text ends in a zero byte that its count includes, so "Kamera" has the count 7 and no
    // longer fits the four inline bytes.
    static std::vector<uint8_t> text(const std::string& s) {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        return v;
    }

    // Lays the block out front to back, each IFD followed by its long values. With the defaults
    // IFD0 starts at 8, its strings at 74 and 81, the EXIF IFD at 93, the date at 135, the GPS IFD
    // at 155 and the latitude at 185. The damage tests write at fixed offsets into this layout, so
    // adding or reordering IFD0 entries means adjusting them too.
    std::vector<uint8_t> Build() {
        std::vector<std::vector<E>> ifds(3);
        ifds[0] = {{271, 2, 7, text("Kamera")}, {272, 2, 12, text("Kamera X100")}, {274, 3, 1, shortValue(uint16_t(orientation))},
                   {34665, 4, 1, {}, 1}};
        // The pointer is left out together with the third IFD, which the layout loop below then
        // skips. A pointer without its IFD would be patched to offset 0.
        if (gps) ifds[0].push_back({34853, 4, 1, {}, 2});
        ifds[1] = {{36867, 2, 20, text("2026:05:04 10:11:12")}, {40962, 3, 1, shortValue(120)}, {40963, 4, 1, longValue(80)}};
        std::vector<uint8_t> lat;
        // Numerator and denominator pairs: 48/1, 51/1 and 29/1, which makes three rationals of 8
        // bytes, 24 bytes in all.
        for (uint32_t v : {48u, 1u, 51u, 1u, 29u, 1u}) {
            auto l = longValue(v);
            lat.insert(lat.end(), l.begin(), l.end());
        }
        ifds[2] = {{1, 2, 2, {'N', 0}}, {2, 5, 3, lat}};
        // Starting from a fresh 8-byte header lets Build() be called again on the same builder.
        b.assign(8, 0);
        b[0] = b[1] = little ? 'I' : 'M';
        u16(2, 42);
        // IFD0 follows the header directly, at offset 8.
        u32(4, 8);
        std::vector<size_t> at(3, 0), pointerAt;
        std::vector<std::pair<size_t, int>> pointers;
        for (size_t k = 0; k < (gps ? 3u : 2u); ++k) {
            // The IFD begins wherever the values of the previous one ended. The offset is kept
            // because pointers to this IFD are written only at the end.
            at[k] = b.size();
            const auto& list = ifds[k];
            // Two bytes of entry count, 12 bytes an entry and four bytes for the offset of the
            // next IFD. That last field stays zero, which ends the chain.
            b.resize(at[k] + 2 + list.size() * 12 + 4, 0);
            u16(at[k], uint32_t(list.size()));
            for (size_t i = 0; i < list.size(); ++i) {
                const size_t e = at[k] + 2 + i * 12;
                u16(e, list[i].tag);
                u16(e + 2, list[i].type);
                u32(e + 4, list[i].count);
                if (list[i].pointsTo >= 0) {
                    // The target may not be laid out yet: IFD0 comes first but points to both
                    // later IFDs. Only the place to patch is noted here.
                    pointers.push_back({e + 8, list[i].pointsTo});
                } else if (list[i].value.size() <= 4) {
                    // Short values sit at the front of the four-byte field in either byte order,
                    // and the resize above has already zeroed the rest. Orientation 6 is thus 06
                    // 00 00 00 or 00 06 00 00.
                    std::copy(list[i].value.begin(), list[i].value.end(), b.begin() + ptrdiff_t(e + 8));
                } else {
                    // The offset is taken before the insert, so it names the first byte of the
                    // value. Positions are kept as indexes because growing b can move its storage.
                    const size_t v = b.size();
                    b.insert(b.end(), list[i].value.begin(), list[i].value.end());
                    u32(e + 8, uint32_t(v));
                }
            }
        }
        for (auto [where, k] : pointers) u32(where, uint32_t(at[size_t(k)]));
        return b;
    }
};

TEST(Exif, ReadsCameraDateOrientationAndLocationInBothByteOrders) {
    for (bool little : {true, false}) {
        ExifBuilder builder;
        builder.little = little;
        // The assertions are the same for both orders, so a field read with the wrong byte order
        // shows up as a different value or a failed read.
        const auto s = ReadExif(builder.Build());
        ASSERT_TRUE(s) << little;
        EXPECT_EQ(s->make, "Kamera");
        EXPECT_EQ(s->model, "Kamera X100");
        EXPECT_EQ(s->dateTimeOriginal, "2026:05:04 10:11:12");
        EXPECT_EQ(s->orientation, 6);
        EXPECT_TRUE(s->hasGps);
    }
}

TEST(Exif, DamagedBlocksAreRefusedWithTheirReason) {
    ExifBuilder builder;
    const std::vector<uint8_t> good = builder.Build();
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated header", {'I', 'I', 42}});
    // As long as the good block, so the refusal cannot come from the length.
    cases.push_back({"no byte-order mark", std::vector<uint8_t>(good.size(), 'x')});
    auto truncated = good;
    // IFD0 announces five entries, which end at byte 70. Twenty bytes stop inside the first one,
    // which runs from 10 to 21.
    truncated.resize(20);  // the IFD0 entry table is cut
    cases.push_back({"cut entry table", truncated});
    auto outside = good;
    // In little-endian order the offset becomes 0xfff0, or 65520, in a block of 209 bytes.
    outside[4] = 0xf0, outside[5] = 0xff;  // IFD0 beyond the block
    cases.push_back({"IFD0 outside", outside});
    auto loop = good;
    // The EXIF pointer (entry 3 of IFD0) aims at IFD0 itself.
    loop[8 + 2 + 3 * 12 + 8] = 8, loop[8 + 2 + 3 * 12 + 9] = 0;
    cases.push_back({"IFD loop", loop});
    auto many = good;
    // The entry count is the first field of IFD0, at offset 8. So many entries would need 786420
    // bytes.
    many[8] = 0xff, many[9] = 0xff;  // 65535 entries
    cases.push_back({"too many entries", many});
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(ReadExif(c.block, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
        TPictureMetadata meta;
        // The same damage through the call that fills a picture's metadata: the block is dropped
        // and exactly one warning is left in its place, instead of a returned reason.
        AdoptExif(meta, c.block);
        EXPECT_TRUE(meta.exif.empty()) << c.name;
        ASSERT_EQ(meta.warnings.size(), 1u) << c.name;
        EXPECT_NE(meta.warnings[0].find("EXIF endommagé"), std::string::npos) << c.name;
    }
}

TEST(Exif, EditsInPlaceKeepEveryOtherByte) {
    for (bool little : {true, false}) {
        ExifBuilder builder;
        builder.little = little;
        const std::vector<uint8_t> block = builder.Build();
        TExifEdit edit;
        edit.orientationToOne = true;
        // A SHORT holds at most 65535, so the field has to become a LONG. Its value still fits the
        // four inline bytes, and the block need not grow.
        edit.pixelWidth = 70000;  // does not fit the SHORT field
        edit.pixelHeight = 120;
        const std::vector<uint8_t> edited = EditExif(block, edit);
        // An equal length matters because the block is full of absolute offsets; inserting a byte
        // would shift the values they point to.
        ASSERT_EQ(edited.size(), block.size());
        const auto s = ReadExif(edited);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->orientation, 1);
        EXPECT_TRUE(s->hasGps);
        EXPECT_EQ(s->make, "Kamera");
        size_t changed = 0;
        // Counts differing bytes. With the X field turned into a LONG, orientation takes 1, the
        // type 1, 120 to 70000 takes 3 and 80 to 120 takes 1: 6 in either byte order, within the
        // limit below.
        for (size_t i = 0; i < block.size(); ++i) changed += block[i] != edited[i];
        // Orientation (1 byte), the X field's type and value, the Y value.
        EXPECT_LE(changed, 8u);
    }
}

TEST(Exif, DroppingTheLocationRemovesThePointerAndClearsItsBytes) {
    ExifBuilder builder;
    const std::vector<uint8_t> block = builder.Build();
    TExifEdit edit;
    edit.dropGps = true;
    const std::vector<uint8_t> edited = EditExif(block, edit);
    const auto s = ReadExif(edited);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->hasGps);
    EXPECT_EQ(s->dateTimeOriginal, "2026:05:04 10:11:12");  // the EXIF IFD is still reached
    // The latitude's 48/1 is gone from the bytes.
    const std::vector<uint8_t> degrees = {48, 0, 0, 0, 1, 0, 0, 0};
    // The pattern must first be found in the source block, or its absence after the edit would
    // prove nothing.
    EXPECT_NE(std::search(block.begin(), block.end(), degrees.begin(), degrees.end()), block.end());
    EXPECT_EQ(std::search(edited.begin(), edited.end(), degrees.begin(), degrees.end()), edited.end());
}

TEST(Exif, ALibraryThatTurnedThePixelsLeavesOrientationOne) {
    TPictureMetadata meta;
    // The default builder stores orientation 6, so the 1 expected below can only come from the
    // call under test.
    meta.exif = ExifBuilder().Build();
    MarkOrientationApplied(meta);
    EXPECT_EQ(ReadExif(meta.exif)->orientation, 1);
    EXPECT_EQ(ExifOrientation(meta), 1);
}

TEST(Xmp, LocationPropertiesGoInBothForms) {
    struct Case {
        const char* name;
        std::string packet, expected;
    };
    // Attributes are tried with both kinds of quotes, and the space beside a removed one has to go
    // too. An unclosed element has no known end, so an empty packet is expected rather than a
    // guess at where the location stops.
    const std::vector<Case> cases = {
        {"attributes", "<rdf:Description exif:GPSLatitude=\"48,51N\" dc:format='x' exif:GPSLongitude='2,21E'/>",
         "<rdf:Description dc:format='x'/>"},
        {"elements", "<d><exif:GPSLatitude>48,51N</exif:GPSLatitude><dc:title>t</dc:title><exif:GPSAltitude/></d>",
         "<d><dc:title>t</dc:title></d>"},
        {"nested value", "<d><exif:GPSTrack><rdf:Seq><rdf:li>1</rdf:li></rdf:Seq></exif:GPSTrack></d>", "<d></d>"},
        {"namespace declaration kept", "<d xmlns:GPSx='u' a='1'/>", "<d xmlns:GPSx='u' a='1'/>"},
        {"never closed: packet dropped", "<d><exif:GPSLatitude>48", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripXmpGps(c.packet), c.expected) << c.name;
        // Also covers the declaration that is kept: a prefix beginning with GPS is not a location
        // property.
        EXPECT_FALSE(XmpHasGps(StripXmpGps(c.packet))) << c.name;
    }
    EXPECT_TRUE(XmpHasGps(cases[0].packet));
    // The letters GPS in the text of an element do not count, only property names do.
    EXPECT_FALSE(XmpHasGps("<dc:title>GPS</dc:title>"));
    EXPECT_EQ(XmpOrientationToOne("<a tiff:Orientation=\"6\"/><tiff:Orientation>8</tiff:Orientation>"),
              "<a tiff:Orientation=\"1\"/><tiff:Orientation>1</tiff:Orientation>");
    // Only whole names, and only elements of text.
    EXPECT_EQ(XmpSetProperty("<a x:tiff:ImageWidth='5' tiff:ImageWidthX='5' tiff:ImageWidth='120'/>", "tiff:ImageWidth", "80"),
              "<a x:tiff:ImageWidth='5' tiff:ImageWidthX='5' tiff:ImageWidth='80'/>");
    // The element holds a nested structure after its space, so writing a number over it would
    // destroy markup. The packet has to come back unchanged.
    EXPECT_EQ(XmpSetProperty("<tiff:ImageWidth> <rdf:Seq/></tiff:ImageWidth>", "tiff:ImageWidth", "80"),
              "<tiff:ImageWidth> <rdf:Seq/></tiff:ImageWidth>");
}

TPictureMetadata sampleMetadata(size_t iccBytes) {
    TPictureMetadata meta;
    meta.exif = ExifBuilder().Build();
    meta.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>Un titre</dc:title></x:xmpmeta>";
    meta.iptc = {0x1c, 0x02, 0x19, 0x00, 0x08, 'v', 'a', 'c', 'a', 'n', 'c', 'e', 's'};
    meta.icc.resize(iccBytes);
    // The second term shifts the pattern every 251 bytes. With i * 7 alone it would repeat every
    // 256 bytes, and chunks joined in the wrong order would be harder to tell apart.
    for (size_t i = 0; i < iccBytes; ++i) meta.icc[i] = uint8_t(i * 7 + i / 251);
    return meta;
}

// Compares the blocks byte for byte and also demands that reading gave no warning. The IPTC
// comparison is optional; the PNG and WebP checks leave it out.
void expectSameBlocks(const TPictureMetadata& got, const TPictureMetadata& want, bool iptc, const char* where) {
    EXPECT_EQ(got.exif, want.exif) << where;
    EXPECT_EQ(got.xmp, want.xmp) << where;
    EXPECT_EQ(got.icc, want.icc) << where;
    if (iptc) {
        EXPECT_EQ(got.iptc, want.iptc) << where;
    }
    EXPECT_TRUE(got.warnings.empty()) << where;
}

TEST(Blocks, JpegSegmentsRoundTripWithAProfileOfSeveralChunks) {
    auto bitmap = MakePhotoBitmap(16, 8);
    TMemoryStream plain;
    {
        // Exported with default options, so the blocks read back below come from the splice and
        // not from the writer.
        TExportOptions none;
        const std::string dir = MakeTempDir("meta-jpeg");
        ExportPicture(TExportKind::JPEG, *bitmap, dir + "/a.jpg", none);
        plain = TMemoryStream(ReadFile(dir + "/a.jpg"));
    }
    // A JPEG segment holds at most 65533 bytes after its length field, and the ICC header takes 14
    // of them. That leaves 65519 bytes of profile a segment, so 150000 bytes need three.
    const TPictureMetadata meta = sampleMetadata(150000);  // three APP2 chunks
    const std::vector<uint8_t> file = SpliceJpegMetadata(plain.Bytes(), meta);
    expectSameBlocks(ReadJpegMetadata(file), meta, true, "jpeg");
    // JFIF's APP0 stays first.
    EXPECT_EQ(file[3], 0xe0);
}

TEST(Blocks, JpegProfileChunksAreJoinedInSequenceOrder) {
    const TPictureMetadata meta = sampleMetadata(150000);
    // Only the start and end markers: without scan data, the loop below can step from segment to
    // segment by length alone.
    std::vector<uint8_t> file = SpliceJpegMetadata(std::vector<uint8_t>{0xff, 0xd8, 0xff, 0xd9}, meta);
    // Swap the sequence numbers of the first two APP2 chunks and their
    // bodies: a reader must go by the number, not by the order in the file.
    std::vector<size_t> chunks;
    for (size_t i = 2; i + 4 < file.size();) {
        if (file[i + 1] == 0xe2) chunks.push_back(i);
        if (file[i + 1] == 0xd9) break;
        // The big-endian length counts its own two bytes but not the two marker bytes, hence the
        // extra 2.
        i += 2 + size_t(file[i + 2] << 8 | file[i + 3]);
    }
    ASSERT_EQ(chunks.size(), 3u);
    // Each slice is a whole segment, with its marker, length and sequence number. Putting b before
    // a leaves the numbers in the file as 2, 1, 3.
    std::vector<uint8_t> a(file.begin() + ptrdiff_t(chunks[0]), file.begin() + ptrdiff_t(chunks[1]));
    std::vector<uint8_t> b(file.begin() + ptrdiff_t(chunks[1]), file.begin() + ptrdiff_t(chunks[2]));
    std::vector<uint8_t> swapped(file.begin(), file.begin() + ptrdiff_t(chunks[0]));
    swapped.insert(swapped.end(), b.begin(), b.end());
    swapped.insert(swapped.end(), a.begin(), a.end());
    swapped.insert(swapped.end(), file.begin() + ptrdiff_t(chunks[2]), file.end());
    EXPECT_EQ(ReadJpegMetadata(swapped).icc, meta.icc);
    // A missing chunk: the profile is dropped with a warning.
    std::vector<uint8_t> missing(file.begin(), file.begin() + ptrdiff_t(chunks[1]));
    // The copy goes on at the third chunk, so number 2 of 3 is absent while the two remaining
    // segments are intact.
    missing.insert(missing.end(), file.begin() + ptrdiff_t(chunks[2]), file.end());
    const TPictureMetadata got = ReadJpegMetadata(missing);
    EXPECT_TRUE(got.icc.empty());
    EXPECT_EQ(got.warnings.size(), 1u);
}

TEST(Blocks, PngWebPAndTiffCarryTheBlocksTheirReadersFindAgain) {
    auto bitmap = MakePhotoBitmap(16, 8);
    // libpng checks the profile it reads: a real one.
    TPictureMetadata meta = sampleMetadata(0);
    meta.icc = ProfileOfGammaAndChromaticities(1.0, nullptr);
    const std::string dir = MakeTempDir("meta-splice");
    TExportOptions options;
    options.metadata = std::make_shared<TPictureMetadata>(meta);

    ExportPicture(TExportKind::PNG, *bitmap, dir + "/a.png", options);
    TPNGObject png;
    TMemoryStream pngBytes(ReadFile(dir + "/a.png"));
    png.LoadFromStream(pngBytes);
    expectSameBlocks(png.Metadata(), meta, false, "png");
    TBitmap decoded;
    decoded.Assign(&png);
    // Brought to 24 bits before the comparison, which shows that the added chunks leave the
    // picture itself unchanged.
    decoded.SetPixelFormat(pf24bit);
    EXPECT_TRUE(SamePixels(*bitmap, decoded));

    ExportPicture(TExportKind::WEBP, *bitmap, dir + "/a.webp", options);
    expectSameBlocks(ReadWebPMetadata(ReadFile(dir + "/a.webp")), meta, false, "webp");

    ExportPicture(TExportKind::TIFF, *bitmap, dir + "/a.tif", options);
    const TPictureMetadata tiff = ReadTiffMetadata(ReadFile(dir + "/a.tif"));
    EXPECT_EQ(tiff.icc, meta.icc);
    EXPECT_EQ(tiff.xmp, meta.xmp);
    // Only the first 13 bytes, the length of the sample, are compared, so padding after the IPTC
    // data is accepted.
    EXPECT_EQ(std::vector<uint8_t>(tiff.iptc.begin(), tiff.iptc.begin() + ptrdiff_t(meta.iptc.size())), meta.iptc);
    // The EXIF data is checked through its fields and not byte for byte, so a different layout
    // inside the TIFF is accepted.
    const auto s = ReadExif(tiff.exif);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->make, "Kamera");
    EXPECT_EQ(s->dateTimeOriginal, "2026:05:04 10:11:12");
}

TEST(Blocks, WithoutMetadataEveryWriterWritesTheSameBytes) {
    auto bitmap = MakePhotoBitmap(16, 8);
    const std::string dir = MakeTempDir("meta-none");
    TExportOptions none, empty;
    // A metadata object with nothing in it must count as no metadata: no empty segment, chunk or
    // tag may appear in the file.
    empty.metadata = std::make_shared<TPictureMetadata>();
    for (TExportKind kind : {TExportKind::JPEG, TExportKind::PNG, TExportKind::TIFF, TExportKind::WEBP}) {
        // The kind argument chooses the format, since the names have no extension. Each round
        // overwrites both files.
        ExportPicture(kind, *bitmap, dir + "/a", none);
        ExportPicture(kind, *bitmap, dir + "/b", empty);
        EXPECT_EQ(ReadFile(dir + "/a"), ReadFile(dir + "/b")) << int(kind);
    }
}

TEST(OutputMetadata, FollowsTheChoiceAndWhatOpeningDid) {
    TPictureMetadata source = sampleMetadata(200);
    // One property for each edit tested below: the location, the orientation and the pixel width.
    source.xmp = "<d exif:GPSLatitude='1' tiff:Orientation='6' exif:PixelXDimension='120'/>";
    // The two ways a photo can have been opened: upright was turned from orientation 6 and
    // converted to sRGB, inProfile was neither turned nor converted.
    const TOpenedPhoto upright{6, false, false, {}};
    const TOpenedPhoto inProfile{1, false, true, {}};

    // The size passed is that of the turned pixels: the 120 × 80 recorded in the source is now 80
    // × 120, so the XMP width must change from 120 to 80.
    auto kept = OutputMetadata(source, {}, upright, 80, 120);
    ASSERT_TRUE(kept);
    EXPECT_EQ(ReadExif(kept->exif)->orientation, 1);
    EXPECT_TRUE(kept->icc.empty());  // the pixels were converted to sRGB
    EXPECT_NE(kept->xmp.find("tiff:Orientation='1'"), std::string::npos);
    EXPECT_NE(kept->xmp.find("exif:PixelXDimension='80'"), std::string::npos);
    EXPECT_EQ(kept->iptc, source.iptc);

    TPhotoChoice noGps;
    noGps.stripGps = true;
    auto located = OutputMetadata(source, noGps, upright, 80, 120);
    EXPECT_FALSE(ReadExif(located->exif)->hasGps);
    EXPECT_FALSE(XmpHasGps(located->xmp));

    TPhotoChoice strip;
    strip.strip = true;
    // With the pixels already in sRGB, stripping leaves nothing to write, and the result is a null
    // pointer rather than an empty object.
    EXPECT_EQ(OutputMetadata(source, strip, upright, 80, 120), nullptr);
    // Pixels still in their profile keep it even when everything else goes.
    auto profileOnly = OutputMetadata(source, strip, inProfile, 80, 120);
    ASSERT_TRUE(profileOnly);
    // Without this profile the stored numbers would be taken for another colour space and the
    // colours would shift.
    EXPECT_EQ(profileOnly->icc, source.icc);
    EXPECT_TRUE(profileOnly->exif.empty() && profileOnly->xmp.empty() && profileOnly->iptc.empty());
    // Not turned: the stored orientation stays, it still describes the pixels.
    EXPECT_EQ(ReadExif(OutputMetadata(source, {}, inProfile, 120, 80)->exif)->orientation, 6);
}

}  // namespace
}  // namespace lumivance
