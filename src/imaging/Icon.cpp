// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Icon.h"

#include "imaging/Canvas.h"
#include "runtime/Exception.h"
#include "runtime/Stream.h"

namespace lumivance {

// Keeps an icon as two bitmaps, colour and mask, and paints it through the mask when there is one.
// Size and emptiness come from the colour bitmap alone. Decoding is left to a function registered
// through SetIconFileReader, which has to be installed before LoadFromStream can succeed. The
// metafile class throws on both loading and saving.
LUMIVANCE_DEFINE_GRAPHIC_CLASS(TIcon, TGraphic)
LUMIVANCE_DEFINE_GRAPHIC_CLASS(TMetafile, TGraphic)

namespace {
TIcon::TIconFileReader iconFileReader = nullptr;
}

void TIcon::SetIconFileReader(TIconFileReader reader) { iconFileReader = reader; }

// Both pointers are non-null from here on, since later code only swaps in other bitmaps; the
// accessors dereference them unchecked.
TIcon::TIcon() : color_(std::make_unique<TBitmap>()), mask_(std::make_unique<TBitmap>()) {}
TIcon::~TIcon() = default;

int TIcon::Width() const { return color_->Width(); }
int TIcon::Height() const { return color_->Height(); }
bool TIcon::Empty() const { return color_->Empty(); }

void TIcon::SetWidth(int) { throw EInvalidGraphicOperation(kMsgCannotResizeIcon); }
void TIcon::SetHeight(int) { throw EInvalidGraphicOperation(kMsgCannotResizeIcon); }

void TIcon::SetImages(const TBitmap& color, const TBitmap& mask) {
    color_->Assign(&color);
    mask_->Assign(&mask);
    Changed(this);
}

void TIcon::Assign(const TPersistent* source) {
    if (const auto* icon = dynamic_cast<const TIcon*>(source)) {
        // Self-assignment returns without a change notification.
        if (icon == this) return;
        color_->Assign(icon->color_.get());
        mask_->Assign(icon->mask_.get());
        Changed(this);
        return;
    }
    if (source == nullptr) {
        // New bitmap objects replace the old ones, so references taken earlier from ColorBitmap or
        // MaskBitmap end here.
        color_ = std::make_unique<TBitmap>();
        mask_ = std::make_unique<TBitmap>();
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect) {
    if (Empty()) return;
    TRect src{0, 0, Width(), Height()};
    // An empty mask means there is no transparency to apply.
    if (mask_->Empty())
        canvas.StretchBitmap(rect, *color_, src);
    else
        canvas.MaskedCopy(rect, *color_, *mask_, src);
}

void TIcon::LoadFromStream(TStream& stream) {
    if (iconFileReader == nullptr) throw EInvalidGraphic("Lecture des icônes non prise en charge");
    // The reader fills temporaries, so if it throws, the current images stay and no change is
    // announced.
    auto color = std::make_unique<TBitmap>();
    auto mask = std::make_unique<TBitmap>();
    iconFileReader(stream, *color, *mask);
    color_ = std::move(color);
    mask_ = std::move(mask);
    Changed(this);
}

void TIcon::SaveToStream(TStream&) const {
    throw EInvalidGraphic("Enregistrement des icônes non pris en charge par ce type d'image");
}

void TMetafile::LoadFromStream(TStream&) {
    throw EInvalidGraphic("Les métafichiers Windows (.wmf, .emf) ne peuvent pas être ouverts");
}

void TMetafile::SaveToStream(TStream&) const {
    throw EInvalidGraphic("Les métafichiers Windows (.wmf, .emf) ne peuvent pas être enregistrés");
}

}  // namespace lumivance
