// SPDX-License-Identifier: GPL-3.0-or-later
// Frame rendering and drawing: frame bitmaps and transparency masks, the
// palettes, the 216-colour cube dithering, and the draw operation.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "codecs/gif/GIFImage.h"
#include "imaging/Canvas.h"

namespace lumivance {

namespace {

// Turns colour-indexed frames into bitmaps and puts them on a canvas. Draw paints the first frame
// through DrawFrame or hands over to the animation; DrawFrame first tries to copy pixels straight
// into a 24-bit target and otherwise has RenderFrame build an 8-bit bitmap, with a 1-bit mask
// where pixels are transparent. These results are cached on the frame, so later draws reuse them
// until FreeCaches drops them. Palettes are looked up from the frame to the image and from there
// to the first frame. The image's renderLock_ is recursive because these steps call each other
// while holding it.
std::atomic<bool> paletteScreen{false};

// Rows between two progress reports; a 200-row frame reports at rows 0, 32, 64 and so on up to
// 192, which is 0, 16, 32 up to 96 percent.
constexpr int kProgressRows = 32;

// The 216-colour cube: entry r × 36 + g × 6 + b is (r × 51, g × 51, b × 51).
std::vector<TRGBQuad> cubePalette() {
    std::vector<TRGBQuad> palette;
    palette.reserve(216);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) palette.push_back(TRGBQuad{uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0});
    return palette;
}

// Channel value to cube level: (v + 3) div 51.
inline int cubeLevel(int v) { return (v + 3) / 51; }

// a × b / c rounded to the nearest integer, halves away from zero; a zero
// divisor gives -1. Clamped to the int range.
int mulDivRound(int64_t a, int64_t b, int64_t c) {
    // MapToScreen passes the screen size as divisor, so a zero-sized screen ends up here instead
    // of dividing by zero.
    if (c == 0) return -1;
    int64_t n = a * b;
    bool negative = (n < 0) != (c < 0);
    int64_t an = n < 0 ? -n : n, ac = c < 0 ? -c : c;
    // Adding half the divisor before dividing does the rounding, with everything doubled to stay
    // in integers: 5 × 1 / 2 becomes (10 + 2) / 4 = 3. Working on absolute values and restoring
    // the sign afterwards makes -2.5 round to -3.
    int64_t q = (2 * an + ac) / (2 * ac);
    int64_t r = negative ? -q : q;
    return static_cast<int>(std::clamp<int64_t>(r, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Callers add in 64 bits and narrow here, so a coordinate beyond the int range sticks at the limit
// instead of wrapping around.
int clampToInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Builds an 8-bit bottom-up device-independent image for a frame bitmap.
class TDIBWriter {
public:
    TDIBWriter(const std::vector<TRGBQuad>& palette, int width, int height, TPixelFormat format)
        : width_(width), height_(height), format_(format) {
        // Both checks come before the allocation, so the row arithmetic below works with a
        // positive size and one of two known formats.
        if (format != pf8bit && format != pf24bit) throw GIFException(kMsgGifUnsupportedPixelFormat);
        if (width <= 0 || height <= 0) throw GIFException(kMsgGifInvalidDimensions);
        stride_ = BytesPerScanline(width, BitsPerPixelOf(format));
        try {
            bits_.resize(stride_ * static_cast<size_t>(height));
        } catch (const std::bad_alloc&) {
            throw EOutOfResources(kMsgGifDibAllocation);
        }
        if (format == pf8bit) {
            // 256 entries: the palette, then black.
            colorTable_.assign(256, TRGBQuad{0, 0, 0, 0});
            // Palette entries past 256 are dropped, since an 8-bit pixel cannot address them; a
            // shorter palette leaves the rest black.
            std::copy_n(palette.begin(), std::min<size_t>(palette.size(), 256), colorTable_.begin());
        }
    }
    // Takes a row counted from the top and finds it in bottom-up storage: with height 3, row 0
    // starts at 2 × stride. The pointer is valid until Release moves the bits away.
    uint8_t* Row(int top) { return bits_.data() + static_cast<size_t>(height_ - 1 - top) * stride_; }
    // Hands the finished image to the bitmap.
    void Release(TBitmap& target) { target.SetImage(format_, width_, height_, std::move(bits_), std::move(colorTable_)); }

private:
    int width_, height_;
    TPixelFormat format_;
    size_t stride_ = 0;
    std::vector<uint8_t> bits_;
    std::vector<TRGBQuad> colorTable_;
};

// 1-bit mask rows: bit 1 marks a transparent pixel, bit 7 of byte 0 is the
// leftmost pixel. As a bitmap its colour table is {black, white}, so a
// masked copy leaves the surface where the mask is white.
class TMaskRows {
public:
    TMaskRows(int width, int height) : width_(width), height_(height), stride_(BytesPerScanline(width, 1)) {
        bits_.assign(stride_ * static_cast<size_t>(height), 0);
    }
    // Pixel x = 10 lands in byte 1 as 0x80 >> 2 = 0x20. Coordinates are not checked, so the caller
    // must stay within the width and height given at construction.
    void Set(int top, int x) {
        bits_[static_cast<size_t>(height_ - 1 - top) * stride_ + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
        any_ = true;
    }
    // Lets RenderFrame leave out the mask when a frame declares transparency but no pixel uses it.
    bool Any() const { return any_; }
    // Moves the bits out, so this is the last call on the object; Set must not follow it.
    std::unique_ptr<TBitmap> MakeBitmap() {
        auto mask = std::make_unique<TBitmap>();
        mask->SetImage(pf1bit, width_, height_, std::move(bits_), {QuadOf(clBlack), QuadOf(clWhite)});
        return mask;
    }

private:
    int width_, height_;
    size_t stride_;
    std::vector<uint8_t> bits_;
    bool any_ = false;
};

// Floyd-Steinberg error diffusion over one channel, in sixteenths, walking
// rows in serpentine order.
struct TDitherChannel {
    // E lasts from row to row, while C, S1 and S2 belong to the current row and are cleared by
    // StartRow. All hold errors multiplied by 16, so fractions survive until Corrected divides.
    std::vector<int> E;
    int C = 0, S1 = 0, S2 = 0;
    void StartRow() { C = S1 = S2 = 0; }
    int Corrected(int value, int p) const {
        int v = value + (E[p] + C + 8) / 16;  // truncates toward zero
        // The clamp keeps the value within 0 to 255, which cubeLevel needs to return a level from
        // 0 to 5.
        return std::clamp(v, 0, 255);
    }
    // The error d is split into 7, 3, 5 and 1 sixteenths. The 7 goes to the next pixel through C:
    // a value of 128 takes level 2 (102), so d = 26 and C = 182, and a following 128 is corrected
    // by (182 + 8) / 16 = 11 to 139 when E[p] is 0.
    void Diffuse(int p, int d) {
        if (d == 0) {
            // An exact match clears the carry alone; E[p], S1 and S2 keep their values.
            C = 0;
            return;
        }
        E[p] = S1 + 3 * d;
        S1 = S2 + 5 * d;
        S2 = d;
        C = 7 * d;
    }
};

// Floyd-Steinberg dithering of a frame onto the 216-colour cube, serpentine,
// into the 8-bit rows of writer. With a mask, transparent pixels are marked
// in it and carry no error; their rows are filled with the cube index of the
// transparent colour, which the mask hides when drawn transparently.
template <class Progress>
void ditherFrame(TGIFSubImage& frame, TDIBWriter& writer, TMaskRows* mask, int transparentIndex, Progress&& progress) {
    const int width = frame.Width(), height = frame.Height();
    const TGIFColorMap& colors = frame.ActiveColors();
    uint8_t fillIndex = 0;
    if (mask != nullptr && colors.Count() > 0) {
        // A transparent index outside the colour map falls back to entry 0. White as transparent
        // colour gives 5 × 36 + 5 × 6 + 5 = 215.
        TColor t = colors.ColorAt(transparentIndex < colors.Count() ? transparentIndex : 0);
        fillIndex =
            static_cast<uint8_t>(cubeLevel(GetRValue(t)) * 36 + cubeLevel(GetGValue(t)) * 6 + cubeLevel(GetBValue(t)));
    }
    TDitherChannel red, green, blue;
    // Two entries more than the width, because p runs from 0 up to width on even rows and from
    // width + 1 down to 1 on odd rows, counting the write after the pixel loop.
    for (TDitherChannel* ch : {&red, &green, &blue}) ch->E.assign(static_cast<size_t>(width) + 2, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = frame.ScanLine(y);
        uint8_t* dst = writer.Row(y);
        if (mask != nullptr) std::memset(dst, fillIndex, static_cast<size_t>(width));
        const bool leftToRight = (y % 2) == 0;
        const int step = leftToRight ? 1 : -1;
        int p = leftToRight ? 0 : width + 1;
        red.StartRow();
        green.StartRow();
        blue.StartRow();
        for (int i = 0; i < width; ++i, p += step) {
            const int x = leftToRight ? i : width - 1 - i;
            // Without a mask, pixels with the transparent index are dithered like the others, in
            // their palette colour.
            if (mask != nullptr && src[x] == transparentIndex) {
                // Skipped like an exact match: nothing carried over it.
                mask->Set(y, x);
                red.C = green.C = blue.C = 0;
                continue;
            }
            TColor c = colors.Color(src[x]);
            int r = red.Corrected(GetRValue(c), p), g = green.Corrected(GetGValue(c), p),
                b = blue.Corrected(GetBValue(c), p);
            int lr = cubeLevel(r), lg = cubeLevel(g), lb = cubeLevel(b);
            dst[x] = static_cast<uint8_t>(lr * 36 + lg * 6 + lb);
            // The error is taken from the corrected value, not the source colour, so error
            // received earlier is passed on as well.
            red.Diffuse(p, r - lr * 51);
            green.Diffuse(p, g - lg * 51);
            blue.Diffuse(p, b - lb * 51);
        }
        // Flushes the below-row error still waiting in S1, at the position one step past the row's
        // last pixel.
        red.E[p] = red.S1;
        green.E[p] = green.S1;
        blue.E[p] = blue.S1;
        progress(y);
    }
}

}  // namespace

bool PaletteScreen() { return paletteScreen.load(); }
// Stores the flag and nothing more: frames and palettes already cached keep the form they were
// built in. It matters to Dithering when dfDither and dfAutoDither are both set.
void SetPaletteScreen(bool value) { paletteScreen.store(value); }

// ---- Frame caches and palettes --------------------------------------------------------

void TGIFSubImage::FreeCaches() {
    bitmap_.reset();
    mask_.reset();
    // The next render must build the mask again, and clearing drawnDirect_ makes that render
    // report its progress again.
    maskPending_ = true;
    drawnDirect_ = false;
    palette_.reset();
}

// A palette that is already set wins, then the cube when dithering, then the frame's own colour
// map, then the image's palette. The last is returned without being stored here, so a frame that
// relies on the image asks it again next time.
std::vector<TRGBQuad> TGIFSubImage::FramePalette() {
    std::unique_lock<std::recursive_mutex> lock;
    // A frame that belongs to no image has no lock to take, so the lock object stays empty.
    if (image_ != nullptr) lock = std::unique_lock(image_->renderLock_);
    if (palette_) return *palette_;
    if (image_ != nullptr && image_->Dithering()) {
        palette_ = cubePalette();
        return *palette_;
    }
    if (colorMap_.Count() > 0) {
        palette_ = colorMap_.MakePalette();
        return *palette_;
    }
    if (image_ == nullptr) return {};
    return image_->ImagePalette();
}

void TGIFSubImage::SetFramePalette(std::vector<TRGBQuad> palette) {
    // An unchanged palette keeps the rendered bitmap. Otherwise FreeCaches has to run before the
    // assignment, as it also clears palette_.
    if (palette_ && *palette_ == palette) return;
    FreeCaches();
    palette_ = std::move(palette);
}

bool TGIFImage::Dithering() const {
    // With dfAutoDither set, dithering depends on the process-wide palette screen flag; with
    // dfDither alone it is unconditional.
    return DrawFlags.Has(dfDither) && (!DrawFlags.Has(dfAutoDither) || PaletteScreen());
}

void TGIFImage::DropScreenBitmap() {
    std::lock_guard guard(renderLock_);
    screenBitmap_.reset();
}

void TGIFImage::DropScreenPalette() {
    std::lock_guard guard(renderLock_);
    screenPalette_.reset();
}

void TGIFImage::setScreenBitmap(std::unique_ptr<TBitmap> screen) {
    std::lock_guard guard(renderLock_);
    screenBitmap_ = std::move(screen);
}

std::vector<TRGBQuad> TGIFImage::ImagePalette() {
    std::lock_guard guard(renderLock_);
    if (screenBitmap_ && !screenBitmap_->Palette().empty()) return screenBitmap_->Palette();
    if (screenPalette_) return *screenPalette_;
    // ImagePalette and FramePalette can call each other: with no colour map in the header or the
    // first frame, each would ask the other forever. The busy flag turns the second entry into an
    // exception.
    if (paletteBusy_) throw GIFException(kMsgGifNoColorTable);
    paletteBusy_ = true;
    // Clears the flag on each way out, exceptions included; otherwise one failed lookup would make
    // the later ones fail too.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{paletteBusy_};
    if (Dithering()) {
        screenPalette_ = cubePalette();
        return *screenPalette_;
    }
    if (header_.ColorMap().Count() > 0) {
        screenPalette_ = header_.ColorMap().MakePalette();
        return *screenPalette_;
    }
    // The first frame's palette is not stored in screenPalette_, so a change to that frame shows
    // up on the next call.
    if (images_.Count() > 0) return images_[0].FramePalette();
    return {};
}

std::vector<TRGBQuad> TGIFImage::Palette() const {
    try {
        // The cast is needed because the lookup fills caches and takes the lock. Finding no colour
        // table gives an empty palette here instead of an exception.
        return const_cast<TGIFImage*>(this)->ImagePalette();
    } catch (const GIFException&) {
        return {};
    }
}

// ---- Rendering -------------------------------------------------------------------------------

void TGIFImage::RenderFrame(TGIFSubImage& frame) {
    std::lock_guard guard(renderLock_);
    // A cached bitmap is never rebuilt here; whoever needs a new one must reset it first, as
    // FrameHasMask does.
    if (frame.bitmap_ || frame.Empty()) return;
    const int width = frame.Width(), height = frame.Height();
    // Kept so that an abort or a failure can put the flag back, and the next attempt builds the
    // mask again.
    const bool previousMaskPending = frame.maskPending_;
    // A frame drawn directly told its progress then: its bitmap comes silently.
    const bool quiet = frame.drawnDirect_;
    auto notify = [&](TProgressStage stage, int percent) {
        if (!quiet) NotifyProgress(&frame, stage, percent, kMsgGifRendering);
    };
    auto progress = [&](int y) {
        if (y % kProgressRows == 0) notify(TProgressStage::psRunning, static_cast<int>(int64_t(y) * 100 / height));
    };
    notify(TProgressStage::psStarting, 0);
    try {
        const bool dither = Dithering();
        // Constructed inside the try block, so a rejected size or a failed allocation still sends
        // the ending notification before the exception goes on.
        TDIBWriter writer(frame.FramePalette(), width, height, pf8bit);
        const bool buildMask = frame.maskPending_ && frame.HasTransparency;
        const int transparentIndex = frame.GraphicControl != nullptr ? frame.GraphicControl->TransparentColorIndex() : 0;
        frame.maskPending_ = false;
        std::optional<TMaskRows> mask;
        if (buildMask) mask.emplace(width, height);

        if (!dither) {
            for (int y = 0; y < height; ++y) {
                const uint8_t* src = frame.ScanLine(y);
                std::memcpy(writer.Row(y), src, static_cast<size_t>(width));
                if (buildMask) {
                    for (int x = 0; x < width; ++x)
                        if (src[x] == transparentIndex) mask->Set(y, x);
                }
                progress(y);
            }
        } else {
            ditherFrame(frame, writer, buildMask ? &*mask : nullptr, transparentIndex, progress);
        }
        auto bitmap = std::make_unique<TBitmap>();
        writer.Release(*bitmap);
        frame.bitmap_ = std::move(bitmap);
        frame.mask_.reset();
        // The bitmap and mask are stored after all rows are done, so a handler that aborts midway
        // leaves no half-filled bitmap behind.
        if (mask && mask->Any()) frame.mask_ = mask->MakeBitmap();
    } catch (const EAbort&) {
        // Aborted from a progress handler: no bitmap and no error; the frame
        // renders again on its next use.
        frame.bitmap_.reset();
        frame.maskPending_ = previousMaskPending;
        notify(TProgressStage::psEnding, 0);
        return;
    } catch (...) {
        frame.bitmap_.reset();
        frame.maskPending_ = previousMaskPending;
        notify(TProgressStage::psEnding, 0);
        throw;
    }
    // Placed after the try block: an exception from this last notification leaves the finished
    // bitmap cached.
    notify(TProgressStage::psEnding, 100);
}

// Shortcut that skips the frame bitmap. It needs an opaque, undithered frame with no bitmap yet, a
// 24-bit target, no scaling and a target wholly inside the clip rectangle. False means nothing was
// drawn or reported and the caller must take the normal route.
bool TGIFImage::drawFrameDirect(TGIFSubImage& frame, TCanvas& canvas, const TRect& target) {
    TBitmap* dest = canvas.TargetBitmap();
    if (frame.bitmap_ || frame.HasTransparency || dest == nullptr || dest->PixelFormat() != pf24bit || Dithering())
        return false;
    const int width = frame.Width(), height = frame.Height();
    if (target.Width() != width || target.Height() != height || IntersectRect(target, canvas.ClipRect()) != target)
        return false;
    // The progress of rendering the frame, told as RenderFrame tells it and
    // before any pixel is drawn, so an abort leaves the canvas untouched;
    // told once, as a rendered frame is not rendered again.
    const bool quiet = frame.drawnDirect_;
    auto notify = [&](TProgressStage stage, int percent) {
        if (!quiet) NotifyProgress(&frame, stage, percent, kMsgGifRendering);
    };
    notify(TProgressStage::psStarting, 0);
    try {
        // Blue, green, red and a spare byte per entry: one 4-byte store a
        // pixel, the spare byte overwritten by the next pixel. Entries beyond
        // the palette are black, as in the frame bitmap.
        const std::vector<TRGBQuad> palette = frame.FramePalette();
        for (int y = 0; y < height; y += kProgressRows)
            notify(TProgressStage::psRunning, static_cast<int>(int64_t(y) * 100 / height));
        std::array<uint32_t, 256> bgr{};
        // Packs blue into the lowest byte, so on a little-endian machine the entry lies in memory
        // in the blue, green, red order of a 24-bit row.
        for (size_t i = 0; i < palette.size() && i < 256; ++i)
            bgr[i] = uint32_t(palette[i].rgbBlue) | uint32_t(palette[i].rgbGreen) << 8 |
                     uint32_t(palette[i].rgbRed) << 16;
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = frame.ScanLine(y);
            uint8_t* dst = dest->ScanLine(target.Top + y) + size_t(target.Left) * 3;
            // Pixels must be written left to right, since each store spills one byte into the next
            // pixel. A 4-byte store for the last pixel would overwrite what lies to its right in
            // the target.
            for (int x = 0; x + 1 < width; ++x) std::memcpy(dst + size_t(x) * 3, &bgr[src[x]], 4);
            std::memcpy(dst + size_t(width - 1) * 3, &bgr[src[width - 1]], 3);  // the row's last pixel: 3 bytes
        }
    } catch (const EAbort&) {
        notify(TProgressStage::psEnding, 0);
        // True although nothing was drawn: the abort counts as handled, so DrawFrame does not go
        // on to render the frame.
        return true;
    } catch (...) {
        notify(TProgressStage::psEnding, 0);
        throw;
    }
    frame.drawnDirect_ = true;
    notify(TProgressStage::psEnding, 100);
    return true;
}

// Answers true when Draw is sure to cover the whole rectangle with opaque pixels. A progress
// handler rules that out, because it could abort before anything is painted; a draw already in
// progress does too, because Draw then returns at once.
bool TGIFImage::DrawPaintsEveryPixel() const {
    if (Empty() || drawing_ || OnProgress || DrawFlags.Has(dfTile) || Dithering()) return false;
    if (images_.Count() != 1 && DrawFlags.Has(dfAnimate)) return false;
    const TGIFSubImage& first = images_[0];
    return !first.Empty() && !first.HasTransparency && first.Left() == 0 && first.Top() == 0 &&
           first.Width() == Width() && first.Height() == Height();
}

bool TGIFImage::FrameHasMask(TGIFSubImage& frame) {
    std::lock_guard guard(renderLock_);
    if (frame.maskPending_ && frame.HasTransparency) {
        // RenderFrame returns early while a bitmap exists, so the bitmap has to go before the mask
        // can be built along with a new one.
        frame.bitmap_.reset();
        RenderFrame(frame);
    }
    return frame.mask_ != nullptr;
}

TRect TGIFImage::MapToScreen(const TGIFSubImage& frame, const TRect& rect) const {
    const int64_t rw = rect.Width(), rh = rect.Height();
    const int sw = Width(), sh = Height();
    // Each edge is scaled on its own instead of scaling the width, so neighbouring frames meet
    // without a gap. With a 100-wide screen drawn 50 wide, a frame from 25 to 50 maps to 13 and
    // 25, and a frame starting at 50 begins at 25 as well.
    return TRect{clampToInt(int64_t(rect.Left) + mulDivRound(frame.Left(), rw, sw)),
                 clampToInt(int64_t(rect.Top) + mulDivRound(frame.Top(), rh, sh)),
                 clampToInt(int64_t(rect.Left) + mulDivRound(int64_t(frame.Left()) + frame.Width(), rw, sw)),
                 clampToInt(int64_t(rect.Top) + mulDivRound(int64_t(frame.Top()) + frame.Height(), rh, sh))};
}

void TGIFImage::DrawFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool transparent, bool tile) {
    if (frame.Empty()) return;
    // Held to the end, so another thread taking the same lock cannot drop the bitmap while it is
    // being copied.
    std::lock_guard guard(renderLock_);
    if (!tile && drawFrameDirect(frame, canvas, MapToScreen(frame, rect))) return;
    RenderFrame(frame);
    if (!frame.bitmap_) return;
    const bool masked = transparent && frame.HasTransparency && FrameHasMask(frame);
    // FrameHasMask may have dropped the bitmap and then been aborted while rendering, so the
    // earlier check is not enough.
    if (!frame.bitmap_) return;
    const TBitmap& bitmap = *frame.bitmap_;
    const TRect source{0, 0, frame.Width(), frame.Height()};
    auto put = [&](const TRect& target) {
        if (masked)
            canvas.MaskedCopy(target, bitmap, *frame.mask_, source);
        else
            canvas.StretchBitmap(target, bitmap, source);
    };
    if (!tile) {
        put(MapToScreen(frame, rect));
        return;
    }
    // Tiles at (rect.left + left + a × screen width, rect.top + top + b ×
    // screen height); only those that can reach the visible area are drawn,
    // and a zero-sized screen gives one tile.
    const TRect visible = IntersectRect(rect, canvas.ClipRect());
    if (visible.IsEmpty()) return;
    const int64_t stepX = Width(), stepY = Height();
    const int64_t x0 = int64_t(rect.Left) + frame.Left(), y0 = int64_t(rect.Top) + frame.Top();
    const int64_t w = frame.Width(), h = frame.Height();
    // Index of the first tile that reaches the visible area, found without stepping through the
    // hidden ones. For origin 0, size 10, step 20 and a visible start of 35, behind is 25, giving
    // 25 / 20 + 1 = 2: the tile at 20 ends at 30, the next starts at 40.
    auto firstIndex = [](int64_t origin, int64_t size, int64_t step, int64_t visibleStart) -> int64_t {
        if (step <= 0) return 0;
        int64_t behind = visibleStart - (origin + size);  // tiles ending at or before this are hidden
        return behind < 0 ? 0 : behind / step + 1;
    };
    for (int64_t b = firstIndex(y0, h, stepY, visible.Top);; ++b) {
        const int64_t y = y0 + b * std::max<int64_t>(stepY, 0);
        if (y >= rect.Bottom || y >= visible.Bottom) break;
        for (int64_t a = firstIndex(x0, w, stepX, visible.Left);; ++a) {
            const int64_t x = x0 + a * std::max<int64_t>(stepX, 0);
            if (x >= rect.Right || x >= visible.Right) break;
            // Tiles keep the frame's own size; rect sets where they start and stop, not their
            // scale.
            put(TRect{clampToInt(x), clampToInt(y), clampToInt(x + w), clampToInt(y + h)});
            // With a step of zero the position would never advance, so the loop ends after one
            // tile.
            if (stepX <= 0) break;
        }
        if (stepY <= 0) break;
    }
}

// The image keeps ownership of the returned bitmap, which stays valid until it is dropped or
// replaced. An image without frames gives null.
TBitmap* TGIFImage::BuildScreenBitmap() {
    if (Empty()) return nullptr;
    std::lock_guard guard(renderLock_);
    if (screenBitmap_) return screenBitmap_.get();
    auto screen = std::make_unique<TBitmap>();
    TGIFSubImage& first = images_[0];
    // A first frame the size of the screen is rendered and assigned as it is, keeping its 8-bit
    // form; other sizes are drawn onto a 24-bit surface.
    if (first.Width() == Width() && first.Height() == Height() && !first.Empty()) {
        RenderFrame(first);
        if (first.bitmap_) screen->Assign(first.bitmap_.get());
    } else {
        std::vector<TRGBQuad> palette = ImagePalette();
        screen->SetImage(pf24bit, Width(), Height(), {});
        screen->SetKeptPalette(std::move(palette));
        // Drawn without transparency, so pixels with the transparent index appear in their palette
        // colour.
        DrawFrame(first, screen->Canvas(), TRect{0, 0, Width(), Height()}, /*transparent=*/false, /*tile=*/false);
    }
    screenBitmap_ = std::move(screen);
    return screenBitmap_.get();
}

void TGIFImage::drawScreenBitmap(TCanvas& canvas, const TRect& rect) {
    TBitmap* screen = BuildScreenBitmap();
    if (screen == nullptr || screen->Empty()) return;
    const TRect source{0, 0, screen->Width(), screen->Height()};
    if (!DrawFlags.Has(dfTile)) {
        canvas.StretchBitmap(rect, *screen, source);
        return;
    }
    const TRect visible = IntersectRect(rect, canvas.ClipRect());
    for (int64_t y = rect.Top; y < visible.Bottom; y += screen->Height()) {
        // Skips rows of tiles above the visible area: with a height of 50, a top of 0 and a
        // visible top of 120, the tiles at 0 and 50 are passed over and drawing starts at 100.
        if (y + screen->Height() <= visible.Top) continue;
        for (int64_t x = rect.Left; x < visible.Right; x += screen->Width()) {
            if (x + screen->Width() <= visible.Left) continue;
            canvas.StretchBitmap(Bounds(int(x), int(y), screen->Width(), screen->Height()), *screen, source);
        }
    }
}

bool TGIFImage::animationServed() const {
    if (!DrawFlags.Has(dfThreaded)) return true;  // the painter runs inside the draw
    const TSynchronizeQueue& queue = PainterQueue != nullptr ? *PainterQueue : MainQueue();
    return queue.IsMainThread();
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
    if (drawing_ || Empty()) return;
    drawing_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{drawing_};
    const bool transparent = DrawFlags.Has(dfTransparent), tile = DrawFlags.Has(dfTile);
    // A threaded painter paints through the main thread's queue: a draw on
    // any other thread (a batch worker) has no one to serve it, and the
    // painter would also race that thread's reads of the screen bitmap, so
    // it draws frame 0 as a still picture instead.
    if (images_.Count() == 1 || !DrawFlags.Has(dfAnimate) || !animationServed()) {
        DrawFrame(images_[0], canvas, rect, transparent, tile);
        return;
    }
    drawAnimated(canvas, rect);
}

}  // namespace lumivance
