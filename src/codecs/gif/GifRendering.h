// SPDX-License-Identifier: GPL-3.0-or-later
// How a GIF is drawn: the draw flags, the painter thread's priority, the
// colour reduction settings and the palette-screen switch. The drawing
// itself is TGIFImage's (GifRender.cpp), the animation TGIFPainter's.
#pragma once

#include <cstdint>

namespace lumivance {

// ---- Draw flags: a 16-bit set, bit n for member n ----------------------------
enum GifDrawFlag : uint16_t {
    dfThreaded, dfTransparent, dfAnimate, dfLoop, dfLoopForever, dfCheckCanvas,
    dfDirectCanvas, dfClearOnLoop, dfTile, dfDither, dfAutoDither,
};

struct GifDrawFlags {
    uint16_t Bits = 0;
    constexpr bool Has(GifDrawFlag f) const { return (Bits >> f) & 1u; }
    constexpr GifDrawFlags With(GifDrawFlag f) const { return {uint16_t(Bits | (1u << f))}; }
    constexpr GifDrawFlags Without(GifDrawFlag f) const { return {uint16_t(Bits & ~(1u << f))}; }
    friend constexpr bool operator==(GifDrawFlags, GifDrawFlags) = default;
};

// {dfThreaded, dfTransparent, dfAnimate, dfLoop, dfDither, dfAutoDither}
inline constexpr GifDrawFlags kGifDefaultDrawFlags{0x060F};

enum class TGIFThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest };
enum class TColorReduction { rmNone, rmWindows20, rmWindows256, rmWindowsGray, rmMonochrome, rmGrayScale, rmNetscape, rmQuantize };
enum class TDitherMode { dmNearest, dmFloydSteinberg };
enum class TGIFEncoder { geNone, geLZW };

// True on a display of 8 or fewer bits per pixel: frames are then dithered
// to the 216-colour cube. False without a palette display; tests force it.
bool PaletteScreen();
void SetPaletteScreen(bool value);

}  // namespace lumivance
