// SPDX-License-Identifier: GPL-3.0-or-later
// Raw deflate pieces compressed on their own by libdeflate, reopened and
// joined, must inflate (zlib) to the bytes of all pieces in order: for every
// kind of block libdeflate writes (stored, fixed and dynamic codes, long
// matches) and every level the PNG writer may use.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>

#include "codecs/png/DeflateJoin.h"

namespace lumivance {
namespace {

std::vector<uint8_t> Compress(libdeflate_compressor* c, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, size) + 8);
    const size_t n = libdeflate_deflate_compress(c, data, size, out.data(), out.size());
    EXPECT_GT(n, 0u);
    out.resize(n);
    return out;
}

std::vector<uint8_t> InflateRaw(const std::vector<uint8_t>& stream, size_t expected) {
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
    std::vector<uint8_t> out(expected + 16);
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = uInt(stream.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    EXPECT_EQ(rc, Z_STREAM_END) << "the joined pieces must end exactly once";
    EXPECT_EQ(zs.avail_in, 0u) << "bytes after the end of the stream";
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

TEST(DeflateJoin, ReopenedPiecesInflateToTheWholeData) {
    std::mt19937 random(7);
    std::vector<uint8_t> noise(300000), zeros(700000, 0), text, tiny = {1, 2, 3};
    for (auto& b : noise) b = uint8_t(random());
    for (int i = 0; text.size() < 500000; ++i) {
        const std::string word = "ligne " + std::to_string(i % 977) + (i % 3 ? " rouge; " : " vert\n");
        text.insert(text.end(), word.begin(), word.end());
    }
    // Each data set as pieces, in an order that puts every kind of block
    // last in some piece.
    const std::vector<std::vector<const std::vector<uint8_t>*>> joins = {
        {&noise, &text, &zeros, &tiny},
        {&tiny, &tiny, &noise},
        {&zeros, &noise, &text},
        {&text, &tiny, &zeros},
    };
    for (int level : {0, 1, 6, 7, 9, 12}) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        ASSERT_NE(c, nullptr);
        for (size_t j = 0; j < joins.size(); ++j) {
            SCOPED_TRACE("level " + std::to_string(level) + ", join " + std::to_string(j));
            std::vector<uint8_t> whole, stream;
            for (size_t p = 0; p < joins[j].size(); ++p) {
                const std::vector<uint8_t>& piece = *joins[j][p];
                whole.insert(whole.end(), piece.begin(), piece.end());
                std::vector<uint8_t> out = Compress(c, piece.data(), piece.size());
                if (p + 1 < joins[j].size()) {
                    const size_t size = out.size();
                    ASSERT_TRUE(OpenDeflateStream(out, size));
                    // Reopened: the old length at most, plus a stored block of five bytes.
                    EXPECT_LE(out.size(), size + 5);
                    EXPECT_EQ(std::vector<uint8_t>(out.end() - 4, out.end()),
                              (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
                }
                stream.insert(stream.end(), out.begin(), out.end());
            }
            EXPECT_TRUE(InflateRaw(stream, whole.size()) == whole);
        }
        libdeflate_free_compressor(c);
    }
}

TEST(DeflateJoin, PiecesWalkedTwoAtATimeComeOutAsWalkedAlone) {
    // Pairs of every kind, a damaged stream beside a good one (it alone is
    // refused and left as it was), and an odd piece out.
    std::mt19937 random(11);
    std::vector<uint8_t> noise(200000), text;
    for (auto& b : noise) b = uint8_t(random() % 40);
    for (int i = 0; text.size() < 300000; ++i) {
        const std::string word = "mot " + std::to_string(i % 613) + (i % 5 ? ", " : ".\n");
        text.insert(text.end(), word.begin(), word.end());
    }
    const std::vector<uint8_t> tiny = {9, 8, 7};
    for (int level : {1, 7}) {
        SCOPED_TRACE(level);
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        std::vector<std::vector<uint8_t>> streams = {
            Compress(c, noise.data(), noise.size()), Compress(c, text.data(), text.size()),
            Compress(c, tiny.data(), tiny.size()),   Compress(c, text.data(), text.size()),
            Compress(c, noise.data(), noise.size()), Compress(c, tiny.data(), tiny.size()),
            Compress(c, text.data(), text.size()),
        };
        libdeflate_free_compressor(c);
        streams[3].resize(streams[3].size() / 2);  // cut short
        std::vector<std::vector<uint8_t>> alone = streams, paired = streams;
        std::vector<TDeflatePiece> pieces;
        for (auto& s : paired) pieces.push_back({&s, s.size(), false});
        OpenDeflateStreams(pieces);
        for (size_t i = 0; i < streams.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pieces[i].opened, OpenDeflateStream(alone[i], alone[i].size()));
            EXPECT_EQ(pieces[i].opened, i != 3);
            EXPECT_TRUE(paired[i] == alone[i]);
        }
        EXPECT_TRUE(paired[3] == streams[3]) << "a refused stream was changed";

        // Damage anywhere: walked in pairs or alone, each stream gets the same verdict and bytes.
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<std::vector<uint8_t>> damaged = {streams[trial % 3], streams[(trial + 1) % 3 + 4]};
            for (auto& d : damaged)
                for (int k = 0; k < 3; ++k) d[random() % d.size()] ^= uint8_t(1u << (random() % 8));
            std::vector<std::vector<uint8_t>> one = damaged, two = damaged;
            std::vector<TDeflatePiece> pair = {{&two[0], two[0].size(), false}, {&two[1], two[1].size(), false}};
            OpenDeflateStreams(pair);
            for (size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(pair[i].opened, OpenDeflateStream(one[i], one[i].size())) << trial;
                EXPECT_TRUE(one[i] == two[i]) << trial;
            }
        }
    }
}

TEST(DeflateJoin, RefusesBytesThatAreNotOneCompleteStream) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(7);
    std::vector<uint8_t> text;
    for (int i = 0; i < 20000; ++i) text.push_back(uint8_t("abcdefgh"[i % 8] + i / 5000));
    const std::vector<uint8_t> good = Compress(c, text.data(), text.size());
    libdeflate_free_compressor(c);

    std::vector<std::vector<uint8_t>> bad = {
        {},                                         // nothing
        {0x07},                                     // block type 3 does not exist
        {0x00, 0x00, 0x12, 0x34, 0x56},             // stored length and complement disagree
        std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)),  // cut short
        std::vector<uint8_t>(64, 0),                // a non-final stored block, then nothing
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> copy = bad[i];
        EXPECT_FALSE(OpenDeflateStream(copy, copy.size()));
        EXPECT_TRUE(copy == bad[i]) << "a refused stream was changed";
    }
}

}  // namespace
}  // namespace lumivance
