// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/Effects.h"

#include "imaging/ImageColorizer.h"

namespace lumivance {

// Ties the names of effect options to setter calls on a TImageColorizer. FindEffectOption searches
// the table built here, and the kind in the row it finds is the type ApplyEffect switches on to
// pick one setter. ApplyEffects runs a list of settings through ApplyEffect, in list order, inside
// a single update. The table and the switch go together: a new effect needs a row here and a case
// there.
const std::vector<TEffectOptionInfo>& EffectOptions() {
    using K = TEffectKind;
    // Built on the first call and constant afterwards, so the row addresses FindEffectOption hands
    // out stay valid while the program runs.
    static const std::vector<TEffectOptionInfo> options = {
        {K::Brightness, "--brightness", "luminosité, -255 à 255", true},
        {K::Contrast, "--contrast", "contraste, -255 et plus", true},
        {K::Saturation, "--saturation", "saturation, -255 et plus", true},
        {K::GrayScale, "--grayscale", "niveaux de gris", false},
        {K::Invert, "--invert", "négatif", false},
        {K::Lightness, "--lightness", "éclaircir, 255 au plus", true},
        {K::Darkness, "--darkness", "assombrir, 255 au plus", true},
        {K::Splitlight, "--splitlight", "courbe de lumière, 0 à 10 fois", true},
        {K::Posterize, "--posterize", "postérisation, pas de quantification", true},
        {K::Solarise, "--solarize", "solarisation, seuil 0 à 255", true},
        {K::ColorNoise, "--color-noise", "bruit coloré, amplitude", true},
        {K::MonoNoise, "--mono-noise", "bruit gris, amplitude", true},
        {K::Emboss, "--emboss", "relief", false},
        {K::Mosaic, "--mosaic", "mosaïque, taille des cellules", true},
        {K::SplitBlur, "--split-blur", "flou, distance 0 à 255", true},
        {K::GaussianBlur, "--gaussian-blur", "flou gaussien, 0 à 50", true},
        {K::AntiAlias, "--anti-alias", "lissage, 0 à 50 passes", true},
        {K::Trace, "--trace", "contours, 0 à 10 passes", true},
        {K::Tile, "--tile", "vignettes répétées", true},
    };
    return options;
}

// Compares the whole text, case included: "--brightness" finds its row, "--brightness=10" gives
// nullptr. The loop variable must stay a reference, since the address of a copy would dangle.
const TEffectOptionInfo* FindEffectOption(const std::string& option) {
    for (const auto& o : EffectOptions())
        if (option == o.option) return &o;
    return nullptr;
}

void ApplyEffect(TImageColorizer& c, const TEffectSetting& s) {
    const int v = s.value;
    // There is no default case, so a kind without a case here changes nothing. GrayScale, Invert
    // and Emboss, the rows with takesValue false, switch their property on and ignore s.value.
    switch (s.kind) {
        case TEffectKind::Brightness: return c.SetPicBrightness(v);
        case TEffectKind::Contrast: return c.SetPicContrast(v);
        case TEffectKind::Saturation: return c.SetPicSaturation(v);
        case TEffectKind::GrayScale: return c.SetPicGrayScale(true);
        case TEffectKind::Invert: return c.SetPicInvert(true);
        case TEffectKind::Lightness: return c.SetPicLightness(v);
        case TEffectKind::Darkness: return c.SetPicDarkness(v);
        case TEffectKind::Splitlight: return c.SetPicSplitlight(v);
        case TEffectKind::Posterize: return c.SetPicPosterize(v);
        case TEffectKind::Solarise: return c.SetPicSolorize(v);
        case TEffectKind::ColorNoise: return c.SetPicColorNoise(v);
        case TEffectKind::MonoNoise: return c.SetPicMonoNoise(v);
        case TEffectKind::Emboss: return c.SetPicEmboss(true);
        case TEffectKind::Mosaic: return c.SetPicMosaic(v);
        case TEffectKind::SplitBlur: return c.SetPicSplitBlur(v);
        case TEffectKind::GaussianBlur: return c.SetPicGaussianBlur(v);
        case TEffectKind::AntiAlias: return c.SetPicAntiAlias(v);
        case TEffectKind::Trace: return c.SetPicTrace(v);
        case TEffectKind::Tile: return c.SetPicTile(v);
    }
}

void ApplyEffects(TImageColorizer& colorizer, const std::vector<TEffectSetting>& settings) {
    // Needs a name so that it lives until the loop is over; an unnamed temporary would end before
    // the first setter runs.
    TImageColorizer::TUpdate update(colorizer);
    for (const auto& s : settings) ApplyEffect(colorizer, s);
}

}  // namespace lumivance
