// SPDX-License-Identifier: GPL-3.0-or-later
// TIcon, an icon made of a colour bitmap and a mask, and TMetafile, whose
// files this program does not read.
#pragma once

#include <memory>

#include "imaging/Bitmap.h"

namespace lumivance {

inline constexpr const char* kMsgCannotResizeIcon = "Impossible de modifier la taille d'une icône";

class TIcon : public TGraphic {
    LUMIVANCE_GRAPHIC_CLASS(TIcon)
public:
    TIcon();
    ~TIcon() override;

    int Width() const override;
    int Height() const override;
    // An icon's size cannot change: "Impossible de modifier la taille d'une icône".
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override;

    // Builds the icon from a colour bitmap and a mask of the same size (black
    // = opaque, white = transparent), both copied (shared storage).
    void SetImages(const TBitmap& color, const TBitmap& mask);
    const TBitmap& ColorBitmap() const { return *color_; }
    const TBitmap& MaskBitmap() const { return *mask_; }

    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    // Icon files: read by the icon reader when one is registered (see
    // SetIconFileReader); written as a 24-bit icon with its mask.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    // The codec layer installs the function that reads .ico files, so this
    // layer needs no codec header.
    using TIconFileReader = void (*)(TStream& stream, TBitmap& color, TBitmap& mask);
    static void SetIconFileReader(TIconFileReader reader);

private:
    std::unique_ptr<TBitmap> color_;
    std::unique_ptr<TBitmap> mask_;
};

class TMetafile : public TGraphic {
    LUMIVANCE_GRAPHIC_CLASS(TMetafile)
public:
    int Width() const override { return 0; }
    int Height() const override { return 0; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    bool Empty() const override { return true; }
    void Draw(TCanvas&, const TRect&) override {}
    // Windows metafiles are drawing-command records of another platform;
    // they are refused with a message naming the format.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
};

}  // namespace lumivance
