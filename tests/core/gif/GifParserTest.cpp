// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "codecs/gif/GIFImage.h"
#include "core/gif/GifTestUtil.h"
#include "imaging/Picture.h"
#include "support/GifBuilder.h"

namespace lumivance::test {
namespace {

// Builds small GIF streams in memory, loads them and checks the errors, warnings, entries and
// fields that come out. Streams made with GifBuilder usually go through LoadGif, which gathers
// error text, warnings and image in one LoadedGif, so a failed load is compared like a good one.
// Tests that look at stream positions, exceptions or progress call LoadFromStream themselves, and
// the extension tests also work on single extensions without an image. The four palette colours
// match the code size 2 given to Pixels, which reaches indices 0 to 3.
const std::vector<TColor> kPalette{clRed, clLime, clBlue, clWhite};

// Stops behind the image data without a trailer, so a caller chooses what follows: a trailer, a
// stray byte, a comment or nothing.
GifBuilder basic() { return GifBuilder().Header(2, 1, kPalette).Frame(0, 0, 2, 1).Pixels(2, {0, 1}); }

// The first part is taken by value and grows in place; the second is only read, so `ok` can serve
// several table rows.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An empty `error` means the load must succeed. `warnings` is compared whole, so number and order
// count and an empty list demands silence. `frames` counts the entries of Images(), with or
// without an image, and is checked after a failed load too, where the rows expect 0.
struct ParseCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;
    std::vector<std::string> warnings;
    int frames;
};

// Damage ends in one of two ways: an error that leaves no entries, or a warning that keeps what
// was read. A cut comment is an error, while a cut graphic control or cut image data gives a
// warning and one entry.
TEST(GifParser, MessageTable) {
    const auto ok = basic().Trailer().Result();
    // In the cut-table rows the packed byte 0x81 announces 2^(1+1) = 4 colours, so 12 bytes should
    // follow but only two do. A comment behind the last image opens an entry of its own, hence two
    // frames. A missing trailer alone passes silently, yet a stray 'x' brings both the
    // unknown-block and the bad-trailer warning.
    const std::vector<ParseCase> cases = {
        {"plain", ok, "", {}, 1},
        {"four-byte prefix", cat({1, 2, 3, 4}, ok), "", {}, 1},
        {"lower-case signature", GifBuilder().Header(2, 1, kPalette, "gif89a").Frame(0, 0, 2, 1).Pixels(2, {0, 1}).Trailer().Result(), "", {}, 1},
        {"other version", GifBuilder().Header(2, 1, kPalette, "GIF12z").Frame(0, 0, 2, 1).Pixels(2, {0, 1}).Result(), "", {}, 1},
        {"bad signature", GifBuilder().Header(2, 1, kPalette, "PNG89a").Result(), kMsgGifBadSignature, {}, 0},
        {"prefix of 3 bytes", cat({1, 2, 3}, ok), kMsgGifBadSignature, {}, 0},
        {"cut signature", {'G', 'I', 'F'}, kMsgGifPrematureEnd, {}, 0},
        {"cut screen descriptor", {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1}, kMsgGifPrematureEnd, {}, 0},
        {"cut global table", {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x81, 0, 0, 255, 0}, kMsgGifPrematureEnd, {}, 0},
        {"ends after screen", GifBuilder().Header(7, 5, kPalette).Result(), "", {}, 0},
        {"no trailer", basic().Result(), "", {}, 1},
        {"stray block byte", basic().Byte('x').Result(), "", {kMsgGifUnknownBlock, kMsgGifBadTrailer}, 1},
        {"zero bytes between blocks", basic().Byte(0).Byte(0).Trailer().Result(), "", {}, 1},
        {"comment after the image", basic().Comment({"end"}).Trailer().Result(), "", {}, 2},
        {"zero byte before descriptor",
         GifBuilder().Header(2, 1, kPalette).GraphicControl(true, 0).Byte(0).Frame(0, 0, 2, 1).Pixels(2, {0, 1}).Trailer().Result(),
         "", {kMsgGifBadIntroducer}, 2},
        {"extension label 0x02", GifBuilder().Header(2, 1, kPalette).Bytes({0x21, 0x02, 0}).Result(), kMsgGifUnknownExtension, {}, 0},
        {"extension without label", GifBuilder().Header(2, 1, kPalette).Byte(0x21).Result(), kMsgGifUnknownExtension, {}, 0},
        {"cut graphic control", GifBuilder().Header(2, 1, kPalette).Bytes({0x21, 0xF9, 4, 1, 0}).Result(), "", {kMsgGifPrematureEnd}, 1},
        {"cut comment", GifBuilder().Header(2, 1, kPalette).Bytes({0x21, 0xFE, 5, 'a'}).Result(), kMsgGifPrematureEnd, {}, 0},
        {"cut plain text", GifBuilder().Header(2, 1, kPalette).Bytes({0x21, 0x01, 12, 0, 0}).Result(), kMsgGifPrematureEnd, {}, 0},
        {"application block size 3", GifBuilder().Header(2, 1, kPalette).Application("ABC", {}, 3).Result(), kMsgGifBadAppBlockSize, {}, 0},
        {"loop ID 1 of size 2", GifBuilder().Header(2, 1, kPalette).Application("NETSCAPE2.0", {{1, 0}}).Result(), kMsgGifInvalidData, {}, 0},
        {"loop ID 2 of size 4", GifBuilder().Header(2, 1, kPalette).Application("NETSCAPE2.0", {{2, 0, 0, 0}}).Result(), kMsgGifInvalidData, {}, 0},
        {"zero-width frame", GifBuilder().Header(2, 1, kPalette).Frame(0, 0, 0, 1).Pixels(2, {0, 1}).Trailer().Result(), "", {kMsgGifImageExceedsScreen}, 1},
        {"cut descriptor", GifBuilder().Header(2, 1, kPalette).Bytes({0x2C, 0, 0, 0}).Result(), kMsgGifPrematureEnd, {}, 0},
        {"cut local table", GifBuilder().Header(2, 1).Bytes({0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x81, 1, 2}).Result(), kMsgGifPrematureEnd, {}, 0},
        {"image data cut in a sub-block", cat(GifBuilder().Header(2, 1, kPalette).Frame(0, 0, 2, 1).Result(), {2, 10, 0x44}), "", {kMsgGifPrematureEnd}, 1},
    };
    for (const auto& c : cases) {
        // LoadGif hands a failure back as text instead of throwing, so one loop serves good and
        // broken streams. The EXPECT checks carry the row's name and let the remaining rows run
        // after a mismatch.
        LoadedGif g = LoadGif(c.bytes);
        EXPECT_EQ(g.error, c.error) << c.name;
        EXPECT_EQ(g.warnings, c.warnings) << c.name;
        EXPECT_EQ(g.image->Images().Count(), c.frames) << c.name;
    }
}

// The table accepts a four-byte prefix and rejects one of three bytes. Here the decoded indices
// must agree as well, so skipping the prefix may not shift anything that is read later.
TEST(GifParser, PrefixedAndPlainStreamsLoadAlike) {
    LoadedGif plain = LoadGif(basic().Trailer().Result());
    LoadedGif prefixed = LoadGif(cat({9, 9, 9, 9}, basic().Trailer().Result()));
    ASSERT_EQ(prefixed.error, "");
    ASSERT_EQ(prefixed.image->Images().Count(), 1);
    const auto& a = plain.image->Images()[0].Pixels();
    const auto& b = prefixed.image->Images()[0].Pixels();
    ASSERT_EQ(a.Size(), b.Size());
    EXPECT_EQ(std::vector<uint8_t>(a.Data(), a.Data() + a.Size()), std::vector<uint8_t>(b.Data(), b.Data() + b.Size()));
}

// Ending right behind the colour table is no error. Empty() is true for want of frames, while the
// size 7 × 5 and the four colours come from the screen descriptor and its table, which are kept.
TEST(GifParser, ScreenWithoutFramesIsEmptyWithItsSize) {
    LoadedGif g = LoadGif(GifBuilder().Header(7, 5, kPalette).Result());
    EXPECT_TRUE(g.image->Empty());
    EXPECT_EQ(g.image->Width(), 7);
    EXPECT_EQ(g.image->Height(), 5);
    EXPECT_EQ(g.image->Header().ColorMap().Count(), 4);
}

TEST(GifParser, StreamEndsBehindTrailerAndReturnsOnError) {
    auto bytes = cat(basic().Trailer().Result(), {'x', 'y'});
    TReadOnlyMemoryStream stream(bytes);
    TGIFImage gif;
    gif.LoadFromStream(stream);
    // Loading consumes the trailer and nothing after it: the two extra bytes 'x' and 'y' remain
    // unread, so data stored behind a GIF can still be read from the same stream.
    EXPECT_EQ(stream.Position(), int64_t(bytes.size() - 2));

    auto bad = cat({7, 7}, GifBuilder().Header(2, 1, kPalette).Bytes({0x21, 0x02, 0}).Result());
    TReadOnlyMemoryStream badStream(bad);
    // Starting at 2 tells a return to the starting position from a plain rewind, which would leave
    // the stream at 0. It also shows that loading begins at the current position and not at the
    // stream's first byte.
    badStream.SetPosition(2);
    EXPECT_THROW(gif.LoadFromStream(badStream), GIFException);
    EXPECT_EQ(badStream.Position(), 2);
}

// The zero byte closes the entry that the graphic control opened, so the control stays with that
// imageless first entry. The image behind it starts a second entry and inherits neither the
// control nor its transparency.
TEST(GifParser, ZeroByteBeforeDescriptorMakesTwoFrames) {
    LoadedGif g = LoadGif(GifBuilder()
                              .Header(2, 1, kPalette)
                              .GraphicControl(true, 0)
                              .Byte(0)
                              .Frame(0, 0, 2, 1)
                              .Pixels(2, {0, 1})
                              .Trailer()
                              .Result());
    ASSERT_EQ(g.image->Images().Count(), 2);
    const TGIFSubImage& first = g.image->Images()[0];
    EXPECT_TRUE(first.Empty());
    EXPECT_NE(first.GraphicControl, nullptr);
    EXPECT_TRUE(first.HasTransparency);
    const TGIFSubImage& second = g.image->Images()[1];
    EXPECT_FALSE(second.Empty());
    EXPECT_EQ(second.GraphicControl, nullptr);
    EXPECT_FALSE(second.HasTransparency);
}

// The block size is stored as read, yet the fields are taken from their usual places: size, flags,
// two delay bytes, index and terminator make six bytes.
TEST(GifParser, GraphicControlTakesSixBytesWhateverItsBlockSize) {
    LoadedGif g = LoadGif(GifBuilder()
                              .Header(2, 1, kPalette)
                              .GraphicControl(true, 3, /*delay=*/25, /*disposal=*/2, /*blockSize=*/5)
                              .Frame(0, 0, 2, 1)
                              .Pixels(2, {0, 1})
                              .Trailer()
                              .Result());
    ASSERT_EQ(g.error, "");
    ASSERT_EQ(g.image->Images().Count(), 1);
    const auto* gce = g.image->Images()[0].GraphicControl;
    ASSERT_NE(gce, nullptr);
    EXPECT_EQ(gce->Bytes[0], 5);
    EXPECT_EQ(gce->Delay(), 25);
    EXPECT_EQ(gce->Disposal(), 2);
    EXPECT_EQ(gce->TransparentColorIndex(), 3);
    // HasTransparency follows the flag in the control, not the pixels: index 3 is transparent here
    // although the frame uses only 0 and 1.
    EXPECT_TRUE(g.image->Images()[0].HasTransparency);
}

// Extensions ahead of an image all belong to that image's entry and keep their stream order, so
// the seven blocks are found by position. Each dynamic_cast gives null for another kind, and the
// ASSERT behind it stops the test before the pointer is used.
TEST(GifParser, ExtensionKindsAndTheirFields) {
    LoadedGif g = LoadGif(GifBuilder()
                              .Header(2, 1, kPalette)
                              .Comment({std::string("ab\0cd", 5), "second"})
                              .PlainText({"hello"})
                              .Loop(7)
                              .Application("NETSCAPE2.0", {{7, 1, 2, 3}, {1, 9, 0}})  // ID 7 skipped
                              .Application("XMP DataXMP", {{1, 2, 3}, {4}})
                              .Application("0123456789", {{5, 6}}, /*blockSize=*/10)
                              .Application("ABCDEFGHIJKL", {{8}}, /*blockSize=*/12)
                              .Frame(0, 0, 2, 1)
                              .Pixels(2, {0, 1})
                              .Trailer()
                              .Result());
    ASSERT_EQ(g.error, "");
    ASSERT_EQ(g.image->Images().Count(), 1);
    const TGIFExtensionList& ext = g.image->Images()[0].Extensions();
    ASSERT_EQ(ext.Count(), 7);
    auto* comment = dynamic_cast<TGIFCommentExtension*>(&ext[0]);
    ASSERT_NE(comment, nullptr);
    // Each sub-block becomes one line, cut at its first NUL, so the five bytes "ab\0cd" give "ab".
    // The explicit length in the builder call is what gets the NUL into the stream at all.
    EXPECT_EQ(comment->Lines, (std::vector<std::string>{"ab", "second"}));
    auto* text = dynamic_cast<TGIFTextExtension*>(&ext[1]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Lines, std::vector<std::string>{"hello"});
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(&ext[2]);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->Repeats, 7);
    auto* loop2 = dynamic_cast<TGIFAppExtNSLoop*>(&ext[3]);
    ASSERT_NE(loop2, nullptr);
    // The sub-block with ID 7 is passed over by its length, and the loop count comes from the next
    // one, {1, 9, 0}: ID 1, then 9 in little-endian order.
    EXPECT_EQ(loop2->Repeats, 9);
    auto* xmp = dynamic_cast<TGIFUnknownAppExtension*>(&ext[4]);
    ASSERT_NE(xmp, nullptr);
    // Unknown application data keeps its sub-block boundaries; joining {1, 2, 3} and {4} into one
    // block would lose the original division.
    ASSERT_EQ(xmp->Blocks.size(), 2u);
    EXPECT_EQ(xmp->Blocks[0].Data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(xmp->Blocks[1].Data, (std::vector<uint8_t>{4}));
    // A 10-byte block: the payload starts right behind it.
    auto* ten = dynamic_cast<TGIFUnknownAppExtension*>(&ext[5]);
    ASSERT_NE(ten, nullptr);
    ASSERT_EQ(ten->Blocks.size(), 1u);
    EXPECT_EQ(ten->Blocks[0].Data, (std::vector<uint8_t>{5, 6}));
    // A 12-byte block: kept as unknown, its surplus byte skipped.
    auto* twelve = dynamic_cast<TGIFUnknownAppExtension*>(&ext[6]);
    ASSERT_NE(twelve, nullptr);
    ASSERT_EQ(twelve->Blocks.size(), 1u);
    EXPECT_EQ(twelve->Blocks[0].Data, std::vector<uint8_t>{8});
}

// ResolveKind expects the stream at the label, behind the 0x21 introducer. For label 0xFF it has
// to read on to the application name to choose the kind, then goes back, so the chosen extension
// can read from the start. "ANIMEXTS1.0" selects the same loop kind as "NETSCAPE2.0".
TEST(GifParser, ResolveKindLooksAheadAndReturns) {
    std::vector<uint8_t> bytes{0xFF, 11, 'A', 'N', 'I', 'M', 'E', 'X', 'T', 'S', '1', '.', '0', 3, 1, 0, 0, 0};
    TReadOnlyMemoryStream s(bytes);
    EXPECT_EQ(TGIFExtension::ResolveKind(s), &TGIFAppExtNSLoop::StaticKind());
    EXPECT_EQ(s.Position(), 0);
    std::vector<uint8_t> comment{0xFE, 0};
    TReadOnlyMemoryStream c(comment);
    EXPECT_EQ(TGIFExtension::ResolveKind(c), &TGIFCommentExtension::StaticKind());
    std::vector<uint8_t> none{0x02};
    TReadOnlyMemoryStream n(none);
    // No kind for a label is reported as null and not by an exception; a full load of a stream
    // with label 0x02 turns into the unknown-extension error.
    EXPECT_EQ(TGIFExtension::ResolveKind(n), nullptr);
}

// Unlike ResolveKind, an extension's own LoadFromStream starts at the introducer and checks both
// head bytes. The tests catch the exception by hand to compare its text, and FAIL() covers the
// case that nothing is thrown.
TEST(GifParser, ExtensionHeadErrors) {
    TGIFSubImage frame(nullptr);
    TGIFCommentExtension comment(&frame);
    std::vector<uint8_t> wrongLabel{0x21, 0xF9, 0};
    TReadOnlyMemoryStream a(wrongLabel);
    try {
        comment.LoadFromStream(a);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), kMsgGifExtensionMismatch);
    }
    // The label 0xFE is right for a comment, so only the wrong introducer 0x2C can cause this
    // error.
    std::vector<uint8_t> noBang{0x2C, 0xFE, 0};
    TReadOnlyMemoryStream b(noBang);
    try {
        comment.LoadFromStream(b);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), kMsgGifBadIntroducer);
    }
}

// The list writes its extensions in the order they were added, each complete with introducer,
// label and terminator. Add takes ownership through the moved pointer, so the fields are filled in
// first.
TEST(GifParser, ExtensionsAreSavedInTheirGifForm) {
    TGIFSubImage frame(nullptr);
    auto gce = std::make_unique<TGIFGraphicControlExtension>(&frame);
    gce->Bytes = {4, 1, 10, 0, 2, 0};
    frame.Extensions().Add(std::move(gce));
    auto comment = std::make_unique<TGIFCommentExtension>(&frame);
    // A sub-block holds at most 255 bytes, so 300 characters are written as 255 + 45. The empty
    // line writes nothing, since a sub-block of length 0 would end the comment.
    comment->Lines = {std::string(300, 'x'), ""};
    frame.Extensions().Add(std::move(comment));
    auto loop = std::make_unique<TGIFAppExtNSLoop>(&frame);
    loop->Repeats = 0x0102;
    loop->BufferHint = 0x01020304;
    frame.Extensions().Add(std::move(loop));
    TMemoryStream out;
    frame.Extensions().SaveToStream(out);
    std::vector<uint8_t> want{0x21, 0xF9, 4, 1, 10, 0, 2, 0, 0x21, 0xFE, 255};
    want.insert(want.end(), 255, 'x');
    want.push_back(45);
    want.insert(want.end(), 45, 'x');
    want.push_back(0);
    for (uint8_t b : std::vector<uint8_t>{0x21, 0xFF, 11}) want.push_back(b);
    for (char ch : std::string("NETSCAPE2.0")) want.push_back(uint8_t(ch));
    // Both numbers go out low byte first: size 3, ID 1 and 0x0102 as 2, 1; then size 5, ID 2 and
    // 0x01020304 as 4, 3, 2, 1; the last 0 ends the extension.
    for (uint8_t b : std::vector<uint8_t>{3, 1, 2, 1, 5, 2, 4, 3, 2, 1, 0}) want.push_back(b);
    EXPECT_EQ(out.Bytes(), want);
}

// An empty table has no colour to fall back on and throws. Once entries exist, an index beyond
// them gives entry 0 and one warning, which reaches the handler of the image that owns the frame:
// index 5 of 2 gives RGB(1, 2, 3).
TEST(GifParser, ColorTableLookups) {
    TGIFImage gif;
    std::vector<std::string> warnings;
    gif.OnGifWarning = [&](TObject*, int, const std::string& m) { warnings.push_back(m); };
    TGIFSubImage frame(&gif);
    EXPECT_THROW(frame.ColorMap().Color(0), GIFException);
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    frame.ColorMap().SetFromBytes(rgb, 2);
    EXPECT_EQ(frame.ColorMap().Color(1), RGB(4, 5, 6));
    EXPECT_EQ(frame.ColorMap().Color(5), RGB(1, 2, 3));
    EXPECT_EQ(warnings, std::vector<std::string>{kMsgGifBadColorIndex});
}

TEST(GifParser, ProgressAndCopy) {
    auto bytes = GifBuilder()
                     .Header(4, 2, kPalette)
                     .GraphicControl(true, 2)
                     .Comment({"c"})
                     .Frame(1, 1, 2, 1, {clBlack, clGray})
                     .Pixels(2, {1, 0})
                     .Frame(0, 0, 4, 2)
                     .Pixels(2, {0, 1, 2, 3, 3, 2, 1, 0})
                     .Trailer()
                     .Result();
    TGIFImage gif;
    std::vector<std::pair<TProgressStage, int>> progress;
    int copying = 0;
    gif.OnProgress = [&](TObject*, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string& m) {
        // Loading and copying report through the same handler and are told apart by their message
        // alone.
        if (m == kMsgGifLoading) progress.emplace_back(stage, percent);
        if (m == kMsgGifCopying) ++copying;
    };
    TReadOnlyMemoryStream s(bytes);
    gif.LoadFromStream(s);
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.front(), std::make_pair(TProgressStage::psStarting, 0));
    EXPECT_EQ(progress[1].first, TProgressStage::psRunning);
    EXPECT_EQ(progress.back(), std::make_pair(TProgressStage::psEnding, 100));

    TGIFImage copy;
    copy.Assign(&gif);
    ASSERT_EQ(copy.Images().Count(), 2);
    EXPECT_EQ(copy.Width(), 4);
    EXPECT_EQ(copy.Header().ColorMap().Count(), 4);
    const TGIFSubImage& f = copy.Images()[0];
    EXPECT_EQ(f.Left(), 1);
    EXPECT_EQ(f.ColorMap().Color(1), clGray);
    EXPECT_EQ(f.Extensions().Count(), 2);
    // The copied frame must point at the control in its own extension list. A pointer taken over
    // from the source would dangle once the source is gone.
    EXPECT_EQ(f.GraphicControl, dynamic_cast<const TGIFGraphicControlExtension*>(&f.Extensions()[0]));
    EXPECT_TRUE(f.HasTransparency);
    EXPECT_EQ(std::vector<uint8_t>(f.Pixels().Data(), f.Pixels().Data() + 2), (std::vector<uint8_t>{1, 0}));
    // The source's progress handler serves the copy, then the copy has none.
    EXPECT_EQ(copying, 4);
    EXPECT_FALSE(copy.OnProgress);
}

// The registries are shared by the whole process, so the test empties them before and after;
// otherwise entries from other tests could satisfy the lookups or these could leak into them.
TEST(GifParser, RegistrationAndClipboard) {
    ResetPictureRegistries();
    RegisterGIFKind();
    ASSERT_FALSE(FileFormats().Entries().empty());
    const TFileFormat& row = FileFormats().Entries().back();
    EXPECT_EQ(row.extension, "gif");
    EXPECT_EQ(row.description, "GIF Image");
    // The entry is stored as "gif" and found as "GIF", so the search ignores case.
    EXPECT_EQ(FileFormats().FindExt("GIF"), &TGIFImage::StaticClass());
    // Registering a format name again returns the same number, which is how the test gets the one
    // to look up.
    TClipboardFormat format = RegisterClipboardFormat("GIF Image");
    EXPECT_EQ(ClipboardFormats().Find(format), &TGIFImage::StaticClass());

    TGIFImage gif;
    auto bytes = basic().Trailer().Result();
    gif.LoadFromClipboardFormat(format, bytes);
    EXPECT_EQ(gif.Images().Count(), 1);

    UnregisterGIFKind();
    EXPECT_EQ(FileFormats().FindExt("gif"), nullptr);
    ResetPictureRegistries();
}

}  // namespace
}  // namespace lumivance::test
