// SPDX-License-Identifier: GPL-3.0-or-later
// The colorizer's per-pixel effects. Every channel goes through the same
// steps in a fixed order, numbered so throughout the effects code:
//   1. posterize, or solarise a pixel whose mean is above 255 - solarise;
//   2. add the noise offset;
//   3. add the contrast, lightness and darkness offsets;
//   4. add the brightness and clamp to 0..255;
//   5. the split-light curve, splitlight times;
//   6. grey scale, or saturation around the pixel's mean;
//   7. invert.
// The engine folds the per-channel steps into 256-entry tables once per
// pass and runs one row loop, split across the cores for large pictures.
#pragma once

#include <cstdint>

namespace lumivance {

class TBitmap;

struct TPointEffects {
    int brightness = 0;  // -255..255
    int contrast = 0;    // >= -255
    bool grayScale = false;
    int lightness = 0;   // <= 255
    int darkness = 0;    // <= 255
    int saturation = 0;  // >= -255
    int splitlight = 0;  // 0..10
    bool invert = false;
    int posterize = 0;   // >= 0, exclusive with solarise
    int solarise = 0;    // 0..255

    bool Neutral() const {
        return brightness == 0 && contrast == 0 && !grayScale && lightness == 0 && darkness == 0 && saturation == 0 &&
               splitlight == 0 && !invert && posterize == 0 && solarise == 0;
    }
};

// The steps for one pixel, written out one by one as the reference the
// table engine is checked against. n* are the noise offsets (0 without noise).
void ReferencePixel(const TPointEffects& e, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t noiseRed = 0,
                    uint8_t noiseGreen = 0, uint8_t noiseBlue = 0);

// Writes every pixel of source, through the effects, into dest. Both are
// pf24bit bitmaps of the same size; noise, when given, too. dest is detached
// from shared storage first. threads: 0 = as many as the machine has.
void ApplyPointEffects(const TPointEffects& e, const TBitmap& source, const TBitmap* noise, TBitmap& dest,
                       int threads = 0);

}  // namespace lumivance
