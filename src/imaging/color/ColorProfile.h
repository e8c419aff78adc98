// SPDX-License-Identifier: GPL-3.0-or-later
// Colour profiles: what a profile describes, and the conversion of pixels
// stored in it to sRGB through lcms2. The intent is perceptual where the
// profile has a perceptual table, else relative colorimetric with black-point
// compensation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumivance {

class TBitmap;

enum class TProfileSpace { Invalid, RGB, Gray, CMYK, Other };

// The colour space of an ICC profile's pixels; Invalid when lcms2 cannot
// open it.
TProfileSpace ProfileSpace(std::span<const uint8_t> icc);
// The profile's description ("Display P3", …), UTF-8; empty when it has none.
std::string ProfileDescription(std::span<const uint8_t> icc);
// True when the profile is an sRGB profile (its pixels need no conversion):
// a matrix-shaper profile with sRGB's primaries, white and curves.
bool ProfileIsSRGB(std::span<const uint8_t> icc);

// True when lcms2 makes a transform from the profile (RGB or grey) to sRGB.
bool ProfileConverts(std::span<const uint8_t> icc);

// Converts a 24-bit bitmap whose pixels are in an RGB or grey profile to
// sRGB in place. False (the pixels untouched) when the profile cannot serve:
// damaged, or of another colour space.
bool ConvertToSRGB(TBitmap& bitmap, std::span<const uint8_t> icc);

// CMYK pixels (4 bytes each, 0 = no ink; inverted: 0 = full ink, as files
// with the Adobe marker store them) through a CMYK profile to sRGB, written
// as blue, green, red. The transform is made once, for every row.
class TCmykToSRGB {
public:
    TCmykToSRGB(std::span<const uint8_t> icc, bool inverted);
    ~TCmykToSRGB();
    TCmykToSRGB(const TCmykToSRGB&) = delete;
    TCmykToSRGB& operator=(const TCmykToSRGB&) = delete;
    // False when the profile is not a usable CMYK profile.
    bool Usable() const { return transform_ != nullptr; }
    void Convert(const uint8_t* cmyk, size_t count, uint8_t* bgr) const;

private:
    void* transform_ = nullptr;
};

// An RGB profile for a PNG's gAMA (the file gamma, as 0.45455) and, when
// chromaticities is given, its cHRM (white x, y, then red, green and blue x,
// y). Empty when the values cannot make a profile, or describe sRGB.
std::vector<uint8_t> ProfileOfGammaAndChromaticities(double fileGamma, const double* chromaticities);

// An RGB profile for the colour description of a video-style container
// (AVIF nclx: colour primaries and transfer characteristics, as numbered
// there). Empty when the values describe sRGB's primaries (the pixels are
// then taken as sRGB, as every reader does), or cannot be described by a
// profile (hdr is then set for the PQ and HLG transfers).
std::vector<uint8_t> ProfileOfCodePoints(int primaries, int transfer, bool* hdr = nullptr);

}  // namespace lumivance
