// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/meta/Photo.h"

#include "codecs/meta/Exif.h"
#include "codecs/meta/Xmp.h"
#include "imaging/Bitmap.h"
#include "imaging/color/ColorProfile.h"

namespace lumivance {

// Decides how a picture's EXIF orientation and colour profile change its pixels on opening, and
// which metadata blocks then go out with it. PlanOpening records the decision in a TOpenedPhoto,
// OpeningSteps turns that into steps, and PrepareOpened does both on an opened graphic and renders
// the result. OutputMetadata must get the plan that was really applied to the pixels: it resets
// the stored orientation and keeps the profile by what that plan says.
int ExifOrientation(const TPictureMetadata& meta) {
    if (meta.exif.empty()) return 1;
    const std::optional<TExifSummary> s = ReadExif(meta.exif);
    return s && s->orientation != 0 ? s->orientation : 1;
}

TOpenedPhoto PlanOpening(const TPictureMetadata& meta, const TPhotoChoice& choice, bool outputCarriesProfile) {
    TOpenedPhoto what;
    what.orientation = choice.autoOrient ? ExifOrientation(meta) : 1;
    if (meta.icc.empty()) return what;
    const TProfileSpace space = ProfileSpace(meta.icc);
    // CMYK pixels become RGB in the decoder (through the profile when it is
    // usable): the profile does not describe what it gives.
    if (space == TProfileSpace::RGB || space == TProfileSpace::Gray) {
        // An sRGB profile needs no conversion, so it stays with the pixels even when keepProfile
        // is off.
        if (ProfileIsSRGB(meta.icc) || (choice.keepProfile && outputCarriesProfile)) {
            what.inProfile = true;
        } else if (!ProfileConverts(meta.icc)) {
            // The pixels stay as stored, so the profile must still go with them: OutputMetadata
            // copies it on this flag.
            what.inProfile = true;
            what.notes.push_back("profil ICC inutilisable : couleurs laissées telles quelles");
        } else {
            what.converted = true;
            if (choice.keepProfile)
                what.notes.push_back("le format de sortie ne peut pas porter de profil ICC : couleurs converties en sRGB");
        }
    } else if (space == TProfileSpace::Invalid || space == TProfileSpace::Other) {
        // Neither flag is set here, so OutputMetadata leaves this profile out, unlike an RGB or
        // Gray one that cannot convert.
        what.notes.push_back("profil ICC inutilisable, ignoré : couleurs laissées telles quelles");
    }
    return what;
}

std::vector<TStep> OpeningSteps(const TOpenedPhoto& plan, const TPictureMetadata& meta) {
    std::vector<TStep> steps;
    if (plan.orientation != 1) steps.emplace_back(TOrientStep{plan.orientation});
    // The step holds its own copy of the profile, so it does not depend on how long meta lives.
    if (plan.converted) steps.emplace_back(TProfileStep{std::make_shared<const std::vector<uint8_t>>(meta.icc)});
    return steps;
}

std::unique_ptr<TBitmap> PrepareOpened(const TGraphic& opened, const TPhotoChoice& choice,
                                       bool outputCarriesProfile, TOpenedPhoto& what) {
    const TPictureMetadata& meta = opened.Metadata();
    what = PlanOpening(meta, choice, outputCarriesProfile);
    const std::vector<TStep> steps = OpeningSteps(what, meta);
    // A CMYK JPEG reads its inks through the profile this graphic holds:
    // its pixels are taken here, from this graphic, whose copies lack it.
    const bool cmyk = !meta.icc.empty() && ProfileSpace(meta.icc) == TProfileSpace::CMYK;
    // The plan is already in what when null is returned, so the caller can still report its notes.
    if (steps.empty() && !cmyk) return nullptr;
    TBitmap original;
    original.Assign(&opened);
    original.SetPixelFormat(pf24bit);
    auto result = std::make_unique<TBitmap>();
    RenderSteps(steps, original, *result);
    return result;
}

std::shared_ptr<const TPictureMetadata> OutputMetadata(const TPictureMetadata& source, const TPhotoChoice& choice,
                                                       const TOpenedPhoto& opened, int width, int height) {
    auto out = std::make_shared<TPictureMetadata>();
    // The profile goes with pixels that are still in it, whatever else is
    // stripped: without it the output would misstate its colours.
    if (opened.inProfile) out->icc = source.icc;
    if (!choice.strip) {
        if (!source.exif.empty()) {
            TExifEdit edit;
            // Once the pixels are turned, a stored 6 would make a viewer turn them again. With
            // autoOrient off the plan says 1 and the stored value stays.
            edit.orientationToOne = opened.orientation != 1;
            edit.pixelWidth = width;
            edit.pixelHeight = height;
            edit.dropGps = choice.stripGps;
            // EditExif gives an empty vector for a damaged block, and the output then simply has
            // no EXIF.
            out->exif = EditExif(source.exif, edit);
        }
        out->xmp = source.xmp;
        if (choice.stripGps) out->xmp = StripXmpGps(out->xmp);
        if (opened.orientation != 1) out->xmp = XmpOrientationToOne(out->xmp);
        // Tested on the edited packet, not the source: StripXmpGps may have dropped it whole.
        if (!out->xmp.empty() && width > 0 && height > 0) {
            // The size the packet states is the output's.
            out->xmp = XmpSetProperty(out->xmp, "exif:PixelXDimension", std::to_string(width));
            out->xmp = XmpSetProperty(out->xmp, "exif:PixelYDimension", std::to_string(height));
            out->xmp = XmpSetProperty(out->xmp, "tiff:ImageWidth", std::to_string(width));
            out->xmp = XmpSetProperty(out->xmp, "tiff:ImageLength", std::to_string(height));
        }
        out->iptc = source.iptc;
    }
    if (out->Empty()) return nullptr;
    return out;
}

TPhotoFacts PhotoFacts(const TPictureMetadata& meta) {
    TPhotoFacts f;
    f.warnings = meta.warnings;
    if (!meta.exif.empty()) {
        if (const std::optional<TExifSummary> s = ReadExif(meta.exif)) {
            f.camera = s->model;
            // rfind from position 0 matches only a prefix. Make "Acme" with model "Acme X1" shows
            // the model alone; with model "X1" it shows "Acme X1".
            if (!s->make.empty() && s->model.rfind(s->make, 0) != 0)
                f.camera = s->model.empty() ? s->make : s->make + " " + s->model;
            f.dateTaken = s->dateTimeOriginal;
            f.orientation = s->orientation;
            f.location = s->hasGps;
        }
    }
    // XMP can only add a location: the flag set from the EXIF block is not cleared when the packet
    // has none.
    if (!meta.xmp.empty() && XmpHasGps(meta.xmp)) f.location = true;
    if (!meta.icc.empty()) {
        f.profile = ProfileDescription(meta.icc);
        if (f.profile.empty()) f.profile = "profil ICC sans nom";
    }
    return f;
}

}  // namespace lumivance
