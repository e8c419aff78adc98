/* SPDX-License-Identifier: GPL-3.0-or-later */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
/* Frame 0 of the GIF on a white canvas, blue-green-red rows top-down padded
 * to 4 bytes (free() it), or NULL when the file does not decode. */
uint8_t* WuffsPeerGifToBgr(const uint8_t* data, size_t size, int* width, int* height, size_t* stride);
#ifdef __cplusplus
}
#endif
