// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>

#include "codecs/gif/GIFImage.h"
#include "core/gif/GifTestUtil.h"
#include "support/ReferenceLzw.h"
#include "support/GifBuilder.h"

namespace lumivance::test {
namespace {

struct Decoded {
    std::vector<uint8_t> pixels;
    std::vector<std::string> warnings;
    std::string error;
    int64_t end = 0;
};

// DecodePixels on a frame of the given geometry; fill >= 0 makes the frame
// transparent with that index.
Decoded decode(const std::vector<uint8_t>& data, int width, int height, bool interlaced = false, int fill = -1) {
    Decoded d;
    TGIFImage gif;
    gif.OnGifWarning = [&](TObject*, int, const std::string& m) { d.warnings.push_back(m); };
    TGIFSubImage frame(&gif);
    frame.SetDescriptor(0, 0, width, height, interlaced ? 0x40 : 0);
    if (fill >= 0) {
        auto gce = std::make_unique<TGIFGraphicControlExtension>(&frame);
        gce->Bytes[1] = 1;
        gce->Bytes[4] = uint8_t(fill);
        frame.HasTransparency = true;
        frame.Extensions().Add(std::move(gce));
    }
    TReadOnlyMemoryStream s(data);
    try {
        DecodePixels(frame, s);
        d.end = s.Position();
    } catch (const std::exception& e) {
        d.error = e.what();
    }
    d.pixels.assign(frame.Pixels().Data(), frame.Pixels().Data() + frame.Pixels().Size());
    return d;
}

std::vector<uint8_t> data(const LzwCodeStream& codes, std::vector<int> blocks = {255}) {
    return GifBuilder().Data(codes, blocks).Result();
}

// The program's decoder and the step-by-step one agree on everything.
void expectSameAsReference(const std::vector<uint8_t>& bytes, int w, int h, bool interlaced, const std::string& what) {
    Decoded d = decode(bytes, w, h, interlaced);
    ReferenceLzwResult r = ReferenceLzw::Decode(bytes, w, h, interlaced, 0);
    EXPECT_EQ(d.error, r.error) << what;
    std::string hex;
    for (uint8_t b : bytes) hex += std::to_string(b) + ",";
    // After an error the frame is dropped, so its pixels do not matter.
    if (r.error.empty()) {
        EXPECT_EQ(d.pixels, r.pixels) << what << " " << w << "x" << h << (interlaced ? " interlaced" : "") << " data "
                                      << hex;
    }
    EXPECT_EQ(d.warnings, r.warnings) << what;
    if (r.error.empty()) {
        EXPECT_EQ(d.end, r.endPosition) << what;
    }
}

std::vector<uint8_t> photoLike(int w, int h, int colors, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t(((x / 3 + y / 2) + rng() % 3) % colors);
    return px;
}

TEST(GifLzw, GrowsCodeWidthAtPowersOfTwo) {
    // m = 2: clear and the first code in 3 bits; the entry made by the third
    // code brings the next free code to 8, so the fourth code has 4 bits.
    LzwCodeStream s(2);
    s.CodeWithWidth(4, 3).CodeWithWidth(1, 3).CodeWithWidth(2, 3).CodeWithWidth(3, 3);
    s.CodeWithWidth(0, 4).CodeWithWidth(6, 4).CodeWithWidth(5, 4);
    Decoded d = decode(data(s), 6, 1);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3, 0, 1, 2}));
    EXPECT_EQ(d.end, int64_t(data(s).size()) - 0);
}

TEST(GifLzw, FullTableDecodesOnUntilClear) {
    // Literals fill the table to 4096 entries; 12-bit codes then go on
    // against the frozen table, entry 4095 included, until a clear code.
    LzwCodeStream s(2);
    std::vector<uint8_t> want;
    s.Clear();
    for (int i = 0; i < 4096 - 6 + 1; ++i) {
        s.Code(i % 4);
        want.push_back(uint8_t(i % 4));
    }
    ASSERT_EQ(s.NextFree(), 4096);
    ASSERT_EQ(s.Width(), 12);
    s.Code(3).Code(4095).Code(2);  // 4095 = entry made from the last two literals: (i % 4) then its successor
    want.push_back(3);
    int last = (4096 - 6) % 4, before = (4096 - 6 - 1) % 4;
    (void)last;
    want.push_back(uint8_t(before));
    want.push_back(uint8_t((before + 1) % 4));
    want.push_back(2);
    s.Clear().Code(1).Code(1).End();
    ASSERT_EQ(s.Width(), 3);
    want.push_back(1);
    want.push_back(1);
    Decoded d = decode(data(s), int(want.size()), 1);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.pixels, want);
    expectSameAsReference(data(s), int(want.size()), 1, false, "full table");
}

TEST(GifLzw, EdgeCaseTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height, fill;
        std::vector<uint8_t> pixels;
        std::vector<std::string> warnings;
        std::string error;
    };
    const std::vector<Case> cases = {
        // The bits after the end code still decode: the final request reads
        // the code behind it, and the window is used up twice.
        {"clear then end stores the end code", data(LzwCodeStream(2).Clear().End()), 3, 1, 2, {5, 0, 2},
         {kMsgGifBitBufferUnderrun, kMsgGifBitBufferUnderrun}, ""},
        {"no leading clear", data(LzwCodeStream(2).Codes({1, 2, 6}).End()), 4, 1, -1, {1, 2, 1, 2}, {}, ""},
        {"code beyond next free", data(LzwCodeStream(3).Clear().Codes({1, 14}).End()), 3, 1, -1, {1, 1, 1}, {}, ""},
        {"end code early", data(LzwCodeStream(2).Clear().Codes({3}).End()), 4, 1, 1, {3, 1, 1, 1}, {}, ""},
        {"no data at all", {}, 2, 1, 3, {3, 3}, {}, ""},
        {"code size above 11", {12, 2, 0xFF, 0xFF, 0}, 2, 1, 1, {1, 1}, {}, ""},
        {"self-referencing entry", data(LzwCodeStream(3).Clear().Codes({1, 11, 1, 11}).End()), 8, 1, -1, {}, {},
         kMsgGifCircularTable},
        {"cycle of two entries", data(LzwCodeStream(3).Clear().Codes({1, 12, 11, 1, 12}).End()), 8, 1, -1, {}, {},
         kMsgGifCircularTable},
        {"sub-block claims more than the stream", {2, 200, 0x4C}, 3, 1, 2, {1, 2, 2}, {kMsgGifPrematureEnd}, ""},
        {"terminator reached with bits left",
         GifBuilder().Data(LzwCodeStream(2).Clear().Codes({1, 1}), {255}, /*terminator=*/true).Result(), 4, 1, 0,
         {1, 1, 0, 0}, {kMsgGifBitBufferUnderrun}, ""},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.bytes, c.width, c.height, false, c.fill);
        EXPECT_EQ(d.error, c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(d.pixels, c.pixels) << c.name;
        }
        EXPECT_EQ(d.warnings, c.warnings) << c.name;
        expectSameAsReference(c.bytes, c.width, c.height, false, c.name);
    }
}

TEST(GifLzw, CutDataKeepsDecodedRowsAndFillBelow) {
    const int w = 40, h = 10;
    auto px = photoLike(w, h, 4, 3);
    auto full = GifBuilder().Pixels(2, px, 255).Result();
    std::vector<uint8_t> cut(full.begin(), full.begin() + 2 + 30);  // code size, block size, 30 bytes
    Decoded d = decode(cut, w, h, false, /*fill=*/3);
    EXPECT_EQ(d.warnings, std::vector<std::string>{kMsgGifPrematureEnd});
    // The first rows decode as in the full data, and the tail keeps the fill value.
    size_t decodedPixels = 0;
    while (decodedPixels < px.size() && d.pixels[decodedPixels] == px[decodedPixels]) ++decodedPixels;
    EXPECT_GT(decodedPixels, size_t(w));
    EXPECT_LT(decodedPixels, px.size());
    for (size_t i = decodedPixels + 8; i < px.size(); ++i) ASSERT_EQ(d.pixels[i], 3) << i;
    expectSameAsReference(cut, w, h, false, "cut");
}

TEST(GifLzw, OneByteSubBlocksWithWideCodes) {
    // Codes of 9 bits and more in 1-byte sub-blocks: each code request
    // refills at most once, so wide codes take bits the window held before.
    auto px = photoLike(64, 8, 200, 5);
    LzwCodeStream s(8);
    s.Codes(LzwEncodeCodes(8, px));
    auto oneByte = data(s, {1});
    auto normal = data(s, {255});
    Decoded a = decode(oneByte, 64, 8);
    Decoded b = decode(normal, 64, 8);
    EXPECT_EQ(b.pixels, px);
    EXPECT_NE(a.pixels, px);
    expectSameAsReference(oneByte, 64, 8, false, "one-byte sub-blocks, 9-bit codes");
    // 8-bit codes (m = 7) fit each sub-block exactly and decode normally.
    auto small = photoLike(64, 8, 100, 6);
    LzwCodeStream t(7);
    t.Codes(LzwEncodeCodes(7, small));
    EXPECT_EQ(decode(data(t, {1}), 64, 8).pixels.size(), small.size());
    expectSameAsReference(data(t, {1}), 64, 8, false, "one-byte sub-blocks, m = 7");
}

TEST(GifLzw, InterlacedRowOrder) {
    const int w = 177, h = 33;
    // Row y of the picture holds the value y.
    std::vector<uint8_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y) std::fill_n(px.begin() + size_t(y) * w, w, uint8_t(y));
    auto plain = decode(GifBuilder().Pixels(6, px).Result(), w, h);
    auto interlaced = decode(GifBuilder().Pixels(6, InterlaceRows(px, w, h)).Result(), w, h, /*interlaced=*/true);
    EXPECT_EQ(plain.pixels, px);
    EXPECT_EQ(interlaced.pixels, px);

    // The i-th row of the data lands in row order[i].
    std::vector<uint8_t> inDataOrder(size_t(w) * h);
    for (int i = 0; i < h; ++i) std::fill_n(inDataOrder.begin() + size_t(i) * w, w, uint8_t(i));
    auto d = decode(GifBuilder().Pixels(6, inDataOrder).Result(), w, h, true);
    std::vector<int> order(h);
    for (int y = 0; y < h; ++y) order[d.pixels[size_t(y) * w]] = y;
    std::vector<int> want;
    for (int y = 0; y < h; y += 8) want.push_back(y);
    for (int y = 4; y < h; y += 8) want.push_back(y);
    for (int y = 2; y < h; y += 4) want.push_back(y);
    for (int y = 1; y < h; y += 2) want.push_back(y);
    EXPECT_EQ(order, want);
    EXPECT_EQ((std::vector<int>(want.begin(), want.begin() + 10)), (std::vector<int>{0, 8, 16, 24, 32, 4, 12, 20, 28, 2}));
}

TEST(GifLzw, SmallInterlacedFrames) {
    for (int h : {1, 2, 3, 4, 5, 9}) {
        const int w = 5;
        auto px = photoLike(w, h, 4, uint32_t(h));
        auto d = decode(GifBuilder().Pixels(2, InterlaceRows(px, w, h)).Result(), w, h, true);
        EXPECT_EQ(d.pixels, px) << h << " rows";
        // Cut data: the rows the data reaches are in place, the rest is fill.
        expectSameAsReference(GifBuilder().Pixels(2, InterlaceRows(px, w, h)).Result(), w, h, true, "interlaced");
    }
}

TEST(GifLzw, StreamEndsBehindTerminator) {
    auto bytes = GifBuilder().Pixels(2, {1, 2, 3, 0}).Byte(0x3B).Result();
    Decoded d = decode(bytes, 4, 1);
    EXPECT_EQ(d.end, int64_t(bytes.size()) - 1);
    // Surplus data: the request after the last pixel takes one more code and
    // the stream stays inside the data.
    LzwCodeStream s(2);
    s.Clear().Codes({1, 2, 3, 0, 1}).End();
    auto surplus = data(s);
    EXPECT_EQ(decode(surplus, 2, 1).pixels, (std::vector<uint8_t>{1, 2}));
    expectSameAsReference(surplus, 2, 1, false, "surplus");
}

TEST(GifLzw, AgreesWithStepByStepDecoderOnDamagedData) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        int w = 1 + int(rng() % 40), h = 1 + int(rng() % 12);
        int m = 1 + int(rng() % 8);
        std::vector<uint8_t> bytes;
        if (round % 3 == 0) {
            // Random bytes.
            bytes.push_back(uint8_t(m));
            size_t n = rng() % 200;
            for (size_t i = 0; i < n; ++i) bytes.push_back(uint8_t(rng()));
        } else {
            // A valid encoding with a few bytes changed.
            auto px = photoLike(w, h, 1 << std::min(m, 8), rng());
            if (m < 2) m = 2;
            for (auto& p : px) p = uint8_t(p % (1 << m));
            bytes = GifBuilder().Pixels(m, px, 1 + int(rng() % 255)).Result();
            int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips && bytes.size() > 1; ++i) bytes[1 + rng() % (bytes.size() - 1)] ^= uint8_t(1u << (rng() % 8));
        }
        bool interlaced = rng() % 2;
        expectSameAsReference(bytes, w, h, interlaced, "round " + std::to_string(round));
        if (HasFailure()) break;
    }
}

// The code data of a frame, framed again into sub-blocks of the given size.
std::vector<uint8_t> reframe(int minimumCodeSize, const std::vector<uint8_t>& payload, size_t block) {
    std::vector<uint8_t> out{uint8_t(minimumCodeSize)};
    for (size_t at = 0; at < payload.size(); at += block) {
        const size_t n = std::min(block, payload.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), payload.begin() + long(at), payload.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
}

// Regularly framed data is decoded from its joined bytes; data that ends
// early or late, a code reaching past the end, or an end code among the
// pixels go the classic way. Both roads give the reference decoder's
// pixels, warnings and end position, for every framing.
TEST(GifLzw, JoinedSubBlocksAgreeWithTheReferenceAtTheDataEnd) {
    const int w = 173, h = 61, m = 6;
    const auto px = photoLike(w, h, 1 << m, 99);
    const auto framed = GifBuilder().Pixels(m, px, 255).Result();
    std::vector<uint8_t> payload;
    for (size_t at = 1; at < framed.size() && framed[at] != 0; at += 1 + framed[at])
        payload.insert(payload.end(), framed.begin() + long(at) + 1, framed.begin() + long(at) + 1 + framed[at]);
    ASSERT_GT(payload.size(), 1000u);
    EXPECT_EQ(decode(framed, w, h).pixels, px);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> variants{{"whole", payload}};
    for (size_t cut : {size_t(1), size_t(2), size_t(3), payload.size() / 2})
        variants.emplace_back("short by " + std::to_string(cut),
                              std::vector<uint8_t>(payload.begin(), payload.end() - long(cut)));
    auto longer = payload;
    longer.insert(longer.end(), {0x5A, 0xA5, 0xFF, 0x00, 0x13});
    variants.emplace_back("five bytes more", longer);
    for (const auto& [what, bytes] : variants)
        for (size_t block : {size_t(255), size_t(100), size_t(3), size_t(2), size_t(1)})
            for (bool interlaced : {false, true})
                expectSameAsReference(reframe(m, bytes, block), w, h, interlaced,
                                      what + ", blocks of " + std::to_string(block));
    // Fewer pixels than the frame: the end code comes among the pixels.
    expectSameAsReference(framed, w, h + 5, false, "end code among the pixels");
}

}  // namespace
}  // namespace lumivance::test
