// SPDX-License-Identifier: GPL-3.0-or-later
// GIF89a files from bitmaps and animations: colour tables, graphic control
// and looping extensions, image descriptors and the LZW image data.
#include "codecs/gif/GifWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

namespace {

// Encodes a picture or a sequence of frames into a byte vector in memory, block by block in file
// order. Pixels become 32-bit colour keys, then indices into a colour table, then LZW data. A
// still keeps its exact colours when they fit and is quantised otherwise. An animation is read
// twice: once to choose between three palette modes, once to write each later frame as the
// rectangle that changed. The block helpers share only the output vector, so callers must keep the
// order: header, loop extension, graphic control directly before its image, trailer byte.
constexpr int kMaxSide = 65535;
// Histogram samples kept per picture: beyond this the pixels are sampled
// evenly, which leaves the palette the same to within rounding.
constexpr size_t kHistogramSamples = size_t(1) << 21;

// Low byte first, as GIF stores its 16-bit fields: 300 becomes 44, 1. Higher bits are dropped, so
// callers check or clamp the value beforehand.
void le16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v & 255));
    out.push_back(uint8_t((v >> 8) & 255));
}

// Bits n + 1 of a colour table of 2^(n+1) entries holding count colours.
int tableBitsFor(size_t count) {
    // Starts at 1 because a GIF table has at least two entries, and stops at 8 for 256. Five
    // colours go through 2 and 4 to 8 entries, so the result is 3 and the packed fields store 2.
    int bits = 1;
    while (bits < 8 && (size_t(1) << bits) < count) ++bits;
    return bits;
}

// The table size must be a power of two, so the entries after the palette are filled with a
// default colour. Five colours give 8 entries and 24 bytes, the last three entries being filler no
// pixel refers to.
void colorTable(std::vector<uint8_t>& out, const std::vector<TGifColor>& palette) {
    const size_t entries = size_t(1) << tableBitsFor(palette.size());
    for (size_t i = 0; i < entries; ++i) {
        const TGifColor c = i < palette.size() ? palette[i] : TGifColor{};
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
}

void header(std::vector<uint8_t>& out, int width, int height, const std::vector<TGifColor>* global) {
    static constexpr char kSignature[] = "GIF89a";
    // Six characters only, which leaves out the terminating zero of the literal.
    out.insert(out.end(), kSignature, kSignature + 6);
    le16(out, width);
    le16(out, height);
    // Global table flag, 8 bits of colour resolution, table size.
    out.push_back(global ? uint8_t(0x80 | 0x70 | (tableBitsFor(global->size()) - 1)) : uint8_t(0x70));
    out.push_back(0);  // background colour index
    out.push_back(0);  // no aspect ratio
    if (global) colorTable(out, *global);
}

// The application extension that players read as a loop count: an 11-byte identity, then a 3-byte
// sub-block with the id 1 and the count. A count of 0 means forever.
void loopExtension(std::vector<uint8_t>& out, int repeats) {
    static constexpr char kIdentity[] = "NETSCAPE2.0";
    out.push_back(0x21);
    out.push_back(0xFF);
    out.push_back(11);
    out.insert(out.end(), kIdentity, kIdentity + 11);
    out.push_back(3);
    out.push_back(1);
    le16(out, repeats);
    out.push_back(0);
}

// Applies to the image that follows it, so it has to be written just before that image's
// descriptor. A negative transparentIndex means that the image has no transparent pixels.
void graphicControl(std::vector<uint8_t>& out, int disposal, int delay, int transparentIndex) {
    out.push_back(0x21);
    out.push_back(0xF9);
    out.push_back(4);
    // Disposal sits in bits 2 to 4 and the transparency flag in bit 0: disposal 1 with a
    // transparent index gives 5.
    out.push_back(uint8_t((disposal & 7) << 2 | (transparentIndex >= 0 ? 1 : 0)));
    le16(out, delay);
    // With no transparent colour the field still has to be there; it is 0 and the cleared flag
    // makes decoders ignore it.
    out.push_back(uint8_t(std::max(transparentIndex, 0)));
    out.push_back(0);
}

// The image descriptor, the local table when given, the image data.
void image(std::vector<uint8_t>& out, int left, int top, int width, int height, std::span<const uint8_t> indices,
           size_t tableEntries, const std::vector<TGifColor>* local, bool interlace) {
    out.push_back(0x2C);
    le16(out, left);
    le16(out, top);
    le16(out, width);
    le16(out, height);
    uint8_t packed = interlace ? 0x40 : 0;
    // Three local colours need a table of 4 entries, so the size field is 1 and the byte becomes
    // 0x81, or 0xC1 when interlaced.
    if (local) packed |= uint8_t(0x80 | (tableBitsFor(local->size()) - 1));
    out.push_back(packed);
    if (local) colorTable(out, *local);
    // Derived from the table in use, which may be the global one, hence tableEntries rather than
    // the size of local. The count is first rounded up to the size the table has in the file.
    const int codeSize = GifCodeSizeFor(int(size_t(1) << tableBitsFor(tableEntries)));
    if (interlace) {
        // The rows must be reordered exactly when the interlace bit above is set, since a decoder
        // places them by that bit alone.
        const std::vector<uint8_t> rows = GifInterlaceRows(indices, width, height);
        AppendGifImageData(out, rows, codeSize);
    } else {
        AppendGifImageData(out, indices, codeSize);
    }
}

// Colour keys to table indices for exact tables (at most 256 keys).
class KeyIndex {
public:
    // Open addressing with linear probing. When a colour occurs twice in the table the first index
    // wins, so a white entry appended for transparency does not take over from a real white before
    // it.
    explicit KeyIndex(const std::vector<TGifColor>& table) {
        std::fill(std::begin(keys_), std::end(keys_), kEmpty);
        for (size_t i = 0; i < table.size(); ++i) {
            const uint32_t key = GifKeyOf(table[i]);
            size_t slot = hash(key);
            while (keys_[slot] != kEmpty && keys_[slot] != key) slot = (slot + 1) & (kSlots - 1);
            if (keys_[slot] == kEmpty) {
                keys_[slot] = key;
                values_[slot] = uint8_t(i);
            }
        }
    }
    // The index of key, or -1 when the table does not hold it.
    int find(uint32_t key) const {
        // Follows the same probe sequence as the constructor. An empty slot ends the search, which
        // holds because keys are never removed.
        size_t slot = hash(key);
        while (keys_[slot] != kEmpty) {
            if (keys_[slot] == key) return values_[slot];
            slot = (slot + 1) & (kSlots - 1);
        }
        return -1;
    }

private:
    // Colour keys use only the low 24 bits, so this value cannot be one of them.
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    // A power of two, as the wrap-around mask requires. With at most 256 keys three quarters of
    // the slots stay empty, so each probe loop comes to an end.
    static constexpr size_t kSlots = 1024;
    // Multiplicative hash in wrapping 32-bit arithmetic. The shift keeps the top 10 bits, 0 to
    // 1023, and has to change together with kSlots.
    static size_t hash(uint32_t key) { return (key * 2654435761u) >> 22; }
    uint32_t keys_[kSlots];
    uint8_t values_[kSlots] = {};
};

// Indices of keys in an exact table; transparent keys (and skipped pixels)
// take blank.
std::vector<uint8_t> exactIndices(const uint32_t* keys, size_t count, const KeyIndex& index, uint8_t blank,
                                  const uint8_t* skip = nullptr) {
    std::vector<uint8_t> out(count);
    // Remembers the last looked-up colour, so runs of one colour cost a single search. The
    // transparent key is a fitting start value because the loop handles it before the comparison,
    // so the first real colour is looked up.
    uint32_t last = kGifTransparentKey;
    uint8_t lastIndex = blank;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t key = keys[i];
        if (key == kGifTransparentKey || (skip && skip[i])) {
            out[i] = blank;
            continue;
        }
        if (key != last) {
            last = key;
            // Callers pass a table that holds the colours of the pixels, so a miss is not
            // expected; it would give index 0 rather than a wrapped -1.
            lastIndex = uint8_t(std::max(index.find(key), 0));
        }
        out[i] = lastIndex;
    }
    return out;
}

// The size fields of the format are 16 bits wide and le16 would silently cut a larger side, so the
// size is refused before anything is written.
void checkSize(int width, int height) {
    if (width <= 0 || height <= 0) throw EInvalidGraphicOperation(kMsgGifEmpty);
    if (width > kMaxSide || height > kMaxSide)
        throw EInvalidGraphicOperation(
            FormatMessage(kMsgGifTooLarge, {std::to_string(width), std::to_string(height)}));
}

// The distance between sampled pixels, 1 for small pictures. 8388608 pixels divided by 2097152
// give 4, which is raised to 5, so about 1.68 million samples are taken.
size_t sampleStep(size_t pixels) {
    // An odd step, so that sampling does not follow columns.
    size_t step = std::max<size_t>(1, pixels / kHistogramSamples);
    if (step > 1 && step % 2 == 0) ++step;
    return step;
}

// Negative delays count as 0. 33 ms gives 38 / 10 = 3 and 35 ms gives 4; 700000 ms would be 70000
// and is held at 65535.
int delayOf(int milliseconds) { return std::clamp((std::max(milliseconds, 0) + 5) / 10, 0, 65535); }

}  // namespace

// The lower bound also serves the quantised animations, which give one entry to transparency and
// still need one left for a colour.
void CheckGifWriteOptions(const TGifWriteOptions& options) {
    if (options.colors < 2 || options.colors > 256)
        throw EInvalidGraphicOperation(FormatMessage(kMsgGifColorsRange, {std::to_string(options.colors)}));
}

std::vector<uint32_t> GifKeysOf(const TBitmap& picture) {
    const int width = picture.Width(), height = picture.Height();
    checkSize(width, height);
    const size_t w = size_t(width);
    std::vector<uint32_t> keys(w * size_t(height));
    const TPixelFormat format = picture.PixelFormat();
    // Whether the fourth bytes mean anything is a property of the whole picture, so it has to be
    // settled before the first pixel is converted. The scan stops at the first byte that is not 0.
    bool alpha = false;
    if (format == pf32bit)
        for (int y = 0; y < height && !alpha; ++y) {
            const uint8_t* row = picture.ScanLineRead(y);
            for (size_t x = 0; x < w; ++x)
                if (row[4 * x + 3] != 0) {
                    alpha = true;
                    break;
                }
        }
    std::vector<uint8_t> bgr;
    for (int y = 0; y < height; ++y) {
        uint32_t* out = keys.data() + size_t(y) * w;
        const uint8_t* row = picture.ScanLineRead(y);
        if (format == pf32bit) {
            for (size_t x = 0; x < w; ++x, row += 4)
                out[x] = alpha && row[3] < 128 ? kGifTransparentKey
                                               : uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0];
            continue;
        }
        // 24-bit and device rows are read in place as B, G, R bytes; the other formats are decoded
        // into one buffer reused for each row.
        if (format != pf24bit && format != pfDevice) {
            bgr.resize(w * 3);
            picture.DecodeRowBGR(y, bgr.data());
            row = bgr.data();
        }
        // Blue comes first in memory and ends up lowest in the key: the bytes 0x10, 0x20, 0x30
        // give 0x302010.
        for (size_t x = 0; x < w; ++x, row += 3) out[x] = uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0];
    }
    return keys;
}

namespace {

std::vector<uint8_t> encodeStill(const TBitmap& picture, const TGifWriteOptions& options) {
    CheckGifWriteOptions(options);
    const std::vector<uint32_t> keys = GifKeysOf(picture);
    const int width = picture.Width(), height = picture.Height();
    const size_t count = keys.size();

    std::vector<TGifColor> palette;
    bool transparent = false;
    std::vector<uint8_t> indices;
    int transparentIndex = -1;
    // The second test matters when the colours alone fill the limit: with 256 allowed, 255 colours
    // and transparency fit, but 256 colours and transparency go to the quantiser.
    if (GifExactColors(keys.data(), count, options.colors, palette, transparent) &&
        int(palette.size()) + (transparent ? 1 : 0) <= options.colors) {
        if (transparent) {
            transparentIndex = int(palette.size());
            palette.push_back(TGifColor{255, 255, 255});
        }
        const KeyIndex index(palette);
        indices = exactIndices(keys.data(), count, index, uint8_t(std::max(transparentIndex, 0)));
    } else {
        // Looked up over all pixels before the palette is chosen, because a single transparent
        // pixel already costs one of the allowed entries.
        transparent = std::find(keys.begin(), keys.end(), kGifTransparentKey) != keys.end();
        TGifHistogram histogram;
        histogram.Add(keys.data(), count, sampleStep(count));
        palette = GifChoosePalette(histogram, options.colors - (transparent ? 1 : 0));
        if (transparent) transparentIndex = int(palette.size());
        // Mapping runs before the transparent entry is appended, so no visible pixel can be
        // matched to it. transparentIndex already names the place that entry will take.
        indices = GifMapPixels(keys.data(), width, height, palette, options.dither, transparentIndex);
        if (transparent) palette.push_back(TGifColor{255, 255, 255});
    }
    if (palette.empty()) palette.push_back(TGifColor{});

    std::vector<uint8_t> out;
    out.reserve(count / 2 + 1024);
    header(out, width, height, &palette);
    if (transparentIndex >= 0) graphicControl(out, 0, 0, transparentIndex);
    image(out, 0, 0, width, height, indices, palette.size(), nullptr, options.interlace);
    out.push_back(0x3B);
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeGIF(const TBitmap& picture, const TGifWriteOptions& options) {
    return CatchOutOfMemory([&] { return encodeStill(picture, options); });
}

// ---- Animation ------------------------------------------------------------------------

namespace {

enum class PaletteMode { GlobalExact, LocalExact, Quantised };

struct FrameRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The rectangle of pixels that differ between two frames; 1 × 1 at the
// origin when none does.
FrameRect changedRect(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, int height) {
    // Starts as an inverted rectangle, so the first differing row sets all four sides, and right
    // stays -1 when no row differs.
    int left = width, right = -1, top = height, bottom = -1;
    const size_t w = size_t(width);
    for (int y = 0; y < height; ++y) {
        const uint32_t* ra = a.data() + size_t(y) * w;
        const uint32_t* rb = b.data() + size_t(y) * w;
        // Skipping equal rows is also what ends the two scans below: they have no bounds check and
        // rely on the row holding at least one difference.
        if (std::memcmp(ra, rb, w * sizeof(uint32_t)) == 0) continue;
        int x0 = 0;
        while (ra[x0] == rb[x0]) ++x0;
        int x1 = width - 1;
        while (ra[x1] == rb[x1]) --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = y;
    }
    // An image cannot be empty, and the frame is still needed to carry its delay.
    if (right < 0) return {0, 0, 1, 1};
    // The bounds are inclusive: columns 3 to 7 give a width of 5.
    return {left, top, right - left + 1, bottom - top + 1};
}

// Copies the rectangle into a vector whose rows are r.width long, without gaps. The rectangle must
// lie inside the full frame. In a frame 10 wide, left 2 and top 3 start the copy at element 32.
template <class T>
std::vector<T> crop(const std::vector<T>& full, int width, const FrameRect& r) {
    std::vector<T> out(size_t(r.width) * size_t(r.height));
    for (int y = 0; y < r.height; ++y)
        std::copy_n(full.begin() + long(size_t(r.top + y) * size_t(width) + size_t(r.left)), r.width,
                    out.begin() + long(size_t(y) * size_t(r.width)));
    return out;
}

// The encoded image of one frame (descriptor, table, data), the smaller of
// its two forms when the unchanged pixels may be transparent.
struct FrameChoice {
    std::vector<uint8_t> bytes;
    // Stays -1 for the opaque form. The graphic control comes before the image in the file but
    // depends on which form was kept, so the bytes wait here until it is written.
    int transparentIndex = -1;
};

// Compresses both forms and compares the real sizes, as LZW gains are hard to foresee. On a tie
// the opaque form stays. Without seeThrough or a transparent index only the opaque form is made.
FrameChoice encodeFrame(const FrameRect& r, const std::vector<uint8_t>& opaque, const std::vector<uint8_t>* seeThrough,
                        int transparentIndex, const std::vector<TGifColor>& table, bool local, bool interlace) {
    FrameChoice choice;
    image(choice.bytes, r.left, r.top, r.width, r.height, opaque, table.size(), local ? &table : nullptr, interlace);
    if (seeThrough && transparentIndex >= 0) {
        std::vector<uint8_t> other;
        image(other, r.left, r.top, r.width, r.height, *seeThrough, table.size(), local ? &table : nullptr, interlace);
        // The transparent form also needs a graphic control flag, not more bytes.
        if (other.size() < choice.bytes.size()) {
            choice.bytes = std::move(other);
            choice.transparentIndex = transparentIndex;
        }
    }
    return choice;
}

}  // namespace

namespace {

// Changed pixels of at least this many make a frame worth a table of its own.
constexpr size_t kOwnTableMinimum = 4096;

// Mean squared distance (all three channels) from colours to their nearest
// entry, over every 7th of them.
template <class Keep>
double sampledDistance(const std::vector<uint32_t>& keys, TGifNearest& search, Keep keep) {
    double sum = 0;
    size_t n = 0;
    const std::vector<TGifColor>& palette = search.Palette();
    for (size_t k = 0; k < keys.size(); k += 7) {
        if (!keep(k)) continue;
        const TGifColor c = GifColorOf(keys[k]);
        const TGifColor& p = palette[size_t(search.Find(c.r, c.g, c.b))];
        const int dr = c.r - p.r, dg = c.g - p.g, db = c.b - p.b;
        sum += double(dr * dr + dg * dg + db * db);
        ++n;
    }
    // Gives 0 when no sampled pixel was kept, which callers read as a perfect match.
    return n ? sum / double(n) : 0;
}

// Unchanged pixels are left out because they keep what earlier frames drew, whichever table this
// frame uses.
double changedError(const std::vector<uint32_t>& part, const std::vector<uint8_t>& same, TGifNearest& search) {
    return sampledDistance(part, search, [&](size_t k) { return !same[k] && part[k] != kGifTransparentKey; });
}

// The histogram's mean squared distance to the table (bin means).
double allKeysError(const TGifHistogram& histogram, TGifNearest& search) {
    // Each bin counts by its weight, and its mean is rounded since the search takes whole channel
    // values. The result is in the same unit as sampledDistance, so the two can be compared.
    double sum = 0, weight = 0;
    const std::vector<TGifColor>& palette = search.Palette();
    for (const TGifHistogram::Bin& b : histogram.Bins()) {
        const int r = int(std::lround(b.r)), g = int(std::lround(b.g)), bl = int(std::lround(b.b));
        const TGifColor& p = palette[size_t(search.Find(r, g, bl))];
        sum += b.weight * double((r - p.r) * (r - p.r) + (g - p.g) * (g - p.g) + (bl - p.b) * (bl - p.b));
        weight += b.weight;
    }
    return weight > 0 ? sum / weight : 0;
}

std::vector<uint8_t> encodeAnimation(const TAnimation& animation, const TGifWriteOptions& options) {
    CheckGifWriteOptions(options);
    if (animation.frames.empty()) throw EInvalidGraphicOperation(kMsgGifEmpty);
    const int width = animation.width, height = animation.height;
    checkSize(width, height);
    const size_t w = size_t(width), count = w * size_t(height);
    // Converts a frame on demand and is called again in the second pass, so the keys of all frames
    // are never held together. A missing picture is reported as 0 × 0, and frames are numbered
    // from 1 in the message.
    auto keysOf = [&](size_t i) {
        const TBitmap* picture = animation.frames[i].picture.get();
        if (picture == nullptr || picture->Width() != width || picture->Height() != height)
            throw EInvalidGraphicOperation(FormatMessage(
                kMsgGifFrameSize, {std::to_string(i + 1), std::to_string(picture ? picture->Width() : 0),
                                   std::to_string(picture ? picture->Height() : 0), std::to_string(width),
                                   std::to_string(height)}));
        std::vector<uint32_t> keys = GifKeysOf(*picture);
        // Frames show every pixel: what a frame leaves transparent is white.
        std::replace(keys.begin(), keys.end(), kGifTransparentKey, 0x00FFFFFFu);
        return keys;
    };

    // First pass: how many colours the frames have, alone and together, and
    // the histogram in case they must be quantised.
    std::vector<TGifColor> all, firstColors;
    bool everyFrameFits = true, allFit = true;
    const size_t frames = animation.frames.size();
    // Counted over the pixels of all frames, so the one shared histogram stays near the sample
    // limit however long the animation is.
    const size_t step = sampleStep(count * frames);
    TGifHistogram histogram;
    for (size_t i = 0; i < frames; ++i) {
        const std::vector<uint32_t> keys = keysOf(i);
        std::vector<TGifColor> own;
        bool unused = false;
        const bool fits = GifExactColors(keys.data(), count, options.colors, own, unused);
        everyFrameFits &= fits;
        if (i == 0) firstColors = own;
        if (allFit && fits) {
            for (const TGifColor& c : own)
                if (std::find(all.begin(), all.end(), c) == all.end()) {
                    // The table is full and this colour is not in it: with 256 allowed, the 257th
                    // distinct colour rules out a single exact table.
                    if (int(all.size()) == options.colors) {
                        allFit = false;
                        break;
                    }
                    all.push_back(c);
                }
        }
        allFit &= fits;
        // Filled for each frame even if it ends up unused, because the mode is known only after
        // the last frame.
        histogram.Add(keys.data(), count, step);
    }

    PaletteMode mode = allFit ? PaletteMode::GlobalExact
                              : (everyFrameFits ? PaletteMode::LocalExact : PaletteMode::Quantised);
    std::vector<TGifColor> global;
    int globalTransparent = -1;
    switch (mode) {
        case PaletteMode::GlobalExact: global = all; break;
        // The first frame is always written with the global table, so here that table holds
        // exactly its colours.
        case PaletteMode::LocalExact: global = firstColors; break;
        // One entry fewer than allowed, which leaves room for the transparent one added below.
        case PaletteMode::Quantised: global = GifChoosePalette(histogram, options.colors - 1); break;
    }
    // When the colours use up the whole limit, globalTransparent stays -1 and frames drawn with
    // this table have only their opaque form.
    if (int(global.size()) < options.colors) {
        globalTransparent = int(global.size());
        global.push_back(TGifColor{255, 255, 255});
    }
    const KeyIndex globalIndex(global);
    // The quantised frames' search, without the transparent entry.
    std::unique_ptr<TGifNearest> nearest;
    if (mode == PaletteMode::Quantised)
        nearest = std::make_unique<TGifNearest>(std::vector<TGifColor>(
            global.begin(), global.begin() + (globalTransparent >= 0 ? globalTransparent : long(global.size()))));

    std::vector<uint8_t> out;
    header(out, width, height, &global);
    // A negative count is clamped to 0 and therefore loops forever.
    if (animation.loopCount != 1) loopExtension(out, std::clamp(animation.loopCount, 0, 65535));

    // The source colours of the frame before, not the ones displayed. Comparing sources keeps
    // quantisation and dithering from making still areas look changed.
    std::vector<uint32_t> previous;
    // Quantised: the colour each pixel shows now (frames with a table of
    // their own show colours the global table may not hold).
    std::vector<uint32_t> shown;
    // The error a frame's changed pixels may have against the global table
    // before a table of its own is tried: half as much again as the whole
    // animation's.
    const double typicalError = nearest ? allKeysError(histogram, *nearest) : 0;
    for (size_t i = 0; i < frames; ++i) {
        std::vector<uint32_t> keys = keysOf(i);
        const int delay = delayOf(animation.frames[i].delayMs);
        if (i == 0) {
            std::vector<uint8_t> indices =
                mode == PaletteMode::Quantised
                    ? GifMapPixels(keys.data(), width, height, *nearest, options.dither, -1)
                    : exactIndices(keys.data(), count, globalIndex, 0);
            graphicControl(out, 1, delay, -1);
            image(out, 0, 0, width, height, indices, global.size(), nullptr, options.interlace);
            if (mode == PaletteMode::Quantised) {
                shown.resize(count);
                for (size_t k = 0; k < count; ++k) shown[k] = GifKeyOf(global[indices[k]]);
            }
            previous = std::move(keys);
            continue;
        }
        const FrameRect r = changedRect(previous, keys, width, height);
        const std::vector<uint32_t> part = crop(keys, width, r);
        const std::vector<uint32_t> before = crop(previous, width, r);
        const size_t n = part.size();
        std::vector<uint8_t> same(n);
        // Serves below both as the test for a changed pixel and as the mask of pixels to leave out
        // when mapping.
        for (size_t k = 0; k < n; ++k) same[k] = part[k] == before[k];

        const std::vector<TGifColor>* table = &global;
        std::vector<TGifColor> localTable;
        int transparentIndex = globalTransparent;
        std::vector<uint8_t> opaque, seeThrough;
        if (mode == PaletteMode::Quantised) {
            // A frame whose new pixels the global table serves badly (a
            // change of scene) gets a table of its own when that is much
            // closer and the frame large enough to pay for it.
            std::unique_ptr<TGifNearest> own;
            size_t changed = 0;
            for (uint8_t u : same) changed += !u;
            if (changed >= kOwnTableMinimum) {
                const double frameError = changedError(part, same, *nearest);
                // The added 4 keeps tiny errors from triggering this when the typical error is
                // near 0. With a typical error of 20 the limit is 34; a frame at 50 passes it, and
                // its own table must then come in under 30.
                if (frameError > 1.5 * typicalError + 4) {
                    TGifHistogram h;
                    std::vector<uint8_t> changedMask(n);
                    for (size_t k = 0; k < n; ++k) changedMask[k] = !same[k];
                    h.AddMasked(part.data(), changedMask.data(), n);
                    std::vector<TGifColor> candidate = GifChoosePalette(h, options.colors - 1);
                    auto search = std::make_unique<TGifNearest>(candidate);
                    if (changedError(part, same, *search) < 0.6 * frameError) {
                        localTable = std::move(candidate);
                        own = std::move(search);
                    }
                }
            }
            TGifNearest& search = own ? *own : *nearest;
            if (own) {
                // Appended only after the search was built, so changed pixels cannot be mapped to
                // the transparent entry.
                transparentIndex = int(localTable.size());
                localTable.push_back(TGifColor{255, 255, 255});
                table = &localTable;
            }
            seeThrough = GifMapPixels(part.data(), r.width, r.height, search, options.dither,
                                      std::max(transparentIndex, 0), same.data());
            // The opaque form needs every unchanged pixel's colour in the table.
            bool opaqueFits = !own;
            // Changed pixels are the same in both forms; the loop below replaces only the
            // unchanged ones.
            opaque = seeThrough;
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < r.width; ++x) {
                    const size_t k = size_t(y) * size_t(r.width) + size_t(x);
                    uint32_t& at = shown[size_t(r.top + y) * w + size_t(r.left + x)];
                    if (!same[k]) {
                        // Must be done for each changed pixel even after opaqueFits has turned
                        // false, because later frames depend on shown being up to date.
                        at = GifKeyOf((*table)[seeThrough[k]]);
                    } else if (opaqueFits) {
                        // Looks up the displayed colour, not the source colour: the opaque form
                        // must redraw exactly what is on the screen, or still areas would flicker.
                        const int index = globalIndex.find(at);
                        if (index < 0)
                            opaqueFits = false;
                        else
                            opaque[k] = uint8_t(index);
                    }
                }
            // Empty marks the opaque form as impossible. A real one has at least one pixel, so the
            // two cannot be confused.
            if (!opaqueFits) opaque.clear();
        } else {
            bool inGlobal = true;
            if (mode == PaletteMode::LocalExact)
                for (size_t k = 0; k < n && inGlobal; ++k) inGlobal = globalIndex.find(part[k]) >= 0;
            if (!inGlobal) {
                bool unused = false;
                // Cannot run out of entries: in this mode each whole frame fits the limit, and the
                // part is a piece of one.
                GifExactColors(part.data(), n, options.colors, localTable, unused);
                // The index held so far belongs to the global table and means nothing in the local
                // one.
                transparentIndex = -1;
                if (int(localTable.size()) < options.colors) {
                    transparentIndex = int(localTable.size());
                    localTable.push_back(TGifColor{255, 255, 255});
                }
                table = &localTable;
            }
            const KeyIndex index(*table);
            opaque = exactIndices(part.data(), n, index, 0);
            seeThrough = opaque;
            if (transparentIndex >= 0)
                for (size_t k = 0; k < n; ++k)
                    if (same[k]) seeThrough[k] = uint8_t(transparentIndex);
        }
        FrameChoice choice;
        // Only the transparent form can be drawn here, so there is nothing to compare and its
        // index is taken as it is.
        if (opaque.empty()) {
            image(choice.bytes, r.left, r.top, r.width, r.height, seeThrough, table->size(),
                  table != &global ? table : nullptr, options.interlace);
            choice.transparentIndex = transparentIndex;
        } else {
            choice = encodeFrame(r, opaque, transparentIndex >= 0 ? &seeThrough : nullptr, transparentIndex, *table,
                                 table != &global, options.interlace);
        }
        graphicControl(out, 1, delay, choice.transparentIndex);
        out.insert(out.end(), choice.bytes.begin(), choice.bytes.end());
        // Only now, as the rectangle and the same mask were computed from the old value.
        previous = std::move(keys);
    }
    out.push_back(0x3B);
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeAnimatedGIF(const TAnimation& animation, const TGifWriteOptions& options) {
    return CatchOutOfMemory([&] { return encodeAnimation(animation, options); });
}

}  // namespace lumivance
