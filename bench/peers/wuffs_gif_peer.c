/* SPDX-License-Identifier: GPL-3.0-or-later
 * The wuffs peer of the GIF benchmarks, compiled only into the benchmark
 * programs: frame 0 of a GIF onto a white 24-bit canvas (blue, green, red
 * rows top-down, each padded to 4 bytes), as the colorizer draws it. The
 * release C file is taken from the path in LUMIVANCE_WUFFS_C.
 */
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include LUMIVANCE_WUFFS_C

#include "wuffs_gif_peer.h"

uint8_t* WuffsPeerGifToBgr(const uint8_t* data, size_t size, int* width, int* height, size_t* stride) {
    uint8_t* pixels = NULL;
    uint8_t* work = NULL;
    wuffs_gif__decoder* dec = (wuffs_gif__decoder*)malloc(sizeof__wuffs_gif__decoder());
    if (dec == NULL) return NULL;
    wuffs_base__status status =
        wuffs_gif__decoder__initialize(dec, sizeof__wuffs_gif__decoder(), WUFFS_VERSION, WUFFS_INITIALIZE__DEFAULT_OPTIONS);
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)data, size, true);
    wuffs_base__image_config ic;
    wuffs_base__frame_config fc;
    if (status.repr != NULL) goto done;
    status = wuffs_gif__decoder__decode_image_config(dec, &ic, &src);
    if (status.repr != NULL) goto done;
    const uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg), h = wuffs_base__pixel_config__height(&ic.pixcfg);
    const size_t s = ((size_t)w * 3 + 3) & ~(size_t)3;
    wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__BGR, WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
    pixels = (uint8_t*)malloc(s * h);
    const uint64_t workLength = wuffs_gif__decoder__workbuf_len(dec).max_incl;
    work = (uint8_t*)malloc(workLength > 0 ? workLength : 1);
    if (pixels == NULL || work == NULL) goto fail;
    wuffs_base__pixel_buffer pb;
    status = wuffs_base__pixel_buffer__set_interleaved(&pb, &ic.pixcfg, wuffs_base__make_table_u8(pixels, (size_t)w * 3, h, s),
                                                       wuffs_base__empty_slice_u8());
    if (status.repr != NULL) goto fail;
    status = wuffs_gif__decoder__decode_frame_config(dec, &fc, &src);
    if (status.repr != NULL) goto fail;
    const wuffs_base__rect_ie_u32 r = wuffs_base__frame_config__bounds(&fc);
    /* White where the frame leaves the canvas uncovered; a covering opaque
     * frame writes every pixel. */
    const bool covers = r.min_incl_x == 0 && r.min_incl_y == 0 && r.max_excl_x == w && r.max_excl_y == h &&
                        wuffs_base__frame_config__opaque_within_bounds(&fc);
    if (!covers) memset(pixels, 0xFF, s * h);
    for (uint32_t y = 0; y < h; ++y) memset(pixels + y * s + (size_t)w * 3, 0, s - (size_t)w * 3);
    status = wuffs_gif__decoder__decode_frame(dec, &pb, &src, covers ? WUFFS_BASE__PIXEL_BLEND__SRC : WUFFS_BASE__PIXEL_BLEND__SRC_OVER,
                                              wuffs_base__make_slice_u8(work, workLength), NULL);
    if (status.repr != NULL) goto fail;
    *width = (int)w;
    *height = (int)h;
    *stride = s;
    goto done;
fail:
    free(pixels);
    pixels = NULL;
done:
    free(work);
    free(dec);
    return pixels;
}
