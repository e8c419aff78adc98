// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel steps of a conversion and the one function that renders them
// from an original picture. The command-line twin, the batch, frame export
// and the window (TImageColorizer, a view over the same settings) all go
// through RenderSteps, so they give the same pixels for the same steps.
//
// Adding a step kind: one alternative in TStep and one branch in
// RenderSteps (Steps.cpp) that applies it to the picture so far. A step that
// works row by row says so in StepWorksOnRows, so that a later runner may
// stream bands of rows through it; one that needs the whole picture (a
// neighbourhood effect, a rotation) returns false.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "imaging/effects/PointEffects.h"
#include "imaging/geometry/GeometryStep.h"

namespace lumivance {

class TBitmap;
class TGraphic;
class TPicture;

// The 24-bit bitmap of a graphic that is not one: the one its decoder holds
// (taken from it), or the graphic drawn once onto white; its metadata comes
// along.
std::unique_ptr<TBitmap> OpaqueBitmapOf(TGraphic& original);

// Brings a loaded picture to the original a render starts from: a bitmap
// to 24 bits in place, any other kind drawn once onto a white 24-bit bitmap
// that replaces it in holder. Returns that bitmap (null when holder is empty).
TBitmap* MakeRenderOriginal(TPicture& holder);

// Today's effects: one per colorizer property.
enum class TEffectKind {
    Brightness, Contrast, Saturation, GrayScale, Invert, Lightness, Darkness, Splitlight, Posterize,
    Solarise, ColorNoise, MonoNoise, Emboss, Mosaic, SplitBlur, GaussianBlur, AntiAlias, Trace, Tile
};

struct TEffectSetting {
    TEffectKind kind;
    int value = 0;  // ignored by the on/off effects
    bool operator==(const TEffectSetting&) const = default;
};

// Turns the picture as an EXIF orientation (1 to 8) says it is shown.
struct TOrientStep {
    int orientation = 1;
    bool operator==(const TOrientStep&) const = default;
};

// Converts the picture from the ICC profile (RGB or grey) its pixels are in
// to sRGB.
struct TProfileStep {
    std::shared_ptr<const std::vector<uint8_t>> icc;
    bool operator==(const TProfileStep& other) const {
        return icc == other.icc || (icc && other.icc && *icc == *other.icc);
    }
};

// One step of a conversion's pixel work: an effect setting, a geometry step
// (resize, rotate, flip, flop, crop, sharpen), the EXIF orientation or the
// colour conversion of an opened photo.
using TStep = std::variant<TEffectSetting, TGeometryStep, TOrientStep, TProfileStep>;

// Whether a step reads and writes each row on its own (point effects).
bool StepWorksOnRows(const TStep& step);

// The neighbourhood effect of a run of settings: at most one at a time.
enum class TNeighbourhood { None, Emboss, Mosaic, SplitBlur, GaussianBlur, AntiAlias, Trace, Tile };

// What consecutive effect settings fold into: the colorizer's properties,
// applied by one pass. Settings fold in the order given: a later one of an
// exclusive group (posterize / solarise, the two noises, the neighbourhood
// effects) replaces the earlier.
struct TEffectState {
    TPointEffects point;
    int colorNoise = 0;
    int monoNoise = 0;
    TNeighbourhood neighbourhood = TNeighbourhood::None;
    int neighbourhoodValue = 0;  // the active one's value (1 for emboss)
    int tileWidth = 10, tileHeight = 10;
    // The noise fills asked since the last render, in order (amplitude,
    // grey; amplitude 0 drops the noise): each fill draws from the random
    // generator, so the last one's noise depends on those before it.
    std::vector<std::pair<int, bool>> noiseFills;

    // The value a property shows (PicMosaic(), PicEmboss()…).
    int NeighbourhoodValue(TNeighbourhood n) const { return neighbourhood == n ? neighbourhoodValue : 0; }
};

// Folds one setting into state as the colorizer's setter stores it, with
// the clamps of its range; width and height are the original's (0 without
// one: no clamp by size).
void FoldEffect(TEffectState& state, const TEffectSetting& setting, int width, int height);

// What a render keeps for the next one from the same original (the window
// between slider moves): the neighbourhood effect's result and the noise.
class TRenderCache {
public:
    TRenderCache();
    ~TRenderCache();
    TRenderCache(TRenderCache&&) noexcept;
    TRenderCache& operator=(TRenderCache&&) noexcept;

    // A new original: nothing kept applies.
    void Clear();
    const TBitmap* Noise() const { return noise_.get(); }
    const TBitmap* Effect() const { return effect_.get(); }

private:
    friend void RenderEffects(const TEffectState& state, const TBitmap& original, TBitmap& result,
                              TRenderCache& cache);
    std::unique_ptr<TBitmap> effect_;
    TNeighbourhood effectKind_ = TNeighbourhood::None;
    int effectValue_ = 0, effectTileWidth_ = 0, effectTileHeight_ = 0;
    std::unique_ptr<TBitmap> noise_;
};

// One pass of effect settings over original (pf24bit): the neighbourhood
// effect (kept in cache while its settings stay), the noise (the fills
// state asks for, in order; else the cached noise; else one fill of the
// active amplitude), then every point effect in one row loop. result keeps
// the original's properties (transparency, kept palette…): it is made a
// copy of original when empty or of another size, else written in place.
// An effect that fails leaves the cache without its result and throws.
void RenderEffects(const TEffectState& state, const TBitmap& original, TBitmap& result, TRenderCache& cache);

// Renders steps from original (pf24bit) into result: each run of effect
// settings folds into one pass (RenderEffects, with cache for the first
// run), every other step applies to the picture so far. Without geometry
// steps the whole list is one pass from original.
void RenderSteps(const std::vector<TStep>& steps, const TBitmap& original, TBitmap& result, TRenderCache& cache);
// The same with a cache of its own (the twin, the batch, frame export).
void RenderSteps(const std::vector<TStep>& steps, const TBitmap& original, TBitmap& result);

}  // namespace lumivance
