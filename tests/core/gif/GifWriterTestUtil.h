// SPDX-License-Identifier: GPL-3.0-or-later
// Reading written GIFs back for comparison: through our own decoder and
// painter (the frames the window shows), and through giflib with a small
// compositor of its own (disposal, transparency, delays, loop count).
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/AnimationFrames.h"
#include "codecs/gif/GIFImage.h"
#include "imaging/Bitmap.h"
#include "runtime/Stream.h"

namespace lumivance::test {

// Frames as top-down RGB bytes, delays in centiseconds.
struct RgbAnimation {
    // Both decoders fill this same structure, so a test can compare their results field by field.
    int width = 0, height = 0;
    int loopCount = 1;  // as our reader reports it: 1 without looping extension
    // Each entry is a fully composed screen of width * height * 3 bytes, not the partial rectangle
    // a GIF frame may store. Entry i belongs with delays[i].
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> delays;
    // Stays empty on success. After a failure the other fields hold only what was filled in before
    // it, so look here first.
    std::string error;
};

// Rows are decoded one at a time into a BGR buffer and appended with red and blue swapped, which
// gives tightly packed RGB whatever the bitmap's own row layout.
inline std::vector<uint8_t> RgbOf(const TBitmap& b) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(b.Width()) * size_t(b.Height()) * 3);
    std::vector<uint8_t> row(size_t(b.Width()) * 3);
    for (int y = 0; y < b.Height(); ++y) {
        b.DecodeRowBGR(y, row.data());
        for (int x = 0; x < b.Width(); ++x) {
            rgb.push_back(row[3 * size_t(x) + 2]);
            rgb.push_back(row[3 * size_t(x) + 1]);
            rgb.push_back(row[3 * size_t(x)]);
        }
    }
    return rgb;
}

// The inverse of RgbOf for a 24-bit bitmap. The input must hold width * height * 3 bytes.
inline std::shared_ptr<TBitmap> BitmapOfRgb(const std::vector<uint8_t>& rgb, int width, int height) {
    auto b = std::make_shared<TBitmap>();
    b->SetImage(pf24bit, width, height, {});
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // The source has no row padding, so the offset follows from width alone: x = 2, y = 1
            // in a picture 4 wide gives (4 + 2) * 3 = 18. Destination rows go through ScanLine
            // instead of assuming one continuous block.
            const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            row[3 * x] = p[2];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[0];
        }
    }
    return b;
}

// Our decoder: the file loaded by TGIFImage, composed by its painter.
inline RgbAnimation DecodeOurs(const std::vector<uint8_t>& bytes) {
    RgbAnimation a;
    TGIFImage gif;
    TReadOnlyMemoryStream stream(bytes);
    try {
        gif.LoadFromStream(stream);
        const TAnimation animation = ComposeGIFAnimation(gif);
        a.width = animation.width;
        a.height = animation.height;
        a.loopCount = animation.loopCount;
        for (const TAnimationFrame& f : animation.frames) {
            a.frames.push_back(RgbOf(*f.picture));
            // Milliseconds become centiseconds, the unit giflib reports. The division truncates,
            // so 75 ms gives 7.
            a.delays.push_back(f.delayMs / 10);
        }
    } catch (const std::exception& e) {
        // A decoding exception becomes text, so the caller can report it the way it reports a
        // giflib error.
        a.error = e.what();
    }
    return a;
}

namespace detail {
// Read position over a borrowed buffer; the vector must outlive the giflib handle that reads from
// it.
struct GifMemory {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};
inline int gifRead(GifFileType* gif, GifByteType* buffer, int count) {
    auto* m = static_cast<GifMemory*>(gif->UserData);
    // Near the end the request is cut to what is left: with 10 bytes, at = 8 and count = 5, it
    // copies 2. Once everything is consumed it returns 0, and giflib takes a short read as a
    // failure.
    const size_t n = std::min(size_t(count), m->bytes->size() - m->at);
    std::memcpy(buffer, m->bytes->data() + m->at, n);
    m->at += n;
    return int(n);
}
}  // namespace detail

// giflib: every frame composed onto a white screen as the format says
// (disposal 2 restores white, 3 the screen before the frame).
inline RgbAnimation DecodeGiflib(const std::vector<uint8_t>& bytes) {
    RgbAnimation a;
    detail::GifMemory memory{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, detail::gifRead, &error);
    if (gif == nullptr) {
        a.error = "DGifOpen " + std::to_string(error);
        return a;
    }
    // Closes the handle on every return below, including the one after a failed DGifSlurp. It is
    // declared after memory, so it is destroyed first and the reader's state is still alive during
    // the close.
    struct Close {
        GifFileType* g;
        ~Close() {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } close{gif};
    if (DGifSlurp(gif) != GIF_OK) {
        a.error = "DGifSlurp " + std::to_string(gif->Error);
        return a;
    }
    a.width = gif->SWidth;
    a.height = gif->SHeight;
    std::vector<uint8_t> screen(size_t(a.width) * size_t(a.height) * 3, 0xFF);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // giflib keeps the sub-blocks of an extension as separate entries, so the loop count sits
        // in the entry after the NETSCAPE2.0 identifier. Stopping one short keeps e + 1 in range.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
                const ExtensionBlock& data = image.ExtensionBlocks[e + 1];
                // The count is 16 bits, low byte first: bytes 1, 44, 1 give 44 + 256 = 300. A
                // stored 0 means endless looping.
                if (data.ByteCount >= 3 && data.Bytes[0] == 1) a.loopCount = data.Bytes[1] | data.Bytes[2] << 8;
            }
        }
        GraphicsControlBlock gcb{};
        // A frame without a graphics control block leaves these defaults in place. A zeroed field
        // would make palette index 0 transparent; NO_TRANSPARENT_COLOR is negative and matches no
        // index.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        // A frame's own palette takes precedence over the global one.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        // Must be copied before the frame is drawn, since DISPOSE_PREVIOUS returns to this state.
        const std::vector<uint8_t> before = screen;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int sx = d.Left + x, sy = d.Top + y;
                const int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                // Skipped pixels keep what earlier frames left on the screen.
                if (sx >= a.width || sy >= a.height || index == gcb.TransparentColor) continue;
                GifColorType c{0, 0, 0};
                // An index beyond the palette, or a frame with no palette at all, draws black.
                if (map && index < map->ColorCount) c = map->Colors[index];
                uint8_t* p = &screen[(size_t(sy) * size_t(a.width) + size_t(sx)) * 3];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        // The frame is recorded before its disposal is applied, because disposal only changes what
        // the next frame is drawn on.
        a.frames.push_back(screen);
        a.delays.push_back(gcb.DelayTime);
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) screen = before;
        // Only the frame's own rectangle is cleared, clipped to the screen's right and bottom
        // edges.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND)
            for (int y = d.Top; y < std::min(a.height, d.Top + d.Height); ++y)
                for (int x = d.Left; x < std::min(a.width, d.Left + d.Width); ++x)
                    std::memset(&screen[(size_t(y) * size_t(a.width) + size_t(x)) * 3], 0xFF, 3);
    }
    return a;
}

// A picture of exactly `colors` distinct colours (when it has room), in
// runs of random length so that it is neither noise nor flat.
inline std::vector<uint8_t> RgbWithColors(int width, int height, int colors, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> table;
    // Repeated draws are rejected, so the table ends with exactly the requested number of
    // different colours. The generator's sequence is fixed by the seed, so a failing picture can
    // be reproduced.
    while (int(table.size()) < colors) {
        const uint32_t c = random() & 0xFFFFFF;
        if (std::find(table.begin(), table.end(), c) == table.end()) table.push_back(c);
    }
    const size_t n = size_t(width) * size_t(height);
    std::vector<uint8_t> rgb(n * 3);
    size_t i = 0;
    // With fewer pixels than colours, only the first n table entries are used.
    for (; i < n && i < table.size(); ++i) {  // every colour appears
        rgb[3 * i] = uint8_t(table[i] >> 16);
        rgb[3 * i + 1] = uint8_t(table[i] >> 8);
        rgb[3 * i + 2] = uint8_t(table[i]);
    }
    while (i < n) {
        const uint32_t c = table[random() % table.size()];
        // Runs are 1 to 9 pixels long, wrap across row ends and stop at the last pixel.
        // Neighbouring runs may draw the same colour and merge.
        for (size_t run = 1 + random() % 9; run > 0 && i < n; --run, ++i) {
            rgb[3 * i] = uint8_t(c >> 16);
            rgb[3 * i + 1] = uint8_t(c >> 8);
            rgb[3 * i + 2] = uint8_t(c);
        }
    }
    return rgb;
}

// A smooth, photo-like picture with thousands of colours: overlapping
// waves plus a little noise.
inline std::vector<uint8_t> RgbPhotoLike(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            const double r = 128 + 100 * std::sin(6 * u + 2 * v) + 20 * std::sin(31 * u * v);
            const double g = 128 + 90 * std::cos(4 * v - 3 * u) + 25 * std::sin(17 * v);
            const double b = 100 + 80 * std::sin(9 * u * u + 5 * v) + 40 * u;
            uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // The noise is -3 to 3 per channel. Red peaks at 128 + 100 + 20 + 3 = 251, so the
            // waves keep their shape instead of flattening at the clamp.
            p[0] = uint8_t(std::clamp(int(r) + int(random() % 7) - 3, 0, 255));
            p[1] = uint8_t(std::clamp(int(g) + int(random() % 7) - 3, 0, 255));
            p[2] = uint8_t(std::clamp(int(b) + int(random() % 7) - 3, 0, 255));
        }
    return rgb;
}

// Averages the squared difference over all bytes, with the three channels weighted equally. Both
// buffers must have the same, non-zero length.
inline double PsnrOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
    const double mse = sum / double(a.size());
    // Identical pictures would divide by zero, so they score a fixed 99. A difference of 1 in
    // every byte gives about 48.1 dB.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

}  // namespace lumivance::test
