/* SPDX-License-Identifier: GPL-3.0-or-later
 * The libdeflate PNG writer of png_deflate_peer.c, for in-process use. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes rgb (height top-down rows of width red, green, blue bytes) as a PNG
 * file: Sub filter, one zlib stream at level, IDAT chunks of 65535 bytes.
 * *file gets a malloc'd buffer; returns its length, 0 on failure. */
size_t png_deflate_peer_encode(const uint8_t* rgb, uint32_t width, uint32_t height, int level, uint8_t** file);

#ifdef __cplusplus
}
#endif
