// SPDX-License-Identifier: GPL-3.0-or-later
// Writes exact GIF structures for tests: header and tables, every extension
// kind, image descriptors, and LZW data either encoded from pixels or given
// code by code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "imaging/Types.h"

namespace lumivance::test {

// An LZW code stream given code by code. Code widths follow the decoder:
// m + 1 bits after a clear code (and at the start), one more bit whenever
// the next free table entry reaches the next power of two, at most 12.
class LzwCodeStream {
public:
    explicit LzwCodeStream(int minimumCodeSize);
    int ClearCode() const { return 1 << m_; }
    int EndCode() const { return ClearCode() + 1; }
    int Width() const { return width_; }
    int NextFree() const { return nextFree_; }

    LzwCodeStream& Clear();
    LzwCodeStream& End();
    LzwCodeStream& Code(int code);
    LzwCodeStream& Codes(std::initializer_list<int> codes);
    LzwCodeStream& Codes(const std::vector<int>& codes);
    // A code written with a chosen width; the table state moves as for Code().
    LzwCodeStream& CodeWithWidth(int code, int width);
    // The packed bytes, least significant bit first.
    std::vector<uint8_t> Bytes() const;

private:
    void put(int code, int width);
    void advance();
    int m_;
    int width_ = 0, nextFree_ = 0, limit_ = 0;
    bool afterClear_ = true;
    std::vector<uint8_t> bytes_;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// The codes of a real LZW encoding of pixels: a clear code first, a clear
// code whenever the table fills, the end code last.
std::vector<int> LzwEncodeCodes(int minimumCodeSize, const std::vector<uint8_t>& pixels);
// Those codes packed with the decoder's widths.
std::vector<uint8_t> LzwEncode(int minimumCodeSize, const std::vector<uint8_t>& pixels);

// Rows in interlaced (GIF89a appendix E) order.
std::vector<uint8_t> InterlaceRows(const std::vector<uint8_t>& pixels, int width, int height);

class GifBuilder {
public:
    // Signature and Logical Screen Descriptor; a non-empty table becomes the
    // global colour table (padded with black to a power of two).
    GifBuilder& Header(int width, int height, const std::vector<TColor>& globalColors = {},
                       const std::string& signature = "GIF89a", uint8_t backgroundIndex = 0);
    // Graphic Control Extension; blockSize is the byte written as Block Size.
    GifBuilder& GraphicControl(bool transparent, uint8_t transparentIndex, int delay = 0, int disposal = 0,
                               uint8_t blockSize = 4);
    GifBuilder& Comment(const std::vector<std::string>& subBlocks);
    GifBuilder& PlainText(const std::vector<std::string>& subBlocks);
    // Application Extension with the given block size, identity and raw data sub-blocks.
    GifBuilder& Application(const std::string& identity, const std::vector<std::vector<uint8_t>>& subBlocks,
                            int blockSize = 11);
    GifBuilder& Loop(uint16_t repeats);
    // Image Descriptor and optional local colour table.
    GifBuilder& Frame(int left, int top, int width, int height, const std::vector<TColor>& localColors = {},
                      bool interlaced = false);
    // Table-based image data: pixels LZW-encoded (given in data order), in
    // sub-blocks of blockSize bytes, then the block terminator.
    GifBuilder& Pixels(int minimumCodeSize, const std::vector<uint8_t>& pixels, int blockSize = 255);
    // Table-based image data from a code stream; blockSizes is repeated
    // (its last entry) over the data; terminator: write the zero block.
    GifBuilder& Data(const LzwCodeStream& codes, const std::vector<int>& blockSizes = {255},
                     bool terminator = true);
    // The minimum code size byte, then the raw bytes as given.
    GifBuilder& DataBytes(int minimumCodeSize, const std::vector<uint8_t>& raw);
    GifBuilder& Byte(uint8_t b);
    GifBuilder& Bytes(const std::vector<uint8_t>& b);
    GifBuilder& Trailer();

    const std::vector<uint8_t>& Result() const { return out_; }

private:
    void le16(int v);
    void colorTable(const std::vector<TColor>& colors);
    void subBlocks(const std::vector<uint8_t>& data, const std::vector<int>& sizes);
    static int tableBits(size_t count);
    std::vector<uint8_t> out_;
};

}  // namespace lumivance::test
