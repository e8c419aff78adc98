// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/GeometryOptions.h"

#include <charconv>

#include "imaging/Bitmap.h"

namespace lumivance {

namespace {

// Reads the geometry options one at a time into steps and runs those steps on a picture or on an
// animation's frames. ParseGeometryOption either appends a step or records a modifier.
// ApplyResizeModifiers has to run once all options are read and before ApplyGeometrySteps, because
// a modifier may follow the resize it concerns. The bitmaps then pass from step to step in the
// order of the list.
bool parseSide(const std::string& text, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 1000000;
}

}  // namespace

const std::vector<TGeometryOptionInfo>& GeometryOptions() {
    using V = TGeometryOptionInfo::TValue;
    // Built once and then constant, so pointers from FindGeometryOption stay valid. An option
    // added here also needs a branch in ParseGeometryOption, which otherwise reports it as
    // unknown.
    static const std::vector<TGeometryOptionInfo> options = {
        {"--resize", "LxH (dans le cadre), LxH^ (le couvre), LxH! (exactement), N%", V::Required, "TAILLE"},
        {"--long-edge", "le plus grand côté mesure N pixels", V::Required, "N"},
        {"--short-edge", "le plus petit côté mesure N pixels", V::Required, "N"},
        {"--width", "la largeur mesure N pixels", V::Required, "N"},
        {"--height", "la hauteur mesure N pixels", V::Required, "N"},
        {"--shrink-only", "ne jamais agrandir", V::None, ""},
        {"--filter", "lanczos3 (par défaut), mitchell, bilinear, box ou nearest", V::Required, "FILTRE"},
        {"--linear", "redimensionner en lumière linéaire", V::None, ""},
        {"--rotate", "90, 180 ou 270 degrés dans le sens horaire", V::Required, "ANGLE"},
        {"--flip", "retourner de haut en bas", V::None, ""},
        {"--flop", "retourner de gauche à droite", V::None, ""},
        {"--crop", "LxH+X+Y (rectangle) ou L:H (proportions, au centre)", V::Required, "ZONE"},
        {"--sharpen", "accentuer ; --sharpen=SIGMA,QUANTITÉ[,SEUIL] (0.6,0.5 par défaut)", V::Optional, ""},
        {"--convolve", "filtre 3 × 3 ou 5 × 5 de nombres entiers divisés par leur somme ; --convolve=-1,-1,-1,-1,16,-1,-1,-1,-1",
         V::Required, "NOYAU"},
    };
    return options;
}

// The name must match exactly, so an option written --sharpen=1,2 has to be cut at the '=' before
// it is looked up. Gives nullptr for an unknown name.
const TGeometryOptionInfo* FindGeometryOption(const std::string& option) {
    for (const auto& o : GeometryOptions())
        if (option == o.option) return &o;
    return nullptr;
}

bool ParseGeometryOption(const std::string& option, const std::string& value, std::vector<TGeometryStep>& steps,
                         TResizeModifiers& modifiers, std::string& error) {
    // Fills error and returns false, so that a branch can fail with a single return statement.
    auto bad = [&](const std::string& expected) {
        error = "valeur incorrecte pour « " + option + " » : « " + value + " » (" + expected + ")";
        return false;
    };
    // Each call starts a fresh step and appends it only at the end, after its value has been read;
    // a failing option therefore leaves steps as it was. The resize branches do not set kind and
    // rely on the default of TGeometryStep.
    TGeometryStep step;
    if (option == "--resize") {
        auto size = ParseResize(value);
        if (!size) return bad("LxH, LxH^, LxH!, N% ou Lx / xH attendu");
        step.size = *size;
    } else if (option == "--long-edge" || option == "--short-edge" || option == "--width" || option == "--height") {
        // All four options store their number in size.width, --height and the two edges included;
        // size.mode tells which side it measures. "800px" fails because the number must fill the
        // whole text, and 0 fails the lower limit.
        if (!parseSide(value, step.size.width)) return bad("un nombre de pixels entre 1 et 1000000 attendu");
        step.size.mode = option == "--long-edge"    ? TSizeMode::LongEdge
                         : option == "--short-edge" ? TSizeMode::ShortEdge
                         : option == "--width"      ? TSizeMode::Width
                                                    : TSizeMode::Height;
    } else if (option == "--shrink-only") {
        // Modifiers return early: they have no step of their own to append.
        modifiers.shrinkOnly = true;
        return true;
    } else if (option == "--linear") {
        modifiers.linear = true;
        return true;
    } else if (option == "--filter") {
        // A repeated --filter replaces the earlier one, so the last stands for every resize.
        modifiers.filter = ParseResampleFilter(value);
        if (!modifiers.filter) return bad("lanczos3, mitchell, bilinear, box ou nearest");
        return true;
    } else if (option == "--rotate") {
        step.kind = TGeometryKind::Rotate;
        // Only these three texts get through, so std::stoi cannot throw here.
        if (value == "90" || value == "180" || value == "270")
            step.degrees = std::stoi(value);
        else
            return bad("90, 180 ou 270");
    } else if (option == "--flip") {
        step.kind = TGeometryKind::Flip;
    } else if (option == "--flop") {
        step.kind = TGeometryKind::Flop;
    } else if (option == "--crop") {
        step.kind = TGeometryKind::Crop;
        auto crop = ParseCrop(value);
        if (!crop) return bad("LxH+X+Y ou L:H attendu");
        step.crop = *crop;
    } else if (option == "--sharpen") {
        step.kind = TGeometryKind::Sharpen;
        // The value is optional for this option, so ParseSharpen also receives the empty text of a
        // bare --sharpen.
        auto sharpen = ParseSharpen(value);
        if (!sharpen) return bad("SIGMA,QUANTITÉ[,SEUIL] : sigma de 0,1 à 100, quantité de 0 à 10, seuil de 0 à 255");
        step.sharpen = *sharpen;
    } else if (option == "--convolve") {
        step.kind = TGeometryKind::Convolve;
        auto kernel = ParseKernel(value);
        if (!kernel) return bad("9 ou 25 nombres entiers de -1000 à 1000 séparés par des virgules");
        step.kernel = *kernel;
    } else {
        error = "option de géométrie inconnue « " + option + " »";
        return false;
    }
    steps.push_back(step);
    return true;
}

void ApplyResizeModifiers(std::vector<TGeometryStep>& steps, const TResizeModifiers& m) {
    for (TGeometryStep& s : steps) {
        if (s.kind != TGeometryKind::Resize) continue;
        // Without --filter each step keeps the filter it has. The two flags below are joined by
        // "or", so a modifier can turn them on but never off.
        if (m.filter) s.resample.filter = *m.filter;
        s.resample.linear = s.resample.linear || m.linear;
        s.size.shrinkOnly = s.size.shrinkOnly || m.shrinkOnly;
    }
}

// The first step reads picture and each later one reads the result before it; picture itself is
// not modified. With a resize and then a rotation, the rotation gets the resized bitmap. logical
// goes unchanged to every step.
std::unique_ptr<TBitmap> ApplyGeometrySteps(const TBitmap& picture, const std::vector<TGeometryStep>& steps,
                                            TPixelSize logical) {
    std::unique_ptr<TBitmap> current;
    // The new bitmap is complete before the assignment frees the old one, so a step can read from
    // *current while its result is made.
    for (const TGeometryStep& s : steps) current = ApplyGeometryStep(current ? *current : picture, s, logical);
    return current;
}

std::unique_ptr<TBitmap> ApplyGeometrySteps(const TBitmap& picture, const std::vector<TGeometryStep>& steps) {
    return ApplyGeometrySteps(picture, steps, {picture.Width(), picture.Height()});
}

void ApplyGeometrySteps(TAnimation& animation, const std::vector<TGeometryStep>& steps) {
    // Needed because an empty list yields a null result, which the loop would dereference.
    if (steps.empty()) return;
    for (TAnimationFrame& frame : animation.frames) {
        auto out = ApplyGeometrySteps(*frame.picture, steps);
        // The size is read before out is moved away below. Every frame writes the canvas size, so
        // the last frame's result is the one that stays.
        animation.width = out->Width();
        animation.height = out->Height();
        // Only this frame's pointer is replaced; another holder of the old bitmap keeps it.
        frame.picture = std::shared_ptr<TBitmap>(std::move(out));
    }
}

}  // namespace lumivance
