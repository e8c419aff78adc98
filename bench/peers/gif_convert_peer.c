/* SPDX-License-Identifier: GPL-3.0-or-later
 * The peer of the whole-process benchmarks: a plain C program that reads a GIF
 * with giflib, paints its first frame onto a white 24-bit canvas and writes
 * the same file our command-line twin writes for it: a 24-bit BMP, a PNG
 * through libpng (Sub filter, zlib level 7) or a JPEG through libjpeg
 * (quality 80, float DCT). The file is written safely like ours: a temporary
 * file in the target's folder, synced and renamed over the target.
 *
 *   gif_convert_peer INPUT.gif OUTPUT.{bmp,png,jpg}
 *   gif_convert_peer --tile WIDTH HEIGHT INPUT.gif OUTPUT.gif
 *
 * Built with LUMIVANCE_WUFFS_PEER, the GIF is decoded by wuffs instead
 * (gif_convert_peer_wuffs).
 *
 * The second form repeats the first frame's indices over a larger picture
 * with the same colour table (inputs beyond what ImageMagick's limits let it
 * make).
 */
#include <errno.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <stdint.h>
#include <stdio.h>
/* jpeglib.h needs stdio.h first. */
#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Returns 2 so that a caller can print the reason and hand back the process exit status in one
   return statement. */
static int fail(const char* what) {
    fprintf(stderr, "gif_convert_peer: %s\n", what);
    return 2;
}

#ifdef LUMIVANCE_WUFFS_PEER
#include <sys/stat.h>

#include "wuffs_gif_peer.h"

/* Tells bottomRow and writeBmp how the paint compiled next to it lays out its rows, so the two
   must be changed together. */
static const int kTopDown = 1;

/* Frame 0 of the GIF as top-down BGR rows, each padded to 4 bytes. */
static uint8_t* paint(const char* path, int* width, int* height, size_t* stride) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    struct stat st;
    uint8_t* data = NULL;
    /* The extra byte keeps the request above zero for an empty file. If fstat or malloc fails,
       data stays NULL; a short read frees it and sets it back to NULL, so one test after fclose
       catches all three. */
    if (fstat(fileno(f), &st) == 0 && (data = malloc((size_t)st.st_size + 1)) != NULL &&
        fread(data, 1, (size_t)st.st_size, f) != (size_t)st.st_size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    if (data == NULL) return NULL;
    uint8_t* bits = WuffsPeerGifToBgr(data, (size_t)st.st_size, width, height, stride);
    free(data);
    return bits;
}
#else
static const int kTopDown = 0;

/* Frame 0 of the GIF as bottom-up BGR rows, each padded to 4 bytes. */
static uint8_t* paint(const char* path, int* width, int* height, size_t* stride) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path, &error);
    if (gif == NULL) return NULL;
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        DGifCloseFile(gif, &error);
        return NULL;
    }
    const int w = gif->SWidth, h = gif->SHeight;
    /* Rounds the row up to a multiple of 4 bytes: a width of 5 gives 15 + 3 = 18, masked to 16,
       while a width of 4 stays at 12. */
    const size_t s = ((size_t)w * 3 + 3) & ~(size_t)3;
    uint8_t* canvas = malloc(s * (size_t)h);
    if (canvas == NULL) return NULL;
    const SavedImage* frame = &gif->SavedImages[0];
    const GifImageDesc* d = &frame->ImageDesc;
    /* The frame's own colour table wins over the global one. Both may be absent, in which case map
       is NULL and the table below becomes all black. */
    const ColorMapObject* map = d->ColorMap != NULL ? d->ColorMap : gif->SColorMap;
    /* No index byte can equal -1, so without a transparent colour the test in the pixel loop never
       skips anything. */
    int transparent = -1;
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    /* True only when the loop below will write every pixel. An offset, a smaller frame or a
       transparent index can leave gaps, and those need the white fill first. */
    const int covers = d->Left == 0 && d->Top == 0 && d->Width == w && d->Height == h && transparent < 0;
    if (!covers) memset(canvas, 0xFF, s * (size_t)h);
    /* Bytes of 4 per colour, so each pixel is one 4-byte copy. */
    uint8_t bgrx[256][4];
    /* All 256 entries are filled, so any index byte can be looked up without a range check;
       indices beyond the colour table come out black. */
    for (int i = 0; i < 256; ++i) {
        const GifColorType c = map != NULL && i < map->ColorCount ? map->Colors[i] : (GifColorType){0, 0, 0};
        bgrx[i][0] = c.Blue;
        bgrx[i][1] = c.Green;
        bgrx[i][2] = c.Red;
        bgrx[i][3] = 0;
    }
    /* The second condition in this loop and in the inner one clips a frame that reaches past the
       bottom or right edge of the screen. */
    for (int y = 0; y < d->Height && d->Top + y < h; ++y) {
        const GifByteType* in = frame->RasterBits + (size_t)y * d->Width;
        /* Flips the row: with h = 10 and Top = 2, the frame's first line lands in canvas row 7. */
        uint8_t* out = canvas + (size_t)(h - 1 - (d->Top + y)) * s;
        for (int x = 0; x < d->Width && d->Left + x < w; ++x) {
            /* A skipped pixel keeps the white laid down before the loop. */
            if (in[x] == transparent) continue;
            memcpy(out + 3 * (size_t)(d->Left + x), bgrx[in[x]], 3);
        }
    }
    /* The padding holds either 0xFF or whatever malloc returned, and writeBmp writes it to the
       file, so it is zeroed to make the output repeatable. */
    for (int y = 0; y < h; ++y) memset(canvas + (size_t)y * s + (size_t)w * 3, 0, s - (size_t)w * 3);
    /* Must come after the pixel loop, because the raster and the colour tables belong to gif. */
    DGifCloseFile(gif, &error);
    *width = w;
    *height = h;
    *stride = s;
    return canvas;
}
#endif

/* Row r from the bottom of the picture. */
static const uint8_t* bottomRow(const uint8_t* bits, int h, size_t stride, int r) {
    /* With h = 10, row 0 is buffer row 9 in a top-down buffer and buffer row 0 in a bottom-up one. */
    return bits + (size_t)(kTopDown ? h - 1 - r : r) * stride;
}

/* Writes byte by byte, so the header is little-endian whatever the host's byte order. */
static void le32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static int writeBmp(FILE* f, const uint8_t* bits, int w, int h, size_t stride) {
    uint8_t head[54] = {'B', 'M'};
    const uint32_t image = (uint32_t)(stride * (size_t)h);
    /* 54 is the 14-byte file header plus the 40-byte info header. A 5 × 2 picture has 16 × 2 = 32
       bytes of pixels, so the file size is 86. */
    le32(head + 2, 54 + image);
    le32(head + 10, 54);
    le32(head + 14, 40);
    le32(head + 18, (uint32_t)w);
    /* A positive height declares the rows bottom-up, which is why both branches below write the
       bottom row first. */
    le32(head + 22, (uint32_t)h);
    head[26] = 1;
    head[28] = 24;
    le32(head + 34, image);
    if (fwrite(head, 1, sizeof head, f) != sizeof head) return 0;
    /* The buffer already has the file's row order and 4-byte padding, so it goes out in a single
       write. */
    if (!kTopDown) return fwrite(bits, 1, image, f) == image;
    for (int r = 0; r < h; ++r)
        if (fwrite(bottomRow(bits, h, stride, r), 1, stride, f) != stride) return 0;
    return 1;
}

static int writePng(FILE* f, const uint8_t* bits, int w, int h, size_t stride) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    uint8_t* row = malloc((size_t)w * 3);
    /* libpng reports errors by jumping back here. The structures and row are set up before this
       point, so the cleanup can release them. */
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        free(row);
        return 0;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_compression_level(png, 7);
    png_set_compression_window_bits(png, 15);
    png_set_compression_mem_level(png, 8);
    png_set_compression_strategy(png, 0);
    png_set_compression_buffer_size(png, 65535);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        /* PNG rows run from the top while bottomRow counts from the bottom, hence h - 1 - y. */
        const uint8_t* s = bottomRow(bits, h, stride, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = s[3 * x + 2];
            row[3 * x + 1] = s[3 * x + 1];
            row[3 * x + 2] = s[3 * x];
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    free(row);
    return 1;
}

static int writeJpeg(FILE* f, const uint8_t* bits, int w, int h, size_t stride) {
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = 3;
    /* This libjpeg-turbo colour space accepts blue-green-red rows directly, so no swapping pass
       like the one in writePng is needed. */
    c.in_color_space = JCS_EXT_BGR;
    /* Needs the input colour space set beforehand, and must precede the DCT and quality choices,
       which it would otherwise reset. */
    jpeg_set_defaults(&c);
    c.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&c, 80, TRUE);
    jpeg_start_compress(&c, TRUE);
    /* jpeg_write_scanlines advances next_scanline, which drives the loop. */
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = (JSAMPROW)bottomRow(bits, h, stride, h - 1 - (int)c.next_scanline);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return 1;
}

#ifndef LUMIVANCE_WUFFS_PEER
static int tile(int w, int h, const char* in, const char* out) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(in, &error);
    if (gif == NULL || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1 || gif->SColorMap == NULL)
        return fail("cannot read the GIF");
    const SavedImage* frame = &gif->SavedImages[0];
    const int fw = frame->ImageDesc.Width, fh = frame->ImageDesc.Height;
    GifFileType* dest = EGifOpenFileName(out, 0, &error);
    if (dest == NULL) return fail("cannot create the GIF");
    EGifSetGifVersion(dest, 1);
    GifByteType* line = malloc((size_t)w);
    /* The image gets no colour table of its own, so its indices refer to the global table copied
       from the source. */
    int ok = EGifPutScreenDesc(dest, w, h, 8, 0, gif->SColorMap) == GIF_OK &&
             EGifPutImageDesc(dest, 0, 0, w, h, 0, NULL) == GIF_OK;
    for (int y = 0; ok && y < h; ++y) {
        const GifByteType* src = frame->RasterBits + (size_t)(y % fh) * fw;
        for (int x = 0; x < w; ++x) line[x] = src[x % fw];
        ok = EGifPutLine(dest, line, w) == GIF_OK;
    }
    free(line);
    /* The close comes first in the expression so that it runs even after a failed write. */
    ok = EGifCloseFile(dest, &error) == GIF_OK && ok;
    DGifCloseFile(gif, &error);
    return ok ? 0 : fail("cannot write the GIF");
}
#endif

int main(int argc, char** argv) {
#ifndef LUMIVANCE_WUFFS_PEER
    if (argc == 6 && strcmp(argv[1], "--tile") == 0) return tile(atoi(argv[2]), atoi(argv[3]), argv[4], argv[5]);
#endif
    if (argc != 3) return fail("usage: gif_convert_peer INPUT.gif OUTPUT.{bmp,png,jpg}");
    const char* out = argv[2];
    const char* ext = strrchr(out, '.');
    if (ext == NULL) return fail("no output extension");
    int w = 0, h = 0;
    size_t stride = 0;
    uint8_t* bits = paint(argv[1], &w, &h, &stride);
    if (bits == NULL) return fail("cannot read the GIF");

    char temp[4096];
    snprintf(temp, sizeof temp, "%s.XXXXXX", out);
    /* mkstemp replaces the X's in temp with the name it created, which rename and unlink use
       later. */
    const int fd = mkstemp(temp);
    if (fd < 0) return fail(strerror(errno));
    FILE* f = fdopen(fd, "wb");
    int ok = 0;
    /* The match is case-sensitive; any other extension leaves ok at 0, so the temporary file is
       removed and an error reported. */
    if (strcmp(ext, ".bmp") == 0) ok = writeBmp(f, bits, w, h, stride);
    else if (strcmp(ext, ".png") == 0) ok = writePng(f, bits, w, h, stride);
    else if (strcmp(ext, ".jpg") == 0) ok = writeJpeg(f, bits, w, h, stride);
    /* fflush must come first, since fsync only covers data that has left the stdio buffer, and
       both need the file still open. */
    ok = ok && fflush(f) == 0 && fsync(fd) == 0;
    fclose(f);
    free(bits);
    /* The target is replaced only once the new file is complete, so a failure up to here leaves an
       existing one as it was. */
    if (!ok || rename(temp, out) != 0) {
        unlink(temp);
        return fail("cannot write the output");
    }
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", out);
    char* slash = strrchr(folder, '/');
    if (slash != NULL) *slash = 0; else snprintf(folder, sizeof folder, ".");
    /* Syncing the folder makes the rename itself durable. It is best effort: the output is already
       in place, so a failure does not change the exit status. */
    const int dir = open(folder, O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}
