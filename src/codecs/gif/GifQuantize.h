// SPDX-License-Identifier: GPL-3.0-or-later
// Colour choice for GIF writing: the exact colour table of a picture that has
// few enough colours, otherwise a palette chosen for the picture (variance
// cut of a colour histogram refined by weighted k-means passes) and the
// mapping of every pixel onto it, with serpentine Floyd–Steinberg error
// diffusion that stays off in flat areas.
//
// Pixels are handled as keys: 0x00RRGGBB for an opaque colour, kGifTransparentKey
// for a pixel that shows nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivance {

inline constexpr uint32_t kGifTransparentKey = 0x01000000u;

struct TGifColor {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(TGifColor, TGifColor) = default;
};

constexpr uint32_t GifKeyOf(TGifColor c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
constexpr TGifColor GifColorOf(uint32_t key) { return {uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)}; }

// The distinct opaque colours of keys, in order of first appearance, when
// there are at most maxColors of them; false (and table left partial) when
// there are more. Transparent keys are skipped; hasTransparent tells whether
// any was seen (it is only complete when the call answers true).
bool GifExactColors(const uint32_t* keys, size_t count, int maxColors, std::vector<TGifColor>& table,
                    bool& hasTransparent);

// Counts of opaque colours, reduced to 6 bits a channel, each bin keeping the
// sums of its exact colours so that its mean is the true mean.
class TGifHistogram {
public:
    TGifHistogram();
    // Adds every opaque key; when step > 1 only every step-th pixel.
    void Add(const uint32_t* keys, size_t count, size_t step = 1);
    // Adds the opaque keys at the positions where mask is non-zero.
    void AddMasked(const uint32_t* keys, const uint8_t* mask, size_t count);
    bool Empty() const { return total_ == 0; }

    struct Bin {
        double r, g, b;  // mean colour
        double weight;   // pixels
    };
    std::vector<Bin> Bins() const;

private:
    struct Cell {
        uint32_t count = 0;
        uint64_t r = 0, g = 0, b = 0;
    };
    std::vector<Cell> cells_;
    uint64_t total_ = 0;
};

// A palette of at most colors entries (1 to 256) for the histogram's
// colours: the box of largest squared error is cut where the two halves'
// error is least, until there are colors boxes, then weighted k-means passes
// move every entry to the mean of the colours nearest to it.
std::vector<TGifColor> GifChoosePalette(const TGifHistogram& histogram, int colors);

// Nearest palette entry of a colour (squared RGB distance, lowest index on
// ties), answered from small candidate lists built per colour cell on first
// use, so most lookups test a handful of entries.
class TGifNearest {
public:
    explicit TGifNearest(const std::vector<TGifColor>& palette);
    int Find(int r, int g, int b);
    const std::vector<TGifColor>& Palette() const { return palette_; }

private:
    void buildCell(int cell);
    std::vector<TGifColor> palette_;
    std::vector<int32_t> cellStart_;  // -1: not built yet
    std::vector<uint8_t> cellCount_;
    struct Candidate {
        uint8_t r, g, b, index;
    };
    std::vector<Candidate> candidates_;
    std::vector<int> least_;  // scratch of buildCell
    std::vector<uint8_t> chosen_;
};

enum class TGifDither { None, FloydSteinberg };

// Maps width × height keys (rows top-down) onto palette indices. Transparent
// keys, and pixels where skip is non-zero (when given), get transparentIndex
// and neither take nor pass on diffused error. With Floyd–Steinberg the
// error is diffused in serpentine order, except at pixels equal to their
// four neighbours, which take their nearest entry as they are.
std::vector<uint8_t> GifMapPixels(const uint32_t* keys, int width, int height, const std::vector<TGifColor>& palette,
                                  TGifDither dither, int transparentIndex, const uint8_t* skip = nullptr);
// The same with a search kept between calls (the frames of an animation
// share one palette, so the candidate lists are built once).
std::vector<uint8_t> GifMapPixels(const uint32_t* keys, int width, int height, TGifNearest& nearest,
                                  TGifDither dither, int transparentIndex, const uint8_t* skip = nullptr);

}  // namespace lumivance
