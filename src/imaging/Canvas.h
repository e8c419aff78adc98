// SPDX-License-Identifier: GPL-3.0-or-later
// TCanvas: a drawing surface (a bitmap, a control on screen, a printer page),
// and TBitmapCanvas, the software surface of a TBitmap. Graphics draw
// themselves through the bitmap primitives below, so every surface scales
// the same way: nearest neighbour, no smoothing.
#pragma once

#include <string>

#include "imaging/Types.h"

namespace lumivance {

class TBitmap;
class TGraphic;

enum class TBrushStyle { bsSolid, bsClear };
enum class TPenStyle { psSolid, psDash, psDot, psClear };

// How a bitmap is drawn (imaging/Stretch.h).
enum class TStretchMode {
    Copy,         // every pixel
    Transparent,  // all but the pixels of the key colour
    Masked,       // the pixels whose mask pixel is not white
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TPen {
    TColor Color = clBlack;
    TPenStyle Style = TPenStyle::psSolid;
    int Width = 1;
};

struct TFont {
    std::string Name = "Arial";
    int Size = 8;  // points
    TColor Color = clBlack;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
};

class TCanvas {
public:
    virtual ~TCanvas() = default;

    TBrush Brush;
    TPen Pen;
    TFont Font;
    // Colours the surface uses when a graphic draws itself (set by Draw).
    TColor BackgroundColor = clWhite;
    TColor TextColor = clBlack;

    // Draws graphic at (x, y) in its own size; nothing when it is null or empty.
    void Draw(int x, int y, TGraphic* graphic);
    // Draws graphic scaled into rect; nothing when it is null.
    void StretchDraw(const TRect& rect, TGraphic* graphic);

    // Fills rect with the brush (nothing with bsClear).
    virtual void FillRect(const TRect& rect) = 0;
    // A one-pixel outline of rect in the brush colour.
    virtual void FrameRect(const TRect& rect) = 0;
    // Outline with the pen, inside filled with the brush.
    virtual void Rectangle(const TRect& rect) = 0;

    // Copies srcRect of src scaled into dest, dropping or repeating pixels.
    virtual void StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect) = 0;
    // The same, leaving out the pixels of transparentColor.
    virtual void StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                          TColor transparentColor) = 0;
    // Masked copy: where the mask pixel is black the source pixel is copied;
    // where it is white the surface keeps its pixel. Mask and source share
    // srcRect's coordinates.
    virtual void MaskedCopy(const TRect& dest, const TBitmap& src, const TBitmap& mask, const TRect& srcRect) = 0;

    // The area drawing is limited to; everything outside is left alone.
    virtual TRect ClipRect() const = 0;
    virtual void SetClipRect(const TRect& rect) = 0;
    virtual void ResetClipRect() = 0;

    // The bitmap behind this surface, when there is one (copying from a
    // surface needs its pixels).
    virtual TBitmap* TargetBitmap() { return nullptr; }
    // False once a surface can no longer be drawn on (a closed window).
    virtual bool IsValid() const { return true; }

    // Copies srcRect of source's pixels scaled into dest (source must have a
    // target bitmap; otherwise nothing happens).
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect);
};

// The software surface of a bitmap. Drawing writes through the bitmap's row
// access (detaching shared storage) and works on 24- and 32-bit bitmaps; a
// bitmap in any other format is converted to 24 bits on the first draw.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

    void FillRect(const TRect& rect) override;
    void FrameRect(const TRect& rect) override;
    void Rectangle(const TRect& rect) override;
    void StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect) override;
    void StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                  TColor transparentColor) override;
    void MaskedCopy(const TRect& dest, const TBitmap& src, const TBitmap& mask, const TRect& srcRect) override;
    TRect ClipRect() const override;
    void SetClipRect(const TRect& rect) override;
    void ResetClipRect() override;
    TBitmap* TargetBitmap() override { return &bitmap_; }

private:
    void fill(const TRect& rect, TColor color);
    void blit(const TRect& dest, const TBitmap& src, const TRect& srcRect, TStretchMode mode, TColor key,
              const TBitmap* mask);
    void copyUnscaled(const TRect& dest, const TBitmap& source, const TRect& srcRect, const TRect& visible,
                      TStretchMode mode, TColor key, const TBitmap* mask);
    bool prepare();

    TBitmap& bitmap_;
    bool clipped_ = false;
    TRect clip_{};
};

}  // namespace lumivance
