// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Steps.h"

#include <algorithm>

#include "imaging/Bitmap.h"
#include "imaging/color/ColorProfile.h"
#include "imaging/geometry/Transform.h"
#include "imaging/Canvas.h"
#include "imaging/Picture.h"
#include "imaging/effects/Neighbourhood.h"

namespace lumivance {

namespace {

void setNeighbourhood(TEffectState& s, TNeighbourhood n, int value) {
    s.neighbourhood = value > 0 ? n : TNeighbourhood::None;
    s.neighbourhoodValue = value > 0 ? value : 0;
}

void noiseFill(TEffectState& s, int amplitude, bool grey, int width) {
    // Without a picture there is nothing to fill: the noise is dropped.
    s.noiseFills.emplace_back(width > 0 ? amplitude : 0, grey);
}

}  // namespace

std::unique_ptr<TBitmap> OpaqueBitmapOf(TGraphic& original) {
    // A decoder that already holds the 24-bit bitmap gives it up: the
    // picture is then held once, not twice, while it is opened.
    std::unique_ptr<TBitmap> converted = original.TakeOpaqueBitmap();
    if (!converted) {
        converted = std::make_unique<TBitmap>();
        converted->SetPixelFormat(pf24bit);
        // No white background under a draw that paints every pixel itself.
        if (original.DrawPaintsEveryPixel()) {
            converted->SetSizeUnfilled(original.Width(), original.Height());
        } else {
            converted->SetWidth(original.Width());
            converted->SetHeight(original.Height());
        }
        converted->Canvas().Draw(0, 0, &original);
    }
    // What the file said beside its pixels (and its reader's warnings, some
    // of which only the draw raises) stays with them.
    converted->SetMetadata(original.Metadata());
    return converted;
}

TBitmap* MakeRenderOriginal(TPicture& holder) {
    TGraphic* original = holder.Graphic();
    if (original == nullptr) return nullptr;
    if (auto* bitmap = dynamic_cast<TBitmap*>(original)) {
        bitmap->SetPixelFormat(pf24bit);
        return bitmap;
    }
    holder.TakeGraphic(OpaqueBitmapOf(*original));
    return static_cast<TBitmap*>(holder.Graphic());
}

bool StepWorksOnRows(const TStep& step) {
    if (const auto* e = std::get_if<TEffectSetting>(&step)) {
        switch (e->kind) {
            case TEffectKind::Emboss:
            case TEffectKind::Mosaic:
            case TEffectKind::SplitBlur:
            case TEffectKind::GaussianBlur:
            case TEffectKind::AntiAlias:
            case TEffectKind::Trace:
            case TEffectKind::Tile: return false;
            default: return true;  // point effects and noise offsets
        }
    }
    // A profile conversion is one row at a time; a turn needs the whole picture.
    return std::holds_alternative<TProfileStep>(step);
}

void FoldEffect(TEffectState& s, const TEffectSetting& setting, int width, int height) {
    const int v = setting.value;
    auto& p = s.point;
    switch (setting.kind) {
        case TEffectKind::Brightness: p.brightness = std::clamp(v, -255, 255); return;
        case TEffectKind::Contrast: p.contrast = std::max(v, -255); return;
        case TEffectKind::Saturation: p.saturation = std::max(v, -255); return;
        case TEffectKind::GrayScale: p.grayScale = true; return;
        case TEffectKind::Invert: p.invert = true; return;
        case TEffectKind::Lightness: p.lightness = std::min(v, 255); return;
        case TEffectKind::Darkness: p.darkness = std::min(v, 255); return;
        case TEffectKind::Splitlight: p.splitlight = std::clamp(v, 0, 10); return;
        case TEffectKind::Posterize:
            p.posterize = std::max(v, 0);
            p.solarise = 0;
            return;
        case TEffectKind::Solarise:
            p.solarise = std::clamp(v, 0, 255);
            p.posterize = 0;
            return;
        case TEffectKind::ColorNoise:
            s.colorNoise = std::max(v, 0);
            s.monoNoise = 0;
            noiseFill(s, s.colorNoise, /*grey=*/false, width);
            return;
        case TEffectKind::MonoNoise:
            s.monoNoise = std::max(v, 0);
            s.colorNoise = 0;
            noiseFill(s, s.monoNoise, /*grey=*/true, width);
            return;
        case TEffectKind::Emboss: setNeighbourhood(s, TNeighbourhood::Emboss, 1); return;
        case TEffectKind::Mosaic: {
            int value = std::max(v, 0);
            if (width > 0) value = std::min(value, std::max(width, height));
            setNeighbourhood(s, TNeighbourhood::Mosaic, value);
            return;
        }
        case TEffectKind::SplitBlur: setNeighbourhood(s, TNeighbourhood::SplitBlur, std::clamp(v, 0, 255)); return;
        case TEffectKind::GaussianBlur:
            setNeighbourhood(s, TNeighbourhood::GaussianBlur, std::clamp(v, 0, 50));
            return;
        case TEffectKind::AntiAlias: setNeighbourhood(s, TNeighbourhood::AntiAlias, std::clamp(v, 0, 50)); return;
        case TEffectKind::Trace: setNeighbourhood(s, TNeighbourhood::Trace, std::clamp(v, 0, 10)); return;
        case TEffectKind::Tile: {
            int tile = std::max(v, 0);
            s.tileWidth = s.tileHeight = 10;
            if (tile > 0 && width > 0) {
                // Thumbnails of at least 10 × 10; a picture too small for
                // that many gets as many as fit.
                s.tileHeight = std::max(10, height / tile);
                s.tileWidth = std::max(10, width / tile);
                if (s.tileWidth == 10 && s.tileHeight == 10) tile = std::max(width, height) / 10;
            }
            setNeighbourhood(s, TNeighbourhood::Tile, tile);
            return;
        }
    }
}

TRenderCache::TRenderCache() = default;
TRenderCache::~TRenderCache() = default;
TRenderCache::TRenderCache(TRenderCache&&) noexcept = default;
TRenderCache& TRenderCache::operator=(TRenderCache&&) noexcept = default;

void TRenderCache::Clear() {
    effect_.reset();
    effectKind_ = TNeighbourhood::None;
    noise_.reset();
}

void RenderEffects(const TEffectState& s, const TBitmap& original, TBitmap& result, TRenderCache& cache) {
    const int width = original.Width(), height = original.Height();
    // The neighbourhood effect, on a copy of the original, kept while its
    // settings stay.
    const bool tile = s.neighbourhood == TNeighbourhood::Tile;
    const bool kept = cache.effect_ && cache.effectKind_ == s.neighbourhood &&
                      cache.effectValue_ == s.neighbourhoodValue &&
                      (!tile || (cache.effectTileWidth_ == s.tileWidth && cache.effectTileHeight_ == s.tileHeight));
    if (s.neighbourhood == TNeighbourhood::None || original.Empty()) {
        cache.effect_.reset();
    } else if (!kept) {
        cache.effect_.reset();
        auto buffer = std::make_unique<TBitmap>();
        buffer->Assign(&original);
        const int v = s.neighbourhoodValue;
        switch (s.neighbourhood) {
            case TNeighbourhood::Emboss: Emboss(*buffer); break;
            case TNeighbourhood::Mosaic: Mosaic(*buffer, v); break;
            case TNeighbourhood::SplitBlur: SplitBlur(*buffer, v); break;
            case TNeighbourhood::GaussianBlur: GaussianBlur(*buffer, v); break;
            case TNeighbourhood::AntiAlias: AntiAlias(*buffer, v); break;
            case TNeighbourhood::Trace: Trace(*buffer, v); break;
            case TNeighbourhood::Tile: Tile(*buffer, original, s.tileWidth, s.tileHeight); break;
            case TNeighbourhood::None: break;
        }
        cache.effect_ = std::move(buffer);
        cache.effectKind_ = s.neighbourhood;
        cache.effectValue_ = s.neighbourhoodValue;
        cache.effectTileWidth_ = s.tileWidth;
        cache.effectTileHeight_ = s.tileHeight;
    }

    // The noise: every fill asked, in order; else what is kept; else one fill.
    auto fill = [&](int amplitude, bool grey) {
        if (amplitude > 0 && !original.Empty()) {
            if (!cache.noise_) cache.noise_ = std::make_unique<TBitmap>();
            cache.noise_->SetPixelFormat(pf24bit);
            cache.noise_->SetWidth(width);
            cache.noise_->SetHeight(height);
            FillNoise(*cache.noise_, amplitude, grey);
        } else {
            cache.noise_.reset();
        }
    };
    if (s.colorNoise == 0 && s.monoNoise == 0 && s.noiseFills.empty()) {
        cache.noise_.reset();
    } else if (!s.noiseFills.empty()) {
        for (const auto& [amplitude, grey] : s.noiseFills) fill(amplitude, grey);
    } else if (!cache.noise_ || cache.noise_->Width() != width || cache.noise_->Height() != height) {
        if (s.colorNoise > 0)
            fill(s.colorNoise, false);
        else
            fill(s.monoNoise, true);
    }

    // The per-pixel pass.
    const TBitmap* from = cache.effect_ ? cache.effect_.get() : &original;
    if (result.Empty() || result.Width() != width || result.Height() != height) result.Assign(&original);
    if (result.Width() != from->Width() || result.Height() != from->Height()) return;
    // With no per-pixel effect and no noise the result is the source itself:
    // it shares its pixels instead of copying them. A source still holding
    // its file's compressed bytes is copied, so that the result is written
    // from its pixels.
    if (s.point.Neutral() && !cache.noise_ && from->PixelFormat() == result.PixelFormat() &&
        from->OriginalFileBytes().empty()) {
        result.SharePixelsWith(*from);
        return;
    }
    ApplyPointEffects(s.point, *from, cache.noise_.get(), result);
}

namespace {

// A step that is not an effect, applied to the picture so far.
std::unique_ptr<TBitmap> applyStep(const TStep& step, const TBitmap& picture) {
    if (const auto* g = std::get_if<TGeometryStep>(&step)) {
        TPixelSize size{picture.Width(), picture.Height()};
        auto out = ApplyGeometryStep(picture, *g, size);
        out->SetPixelFormat(pf24bit);
        return out;
    }
    if (const auto* o = std::get_if<TOrientStep>(&step)) return Oriented(picture, o->orientation);
    auto converted = std::make_unique<TBitmap>();
    converted->Assign(&picture);
    if (const auto* p = std::get_if<TProfileStep>(&step); p != nullptr && p->icc) {
        converted->SetPixelFormat(pf24bit);
        ConvertToSRGB(*converted, *p->icc);
    }
    return converted;
}

}  // namespace

namespace {

bool isNeighbourhood(const TStep& step) {
    const auto* e = std::get_if<TEffectSetting>(&step);
    return e != nullptr && !StepWorksOnRows(step);
}

// Only the last neighbourhood effect of a run shows: each one replaces the
// one before. A replaced one still meets the picture as it is given, and
// fails where the picture is too small for it (an emboss of one row): it is
// run once on its own for that failure, so a command that names it fails as
// it always did. Replaced effects are rare; the picture is not changed.
void checkReplacedNeighbourhoods(const std::vector<TStep>& steps, size_t at, size_t end, const TBitmap& picture) {
    size_t last = end;
    for (size_t i = at; i < end; ++i)
        if (isNeighbourhood(steps[i])) last = i;
    for (size_t i = at; i < last; ++i) {
        if (!isNeighbourhood(steps[i])) continue;
        TEffectState alone;
        FoldEffect(alone, std::get<TEffectSetting>(steps[i]), picture.Width(), picture.Height());
        TBitmap scratch;
        TRenderCache cache;
        RenderEffects(alone, picture, scratch, cache);
    }
}

}  // namespace

void RenderSteps(const std::vector<TStep>& steps, const TBitmap& original, TBitmap& result, TRenderCache& cache) {
    // Each run of effect settings folds into one pass. A step of another
    // kind ends the run before it: the run renders, then that step applies
    // to what the run gave. Only a run that starts from the original uses
    // the caller's cache, which is kept for that original.
    const TBitmap* picture = &original;
    std::unique_ptr<TBitmap> owned;
    TRenderCache scratch;
    size_t at = 0;
    for (;;) {
        TEffectState state;
        size_t end = at;
        for (; end < steps.size(); ++end) {
            const auto* e = std::get_if<TEffectSetting>(&steps[end]);
            if (e == nullptr) break;
            FoldEffect(state, *e, picture->Width(), picture->Height());
        }
        checkReplacedNeighbourhoods(steps, at, end, *picture);
        TRenderCache& runCache = picture == &original ? cache : scratch;
        if (end == steps.size()) {
            RenderEffects(state, *picture, result, runCache);
            return;
        }
        if (end > at) {
            auto rendered = std::make_unique<TBitmap>();
            RenderEffects(state, *picture, *rendered, runCache);
            owned = std::move(rendered);
            picture = owned.get();
        }
        std::unique_ptr<TBitmap> next = applyStep(steps[end], *picture);
        owned = std::move(next);
        picture = owned.get();
        scratch.Clear();
        at = end + 1;
    }
}

void RenderSteps(const std::vector<TStep>& steps, const TBitmap& original, TBitmap& result) {
    TRenderCache cache;
    RenderSteps(steps, original, result, cache);
}

}  // namespace lumivance
