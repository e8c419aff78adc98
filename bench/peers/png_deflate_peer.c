/* SPDX-License-Identifier: GPL-3.0-or-later
 * The PNG writing yardstick: a plain C program that writes an 8-bit RGB PNG
 * the simplest fast way — every row Sub-filtered into one buffer, the whole
 * buffer compressed by one libdeflate call into one zlib stream at level 7,
 * IDAT chunks of 65535 bytes, CRCs by libdeflate. It reads a binary PPM (P6,
 * maxval 255).
 *
 *   png_deflate_peer [--level N] IN.ppm OUT.png
 *
 * png_deflate_peer_encode() is the same writer for in-process benchmarks
 * (compiled with PNG_DEFLATE_PEER_NO_MAIN). */
#include "png_deflate_peer.h"

#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

/* Appends one chunk to out (which has room) and returns the new end. */
static uint8_t* chunk(uint8_t* out, const char* type, const uint8_t* data, size_t size) {
    put32(out, (uint32_t)size);
    memcpy(out + 4, type, 4);
    if (size) memcpy(out + 8, data, size);
    put32(out + 8 + size, libdeflate_crc32(libdeflate_crc32(0, out + 4, 4), data ? data : out, size));
    return out + 12 + size;
}

size_t png_deflate_peer_encode(const uint8_t* rgb, uint32_t width, uint32_t height, int level, uint8_t** file) {
    const size_t row = (size_t)width * 3, filteredSize = (row + 1) * height;
    uint8_t* filtered = malloc(filteredSize);
    struct libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    *file = NULL;
    if (!filtered || !c) {
        free(filtered);
        libdeflate_free_compressor(c);
        return 0;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = rgb + row * y;
        uint8_t* d = filtered + (row + 1) * y;
        d[0] = 1; /* Sub */
        for (size_t i = 0; i < row && i < 3; ++i) d[1 + i] = s[i];
        for (size_t i = 3; i < row; ++i) d[1 + i] = (uint8_t)(s[i] - s[i - 3]);
    }
    const size_t bound = libdeflate_zlib_compress_bound(c, filteredSize);
    uint8_t* z = malloc(bound);
    size_t zsize = z ? libdeflate_zlib_compress(c, filtered, filteredSize, z, bound) : 0;
    free(filtered);
    libdeflate_free_compressor(c);
    if (zsize == 0) {
        free(z);
        return 0;
    }
    const size_t chunks = (zsize + 65534) / 65535;
    uint8_t* out = malloc(8 + 25 + zsize + 12 * chunks + 12);
    if (!out) {
        free(z);
        return 0;
    }
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    memcpy(out, signature, 8);
    uint8_t header[13];
    put32(header, width);
    put32(header + 4, height);
    header[8] = 8;  /* bits per sample */
    header[9] = 2;  /* RGB */
    header[10] = 0; /* deflate */
    header[11] = 0; /* adaptive filtering */
    header[12] = 0; /* no interlace */
    uint8_t* end = chunk(out + 8, "IHDR", header, 13);
    for (size_t at = 0; at < zsize; at += 65535)
        end = chunk(end, "IDAT", z + at, zsize - at < 65535 ? zsize - at : 65535);
    end = chunk(end, "IEND", NULL, 0);
    free(z);
    *file = out;
    return (size_t)(end - out);
}

#ifndef PNG_DEFLATE_PEER_NO_MAIN
/* Skips white space and # comments of a PPM header, then reads a number. */
static int number(FILE* f, unsigned* value) {
    int ch;
    for (;;) {
        ch = getc(f);
        if (ch == '#')
            while (ch != '\n' && ch != EOF) ch = getc(f);
        else if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r')
            break;
    }
    if (ch < '0' || ch > '9') return 0;
    *value = 0;
    while (ch >= '0' && ch <= '9') {
        *value = *value * 10 + (unsigned)(ch - '0');
        ch = getc(f);
    }
    return 1; /* the one white-space byte after the number is consumed */
}

int main(int argc, char** argv) {
    int level = 7, a = 1;
    if (argc == 5 && strcmp(argv[1], "--level") == 0) {
        level = atoi(argv[2]);
        a = 3;
    }
    if (argc - a != 2) {
        fprintf(stderr, "usage: %s [--level N] IN.ppm OUT.png\n", argv[0]);
        return 1;
    }
    FILE* in = fopen(argv[a], "rb");
    unsigned width, height, maxval;
    if (!in || getc(in) != 'P' || getc(in) != '6' || !number(in, &width) || !number(in, &height) ||
        !number(in, &maxval) || maxval != 255 || width == 0 || height == 0) {
        fprintf(stderr, "%s: not a binary 8-bit PPM\n", argv[a]);
        return 2;
    }
    const size_t size = (size_t)width * height * 3;
    uint8_t* rgb = malloc(size);
    if (!rgb || fread(rgb, 1, size, in) != size) {
        fprintf(stderr, "%s: short pixel data\n", argv[a]);
        return 2;
    }
    fclose(in);
    uint8_t* file;
    const size_t length = png_deflate_peer_encode(rgb, width, height, level, &file);
    free(rgb);
    FILE* out = length ? fopen(argv[a + 1], "wb") : NULL;
    if (!out || fwrite(file, 1, length, out) != length || fclose(out) != 0) {
        fprintf(stderr, "%s: cannot write\n", argv[a + 1]);
        return 3;
    }
    free(file);
    return 0;
}
#endif
