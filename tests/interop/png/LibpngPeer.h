// SPDX-License-Identifier: GPL-3.0-or-later
// libpng as the independent peer of our PNG writer: a strict decoder (every
// warning and benign error is recorded) and an RGB encoder with explicit zlib
// settings. Header-only, shared by the interop tests and the benchmark.
#pragma once

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lumivance::pngpeer {

struct Decoded {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    int channels = 0;                 // after expansion to 8-bit samples: 3 (RGB) or 4 (RGBA)
    std::vector<uint8_t> pixels;      // top row first, width × channels bytes per row
    bool hasTrns = false;
    std::vector<uint8_t> trnsAlpha;   // palette images
    png_color_16 trnsColor{};         // grey and RGB images
    std::vector<png_color> palette;
};

namespace detail {

struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t at;
    Decoded* out;
    char error[256];
};

inline void readBytes(png_structp png, png_bytep to, png_size_t count) {
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    if (count > s->size - s->at) png_error(png, "read past the end of the file");
    std::memcpy(to, s->data + s->at, count);
    s->at += count;
}

inline void onError(png_structp png, png_const_charp message) {
    auto* s = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(s->error, sizeof s->error, "%s", message);
    png_longjmp(png, 1);
}

inline void onWarning(png_structp png, png_const_charp message) {
    auto* s = static_cast<ReadState*>(png_get_error_ptr(png));
    s->out->warnings.emplace_back(message);
}

// Kept free of objects with destructors: libpng leaves it through longjmp.
inline bool decodeInto(ReadState& s, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_infop end = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || !end) {
        png_destroy_read_struct(&png, &info, &end);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end);
        return false;
    }
    png_set_benign_errors(png, 0);  // benign errors are errors here
    png_set_read_fn(png, &s, readBytes);
    png_read_info(png, info);
    Decoded& d = *s.out;
    png_uint_32 w, h;
    int depth, type, interlace;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    d.width = w;
    d.height = h;
    d.bitDepth = depth;
    d.colorType = type;
    d.interlace = interlace;
    png_colorp pal = nullptr;
    int palCount = 0;
    if (png_get_PLTE(png, info, &pal, &palCount)) d.palette.assign(pal, pal + palCount);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p color = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &color)) {
        d.hasTrns = true;
        if (type == PNG_COLOR_TYPE_PALETTE) d.trnsAlpha.assign(alpha, alpha + alphaCount);
        else if (color) d.trnsColor = *color;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    d.channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    d.pixels.resize(rowBytes * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = d.pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, end);
    png_destroy_read_struct(&png, &info, &end);
    return true;
}

struct WriteState {
    std::vector<uint8_t>* out;
};

inline void writeBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* s = static_cast<WriteState*>(png_get_io_ptr(png));
    s->out->insert(s->out->end(), data, data + count);
}
inline void flushNothing(png_structp) {}

inline bool encodeInto(WriteState& s, const uint8_t* const* rows, uint32_t width, uint32_t height, int filters,
                       int level) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &s, writeBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_level(png, level);
    png_set_compression_window_bits(png, 15);
    png_set_compression_mem_level(png, 8);
    // libpng picks a filtered strategy for filtered rows unless told otherwise.
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(reinterpret_cast<const png_byte* const*>(rows)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Any PNG layout libpng writes, for the reader's tests. Rows are packed
// samples as they stand in a PNG row (16-bit samples big-endian).
struct RawImage {
    uint32_t width = 0, height = 0;
    int colorType = PNG_COLOR_TYPE_RGB, bitDepth = 8;
    bool interlaced = false;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> trnsAlpha;  // palette images
    bool hasTrnsColor = false;
    png_color_16 trnsColor{};        // grey and RGB images
};

inline bool encodeRawInto(WriteState& s, const RawImage& im, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &s, writeBytes, flushNothing);
    png_set_IHDR(png, info, im.width, im.height, im.bitDepth, im.colorType,
                 im.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!im.palette.empty())
        png_set_PLTE(png, info, const_cast<png_colorp>(im.palette.data()), int(im.palette.size()));
    if (!im.trnsAlpha.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(im.trnsAlpha.data()), int(im.trnsAlpha.size()), nullptr);
    if (im.hasTrnsColor) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16p>(&im.trnsColor));
    png_set_gAMA(png, info, 0.7);  // readers must ignore it
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace detail

using detail::RawImage;

// Decodes a PNG file completely (png_read_end included), expanded to 8-bit RGB or RGBA.
inline Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded d;
    detail::ReadState s{file.data(), file.size(), 0, &d, {}};
    std::vector<png_bytep> rows;
    d.ok = detail::decodeInto(s, rows);
    if (!d.ok) d.error = s.error;
    return d;
}

// Encodes top-down RGB rows (width × 3 bytes each) as an 8-bit RGB PNG.
inline std::vector<uint8_t> EncodeRGB(const std::vector<const uint8_t*>& rgbRows, uint32_t width, int filters,
                                      int level) {
    std::vector<uint8_t> out;
    detail::WriteState s{&out};
    if (!detail::encodeInto(s, rgbRows.data(), width,
                            static_cast<uint32_t>(rgbRows.size()), filters, level))
        out.clear();
    return out;
}

inline std::vector<uint8_t> EncodeRaw(const RawImage& im) {
    std::vector<uint8_t> out;
    detail::WriteState s{&out};
    std::vector<png_bytep> rows;
    for (const auto& r : im.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    if (!detail::encodeRawInto(s, im, rows.data())) out.clear();
    return out;
}

// The data of all IDAT chunks of a file, in order: its zlib stream.
inline std::vector<uint8_t> IdatStream(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> z;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = (uint32_t(file[at]) << 24) | (uint32_t(file[at + 1]) << 16) |
                                (uint32_t(file[at + 2]) << 8) | file[at + 3];
        if (length > file.size() - at - 12) break;
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            z.insert(z.end(), file.begin() + long(at) + 8, file.begin() + long(at) + 8 + length);
        at += 12 + length;
    }
    return z;
}

}  // namespace lumivance::pngpeer
