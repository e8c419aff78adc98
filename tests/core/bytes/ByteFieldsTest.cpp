// SPDX-License-Identifier: GPL-3.0-or-later
// The codecs' one way of reading and writing file fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "codecs/ByteReader.h"
#include "codecs/ByteWriter.h"
#include "runtime/Stream.h"

namespace lumivance {
namespace {

class EOwnError : public Exception {
public:
    using Exception::Exception;
};
[[noreturn]] void raiseOwn(const char* message) { throw EOwnError(message); }

TEST(ByteFields, WriterAndReaderAgreeOnBothByteOrders) {
    std::vector<uint8_t> out;
    TByteWriter w(out);
    w.u8(0xA5);
    w.le16(0x1234);
    w.le32(0x89ABCDEF);
    w.be16(0x1234);
    w.be32(0x89ABCDEF);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xA5, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF}));

    TByteReader in(out, "court");
    EXPECT_EQ(in.U8(), 0xA5);
    EXPECT_EQ(in.Le16(), 0x1234);
    EXPECT_EQ(in.Le32(), 0x89ABCDEFu);
    EXPECT_EQ(in.Be16(), 0x1234);
    EXPECT_EQ(in.Be32(), 0x89ABCDEFu);
    EXPECT_EQ(in.Left(), 0u);
    // Reads at an offset leave the position alone.
    in.Seek(1);
    EXPECT_EQ(in.Be16At(7), 0x1234);
    EXPECT_EQ(in.Le32At(3), 0x89ABCDEFu);
    EXPECT_EQ(in.Position(), 1u);
}

// Five bytes whose size the optimiser does not see: gcc 12 otherwise warns
// about the reads past the end that this test makes on purpose.
[[gnu::noinline]] std::vector<uint8_t> fiveBytes() { return {1, 2, 3, 4, 5}; }

TEST(ByteFields, ReadsPastTheEndRaiseTheReadersOwnError) {
    const std::vector<uint8_t> bytes = fiveBytes();
    const uint64_t huge = std::numeric_limits<uint64_t>::max();
    TByteReader in(bytes, "fichier tronqué", raiseOwn);
    EXPECT_THROW(in.Le32At(2), EOwnError);
    EXPECT_THROW(in.Le16At(huge), EOwnError);
    EXPECT_THROW(in.Need(1, huge), EOwnError);  // no wrap-around of offset + count
    EXPECT_THROW(in.BytesAt(5, 1), EOwnError);
    EXPECT_NO_THROW(in.BytesAt(5, 0));
    EXPECT_THROW(in.Seek(6), EOwnError);
    in.Skip(4);
    EXPECT_THROW(in.Le16(), EOwnError);
    EXPECT_EQ(in.Position(), 4u);  // a failed read does not move
    EXPECT_EQ(in.U8(), 5);

    TByteReader plain(bytes, "fichier tronqué");
    try {
        plain.Be32At(3);
        FAIL() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "fichier tronqué");
    }
}

TEST(ByteFields, ReadExactlyNeedsEveryByte) {
    TMemoryStream stream;
    const uint8_t data[3] = {7, 8, 9};
    stream.WriteBuffer(data, 3);
    stream.Seek(0, TSeekOrigin::soBeginning);
    uint8_t got[4] = {};
    ReadExactly(stream, got, 2, "court", raiseOwn);
    EXPECT_EQ(got[1], 8);
    ReadExactly(stream, nullptr, 0, "court", raiseOwn);
    EXPECT_THROW(ReadExactly(stream, got, 2, "court", raiseOwn), EOwnError);
}

}  // namespace
}  // namespace lumivance
