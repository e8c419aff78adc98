// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of the BMP reader's fuzz target: one small file per
// header form, depth and compression. Usage: make_bmp_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/bmp/BmpFormat.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Builds small BMP variants in memory, then writes them as files into the directory given on the
// command line. A colour table and a repeating byte pattern fill a BmpBuilder, main adjusts its
// fields for each form, and the add lambda stores the built bytes under a file name. Nothing is
// random, so every run builds from the same input.
std::vector<TRGBQuad> ramp(int n) {
    std::vector<TRGBQuad> t;
    for (int i = 0; i < n; ++i) t.push_back(TRGBQuad{uint8_t(i * 255 / (n - 1)), uint8_t(i * 37), uint8_t(255 - i), 0});
    return t;
}

BmpBuilder picture(int width, int height, uint16_t bits) {
    BmpBuilder b;
    b.width = width;
    b.height = height;
    b.bitCount = bits;
    if (bits <= 8) b.table = ramp(1 << bits);
    // Rows are padded to four bytes: 3 pixels at 24 bits give (72 + 31) / 32 = 3 words, so 12
    // bytes. A negative height keeps its sign in the header field, and only its magnitude counts
    // rows here.
    size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    for (size_t i = 0; i < stride * size_t(height < 0 ? -height : height); ++i) b.pixels.push_back(uint8_t(i * 29 + 7));
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bmp_seeds DIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    // Build runs at once, so a builder can be changed and added again without altering the seeds
    // already stored.
    auto add = [&](const std::string& name, const BmpBuilder& b) { seeds.emplace_back(name, b.Build()); };

    add("1bit-3x2.bmp", picture(3, 2, 1));
    add("4bit-5x3.bmp", picture(5, 3, 4));
    add("8bit-4x4.bmp", picture(4, 4, 8));
    add("24bit-3x2.bmp", picture(3, 2, 24));
    add("24bit-topdown-3x2.bmp", picture(3, -2, 24));
    add("32bit-2x2.bmp", picture(2, 2, 32));
    {
        BmpBuilder b = picture(3, 2, 16);
        add("16bit-555-3x2.bmp", b);
        b.compression = kBiBitfields;
        b.masks = {0xF800, 0x07E0, 0x001F};
        add("16bit-565-bitfields-3x2.bmp", b);
        b.masks = {0x0F00, 0x00F0, 0x000F};
        add("16bit-444-bitfields-3x2.bmp", b);
        b.headerSize = 124;
        b.masks = {0xF800, 0x07E0, 0x001F};
        add("16bit-565-v5header-3x2.bmp", b);
    }
    {
        BmpBuilder b = picture(2, 2, 32);
        b.compression = kBiBitfields;
        b.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
        add("32bit-101010-bitfields-2x2.bmp", b);
        b.compression = kBiAlphaBitfields;
        b.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        add("32bit-alphabitfields-2x2.bmp", b);
    }
    {
        BmpBuilder b = picture(3, 2, 8);
        b.headerSize = 12;
        b.table = ramp(4);
        add("os2-8bit-3x2.bmp", b);
        BmpBuilder c = picture(3, 2, 24);
        c.headerSize = 12;
        add("os2-24bit-3x2.bmp", c);
    }
    {
        // On the second row three literal pixels leave x at 3, the delta moves to x = 4 one row
        // on, and the run of nine has room for only two.
        BmpBuilder b = picture(6, 4, 8);
        b.compression = kBiRle8;
        b.colorsUsed = 16;
        b.table = ramp(16);
        // run, end of line, absolute run with pad, delta, run past the edge, end of bitmap
        b.pixels = {3, 1, 0, 0, 0, 3, 4, 5, 6, 0, 0, 2, 1, 1, 9, 7, 0, 0, 2, 2, 0, 1};
        add("rle8-6x4.bmp", b);
        // Five literal pixels take three bytes plus one of padding. The delta then moves x from 5
        // to 7, already outside the width of 6, before the last run.
        BmpBuilder c = picture(6, 4, 4);
        c.compression = kBiRle4;
        c.colorsUsed = 16;
        c.table = ramp(16);
        c.pixels = {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 2, 2, 0, 2, 0xAB, 0, 1};
        add("rle4-6x4.bmp", c);
    }
    {
        // A full picture is 4 rows of 12 bytes; 20 bytes end inside the second row.
        BmpBuilder b = picture(4, 4, 24);
        b.pixels.resize(20);  // pixel data cut short
        add("24bit-truncated-4x4.bmp", b);
        BmpBuilder dib = picture(3, 2, 8);
        dib.fileHeader = false;
        add("dib-8bit-3x2.dib", dib);
    }

    for (const auto& [name, bytes] : seeds) WriteFile(dir + "/" + name, bytes);
    std::printf("wrote %zu seeds to %s\n", seeds.size(), dir.c_str());
    return 0;
}
