// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the committed GIF fixtures and fuzz seeds from the builder:
//   make_gif_fixtures FIXTURE_DIR READER_CORPUS_DIR LZW_CORPUS_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "support/GifBuilder.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

// Builds small GIF files and raw LZW data in memory with the builder and writes them into three
// directories named on the command line. Complete GIFs go to both the fixture directory and the
// reader corpus, so the two hold the same bytes. LZW seeds go only to the third directory and
// carry no GIF header, just four geometry bytes and the coded data. No input is read and no value
// is random, so the builder calls alone decide the contents.
const std::vector<TColor> kPalette{clRed, clLime, clBlue, clBlack};

// Every value stays below colors, so colors must be above 0 and fit the code size given to Pixels:
// 4 for size 2, 8 for size 3. With 4 colours, row 0 starts 0, 0, 1, 1, 2, 2, 3, 3 and row 1 starts
// 1, 1, 2, 2.
std::vector<uint8_t> gradient(int w, int h, int colors) {
    std::vector<uint8_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t((x / 2 + y) % colors);
    return px;
}

struct Fixture {
    const char* name;
    std::vector<uint8_t> bytes;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_gif_fixtures FIXTURE_DIR READER_CORPUS LZW_CORPUS\n");
        return 1;
    }
    const std::vector<Fixture> files = {
        {"offset-frame.gif", GifBuilder().Header(20, 10, kPalette).Frame(10, 5, 3, 2).Pixels(2, {0, 1, 2, 2, 1, 0}).Trailer().Result()},
        {"transparent.gif",
         GifBuilder().Header(4, 1, kPalette).GraphicControl(true, 1).Frame(0, 0, 4, 1).Pixels(2, {0, 1, 2, 1}).Trailer().Result()},
        {"interlaced-177x33.gif",
         GifBuilder().Header(177, 33, kPalette).Frame(0, 0, 177, 33, {}, true).Pixels(2, InterlaceRows(gradient(177, 33, 4), 177, 33)).Trailer().Result()},
        {"animated-loop.gif", GifBuilder()
                                  .Header(3, 2, kPalette)
                                  .Loop(0)
                                  .GraphicControl(false, 0, 10)
                                  .Frame(1, 0, 2, 2)
                                  .Pixels(2, {0, 1, 2, 0})
                                  .GraphicControl(true, 2, 10, 2)
                                  .Frame(0, 0, 3, 2, {clGray, clSilver, clWhite, clBlack})
                                  .Pixels(2, {2, 1, 2, 0, 2, 1})
                                  .Comment({"two frames"})
                                  .Trailer()
                                  .Result()},
        {"no-color-table.gif", GifBuilder().Header(2, 1).Frame(0, 0, 2, 1).Pixels(2, {0, 1}).Trailer().Result()},
        {"extensions.gif", GifBuilder()
                               .Header(2, 1, kPalette)
                               .Comment({"comment"})
                               .PlainText({"text"})
                               .Application("XMP DataXMP", {{1, 2, 3}})
                               .Application("0123456789", {{5}}, 10)
                               .Frame(0, 0, 0, 1)
                               .Pixels(2, {0, 1})
                               .Trailer()
                               .Result()},
        {"wide-codes-1-byte-blocks.gif",
         [] {
             LzwCodeStream s(8);
             std::vector<uint8_t> px(64 * 8);
             // The values stay below 200 and repeat after 200 pixels, because 7 and 200 share no
             // factor. Codes for 8-bit pixels are at least 9 bits wide, so with one-byte blocks
             // each code crosses a block boundary.
             for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 7) % 200);
             s.Codes(LzwEncodeCodes(8, px));
             std::vector<TColor> gray(256);
             for (int i = 0; i < 256; ++i) gray[i] = RGB(uint8_t(i), uint8_t(i), uint8_t(i));
             return GifBuilder().Header(64, 8, gray).Frame(0, 0, 64, 8).Data(s, {1}).Trailer().Result();
         }()},
        {"cut-data.gif",
         [] {
             // No trailer is added, so the 20 bytes dropped come off the end of the image data.
             auto full = GifBuilder().Header(40, 10, kPalette).GraphicControl(true, 3).Frame(0, 0, 40, 10).Pixels(2, gradient(40, 10, 4)).Result();
             full.resize(full.size() - 20);
             return full;
         }()},
    };
    for (const auto& f : files) {
        WriteFile(std::string(argv[1]) + "/" + f.name, f.bytes);
        WriteFile(std::string(argv[2]) + "/" + f.name, f.bytes);
    }
    // LZW seeds: geometry bytes (width - 1, height - 1, flags, fill), then the data.
    auto lzwSeed = [&](const char* name, int w, int h, uint8_t flags, const std::vector<uint8_t>& data) {
        // Storing size minus 1 lets 1 to 256 fit a byte: 41 x 10 starts with 40, 9.
        std::vector<uint8_t> bytes{uint8_t(w - 1), uint8_t(h - 1), flags, 3};
        bytes.insert(bytes.end(), data.begin(), data.end());
        WriteFile(std::string(argv[3]) + "/" + name, bytes);
    };
    lzwSeed("plain-41x10", 41, 10, 0, GifBuilder().Pixels(2, gradient(41, 10, 4)).Result());
    lzwSeed("interlaced-41x31", 41, 31, 1, GifBuilder().Pixels(2, InterlaceRows(gradient(41, 31, 4), 41, 31)).Result());
    lzwSeed("transparent-cut", 41, 10, 2, [] {
        auto d = GifBuilder().Pixels(3, gradient(41, 10, 8)).Result();
        d.resize(d.size() / 2);
        return d;
    }());
    {
        LzwCodeStream s(3);
        // With code size 3 the first free entry is 10. Code 12 arrives early and becomes the
        // previous code, so entry 11 gets prefix 12; the next code 1 then gives entry 12 prefix
        // 11. The last 12 walks between the two without end, and a check for an entry pointing at
        // itself misses it.
        s.Clear().Codes({1, 12, 11, 1, 12}).End();
        lzwSeed("cycle-of-two", 9, 1, 0, GifBuilder().Data(s).Result());
    }
    {
        LzwCodeStream s(2);
        s.Clear();
        // Each code is a single pixel and, after the first, adds one entry. Entries 6 to 4095 are
        // filled after 4091 codes, so the last 5 of the 4096 pixels decode with a full table.
        for (int i = 0; i < 4200; ++i) s.Code(i % 4);
        s.Clear().Code(1).End();
        lzwSeed("full-table", 128, 32, 0, GifBuilder().Data(s, {7}).Result());
    }
    return 0;
}
