// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/QRImageAdapter.h"

#include <cmath>

#include "imaging/Bitmap.h"
#include "imaging/Canvas.h"

namespace lumivance {

namespace {
// Rounds to the nearest integer, ties to even (the default rounding mode).
int roundEven(double v) { return static_cast<int>(std::nearbyint(v)); }
}  // namespace

// The offset is already in page pixels, so it comes off after rounding. At 600 per inch with an
// offset of 100, 25.4 mm lands at 600 - 100 = 500.
int TQRPageMapping::XPos(double mm) const { return XSize(mm) - offsetX; }
int TQRPageMapping::YPos(double mm) const { return YSize(mm) - offsetY; }
// A size is a distance, so no offset applies: 10 mm at 600 per inch is 236.2, giving 236.
int TQRPageMapping::XSize(double mm) const { return roundEven(mm / 25.4 * pixelsPerInchX); }
int TQRPageMapping::YSize(double mm) const { return roundEven(mm / 25.4 * pixelsPerInchY); }

TRect FittedRect(const TRect& area, int pw, int ph) {
    if (pw <= 0 || ph <= 0) return area;
    const int aw = area.Right - area.Left, ah = area.Bottom - area.Top;
    // The picture is relatively wider than the area, so it takes the full width. A 200 × 100
    // picture in a 400 × 300 area gets height 200 and a shift of 50, spanning 50 to 250. Smaller
    // pictures are enlarged too.
    if (static_cast<double>(pw) / aw > static_cast<double>(ph) / ah) {
        const int nh = static_cast<int>(static_cast<double>(aw) * ph / pw);
        const int d = static_cast<int>((ah - nh) / 2.0);
        return TRect{area.Left, area.Top + d, area.Right, area.Top + d + nh};
    }
    // The full height is used here: a 100 × 100 picture in the same 400 × 300 area becomes 300
    // wide and starts at 50.
    const int nw = static_cast<int>(static_cast<double>(ah) * pw / ph);
    const int d = static_cast<int>((aw - nw) / 2.0);
    return TRect{area.Left + d, area.Top, area.Left + d + nw, area.Bottom};
}

TQRImageAdapter::TQRImageAdapter() : TGraphicControlModel(105, 105), picture_(std::make_unique<TPicture>()) {
    // The setters and every change of the held picture share this one handler. Progress events are
    // not forwarded.
    picture_->OnChange = [this](TObject*) { pictureChanged(); };
}

TQRImageAdapter::~TQRImageAdapter() { picture_->OnChange = nullptr; }

void TQRImageAdapter::SetPicture(const TPicture* picture) {
    if (picture == nullptr)
        picture_->SetGraphic(nullptr);
    else
        picture_->Assign(picture);
}

void TQRImageAdapter::SetCenter(bool value) {
    if (value == center_) return;
    center_ = value;
    pictureChanged();
}

void TQRImageAdapter::SetStretch(bool value) {
    if (value == stretch_) return;
    stretch_ = value;
    pictureChanged();
}

void TQRImageAdapter::SetAutoSize(bool value) {
    autoSize_ = value;
    pictureChanged();
}

bool TQRImageAdapter::hasPicture() const {
    const TGraphic* g = picture_->Graphic();
    // A graphic that exists but is empty counts as no picture.
    return g != nullptr && !g->Empty();
}

TRect TQRImageAdapter::ScreenRect() const {
    const int W = ClientWidth(), H = ClientHeight();
    const int pw = picture_->Width(), ph = picture_->Height();
    if (stretch_) {
        TRect r = ClientRect();
        if (picture_->Graphic() != nullptr) {
            int w = pw, h = ph;
            // Stretching only shrinks here. A 400 × 100 picture in a 100 × 100 client area becomes
            // 100 × 25, and centring moves it down by 75 / 2 = 37.
            if (w > W) {
                h = roundEven(static_cast<double>(W) / w * h);
                w = W;
            }
            // Tests the height already reduced by the width step, so both limits hold: 200 × 400
            // in 100 × 100 first becomes 100 × 200, then 50 × 100.
            if (h > H) {
                w = roundEven(static_cast<double>(H) / h * w);
                h = H;
            }
            r.Right = w;
            r.Bottom = h;
            if (center_) {
                const int dx = (W - w) / 2, dy = (H - h) / 2;
                r = TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
            }
        }
        return r;
    }
    // For a picture larger than the client area the offsets turn negative, so its middle stays in
    // the middle: width 300 in 100 starts at -100.
    if (center_) return Bounds((W - pw) / 2, (H - ph) / 2, pw, ph);
    return TRect{0, 0, pw, ph};
}

void TQRImageAdapter::Paint(TCanvas& canvas) {
    if (DesignTime) {
        TPen saved = canvas.Pen;
        canvas.Pen.Style = TPenStyle::psDash;
        canvas.Brush.Style = TBrushStyle::bsClear;
        canvas.Rectangle(ClientRect());
        canvas.Pen = saved;
        canvas.Brush.Style = TBrushStyle::bsSolid;
    }
    if (TGraphic* g = picture_->Graphic()) canvas.StretchDraw(ScreenRect(), g);
}

TRect TQRImageAdapter::PageArea(const TQRPageMapping& page, double ox, double oy) const {
    // Each edge is converted from its own position, so elements that share an edge in millimetres
    // also share the page pixel. The width can therefore differ by one from XSize(ReportWidth).
    return TRect{page.XPos(ox + ReportLeft), page.YPos(oy + ReportTop), page.XPos(ox + ReportLeft + ReportWidth),
                 page.YPos(oy + ReportTop + ReportHeight)};
}

TRect TQRImageAdapter::PrintRect(const TQRPageMapping& page, double ox, double oy) const {
    if (!hasPicture()) return TRect{};
    const TRect area = PageArea(page, ox, oy);
    const int pw = picture_->Width(), ph = picture_->Height();
    // The comparison uses the element's screen size in pixels, not its page area.
    if (stretch_ && (ph > Height() || pw > Width())) return FittedRect(area, pw, ph);
    // The picture keeps its screen size: pixels become tenths of a
    // millimetre at the screen's resolution, then page pixels.
    const int ppw = roundEven(static_cast<double>(pw) / ScreenPixelsPerInch * 254 * page.XFactor());
    // Example: 48 pixels at 96 per inch are half an inch, or 127 tenths of a millimetre, which is
    // 300 pixels on a 600 per inch page.
    const int pph = roundEven(static_cast<double>(ph) / ScreenPixelsPerInch * 254 * page.YFactor());
    TRect r{area.Left, area.Top, area.Left + ppw, area.Top + pph};
    if (center_) {
        // The shift is negative when the picture is larger than the element; Print clips what
        // hangs over.
        const int dx = (page.XSize(ReportWidth) - ppw) / 2, dy = (page.YSize(ReportHeight) - pph) / 2;
        r = TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    }
    return r;
}

void TQRImageAdapter::Print(TCanvas& page, const TQRPageMapping& mapping, double ox, double oy) {
    // This brush fills the area only when there is no picture; otherwise no background is painted.
    page.Brush.Color = Color;
    page.Brush.Style = TBrushStyle::bsSolid;
    TPicture copy;
    // The copy has no listeners, so changes raised while drawing it do not reach this element.
    copy.Assign(picture_.get());
    const TRect area = PageArea(mapping, ox, oy);
    TGraphic* g = copy.Graphic();
    if (g == nullptr || g->Empty()) {
        page.FillRect(area);
        return;
    }
    const TRect r = PrintRect(mapping, ox, oy);
    // Must stay the same test as in PrintRect: a fitted rectangle lies inside the area and needs
    // no clipping, while a picture at its physical size can exceed it.
    const bool fitted = stretch_ && (copy.Height() > Height() || copy.Width() > Width());
    if (fitted) {
        page.StretchDraw(r, g);
        return;
    }
    page.SetClipRect(area);
    // Lifts the clip on leaving the function, even by exception, so that later elements on the
    // page are not cut off.
    struct Unclip {
        TCanvas& c;
        ~Unclip() { c.ResetClipRect(); }
    } unclip{page};
    page.StretchDraw(r, g);
}

std::vector<TRGBQuad> TQRImageAdapter::Palette() const {
    const TGraphic* g = picture_->Graphic();
    if (g != nullptr && g->ClassType().InheritsFrom(TBitmap::StaticClass())) return g->Palette();
    return {};
}

void TQRImageAdapter::pictureChanged() {
    // Resizing comes first because the opaque test below compares the picture with the control's
    // new size.
    if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    const TGraphic* g = picture_->Graphic();
    setOpaque(g != nullptr && g->ClassType().InheritsFrom(TBitmap::StaticClass()) && g->Width() >= Width() &&
              g->Height() >= Height());
    Invalidate();
}

}  // namespace lumivance
