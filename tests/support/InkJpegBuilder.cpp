// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/InkJpegBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern "C" {
#include <jpeglib.h>
}

namespace lumivance::test {

// Turns per-pixel ink values into a JPEG held in memory, and makes a repeatable ink pattern that
// can feed it. MakeInkJpeg takes exactly width × height × 4 bytes, the count MakeInkPattern gives
// for the same size, and throws on any other count before libjpeg is set up. Neither function
// keeps state between calls.
std::vector<uint8_t> MakeInkJpeg(const TInkJpegRecipe& recipe, const std::vector<uint8_t>& inks) {
    if (inks.size() != size_t(recipe.width) * recipe.height * 4) throw std::invalid_argument("ink count");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);  // fixtures are well formed; a library error exits the test
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(recipe.width);
    c.image_height = JDIMENSION(recipe.height);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, recipe.ycck ? JCS_YCCK : JCS_CMYK);
    // Must follow jpeg_set_colorspace, which turns this flag on itself for CMYK and YCCK.
    c.write_Adobe_marker = recipe.adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&c, recipe.quality, TRUE);
    if (recipe.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(recipe.width) * 4);
    while (c.next_scanline < c.image_height) {
        const uint8_t* in = inks.data() + size_t(c.next_scanline) * row.size();
        for (size_t i = 0; i < row.size(); ++i) row[i] = recipe.adobeMarker ? uint8_t(255 - in[i]) : in[i];
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // libjpeg allocated the buffer with malloc, and buffer and size are final only after
    // jpeg_finish_compress, so the copy comes between that call and free.
    std::vector<uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

std::vector<uint8_t> MakeInkPattern(int width, int height) {
    std::vector<uint8_t> inks;
    inks.reserve(size_t(width) * height * 4);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int((noise >> 16) & 15);
            inks.push_back(uint8_t(x * 255 / (width > 1 ? width - 1 : 1)));
            inks.push_back(uint8_t(y * 255 / (height > 1 ? height - 1 : 1)));
            // The gradient stays below 127 and n is at most 15, so the sum fits a byte.
            inks.push_back(uint8_t((x + y) * 127 / (width + height) + n));
            // Squares of 4 × 4 pixels alternate between 40 to 55 and 145 to 160.
            inks.push_back(uint8_t(((x / 4 + y / 4) & 1) ? 40 + n : 160 - n));
        }
    return inks;
}

}  // namespace lumivance::test
