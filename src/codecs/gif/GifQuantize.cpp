// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/gif/GifQuantize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <queue>

namespace lumivance {

// ---- Exact colours ------------------------------------------------------------

bool GifExactColors(const uint32_t* keys, size_t count, int maxColors, std::vector<TGifColor>& table,
                    bool& hasTransparent) {
    // Both results are reset first, so whatever the caller left in them never mixes with the new
    // colours. The table then fills in order of first appearance.
    table.clear();
    hasTransparent = false;
    // Open addressing over 1024 slots: at most 257 keys ever go in.
    constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    constexpr size_t kSlots = 1024;
    uint32_t slots[kSlots];
    std::fill(std::begin(slots), std::end(slots), kEmpty);
    uint32_t last = kEmpty;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t key = keys[i];
        // Runs of one key are common in images, so a repeat of the previous pixel skips the hash
        // lookup.
        if (key == last) continue;
        last = key;
        if (key == kGifTransparentKey) {
            hasTransparent = true;
            continue;
        }
        // The multiplication wraps at 32 bits and the shift keeps the top 10 bits, which gives a
        // slot from 0 to 1023. Collisions step to the following slot, wrapping at the end.
        size_t slot = (key * 2654435761u) >> 22;
        while (slots[slot] != kEmpty && slots[slot] != key) slot = (slot + 1) & (kSlots - 1);
        if (slots[slot] == key) continue;
        // Checked before the insertion, so exactly maxColors colours still succeed and one more
        // distinct colour fails. On failure the table holds the first maxColors colours, and
        // hasTransparent reflects only the pixels read so far.
        if (int(table.size()) == maxColors) return false;
        slots[slot] = key;
        table.push_back(GifColorOf(key));
    }
    return true;
}

// ---- Histogram ------------------------------------------------------------------

namespace {

constexpr int kHistogramBits = 6;
constexpr int kHistogramShift = 8 - kHistogramBits;

// Keeps the top 6 bits of each channel, red highest. Key 0x00FF8040 has levels 255, 128 and 64,
// which become 63, 32 and 16, so the cell is 63 * 4096 + 32 * 64 + 16 = 260112.
inline size_t cellOf(uint32_t key) {
    return ((key >> (16 + kHistogramShift)) & 63) << 12 | ((key >> (8 + kHistogramShift)) & 63) << 6 |
           ((key >> kHistogramShift) & 63);
}

}  // namespace

// Three channels of 6 bits need 2^18 = 262144 cells, one for each value cellOf can return.
TGifHistogram::TGifHistogram() : cells_(size_t(1) << (3 * kHistogramBits)) {}

void TGifHistogram::Add(const uint32_t* keys, size_t count, size_t step) {
    // A step of zero would never advance the loop, so it is treated as reading every pixel.
    if (step == 0) step = 1;
    for (size_t i = 0; i < count; i += step) {
        const uint32_t key = keys[i];
        if (key == kGifTransparentKey) continue;
        Cell& c = cells_[cellOf(key)];
        ++c.count;
        // The full 8-bit levels are summed, not the 6-bit cell coordinates, so Bins can later give
        // the true mean colour of the pixels in a cell.
        c.r += (key >> 16) & 255;
        c.g += (key >> 8) & 255;
        c.b += key & 255;
        ++total_;
    }
}

void TGifHistogram::AddMasked(const uint32_t* keys, const uint8_t* mask, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t key = keys[i];
        // A nonzero mask byte means the pixel is counted.
        if (!mask[i] || key == kGifTransparentKey) continue;
        Cell& c = cells_[cellOf(key)];
        ++c.count;
        c.r += (key >> 16) & 255;
        c.g += (key >> 8) & 255;
        c.b += key & 255;
        ++total_;
    }
}

std::vector<TGifHistogram::Bin> TGifHistogram::Bins() const {
    std::vector<Bin> bins;
    // Empty cells are left out, which avoids dividing by zero and guarantees that each bin has a
    // weight of at least one.
    for (const Cell& c : cells_)
        if (c.count) {
            const double w = c.count;
            bins.push_back({double(c.r) / w, double(c.g) / w, double(c.b) / w, w});
        }
    return bins;
}

// ---- Palette choice -------------------------------------------------------------

namespace {

using Bin = TGifHistogram::Bin;

// Running weighted totals of a set of bins. Keeping the sum of squares beside the plain sums lets
// the squared error be computed without visiting the bins again.
struct Sums {
    double w = 0, r = 0, g = 0, b = 0, sq = 0;
    void add(const Bin& x) {
        w += x.weight;
        r += x.weight * x.r;
        g += x.weight * x.g;
        b += x.weight * x.b;
        sq += x.weight * (x.r * x.r + x.g * x.g + x.b * x.b);
    }
    // Gives the totals of what remains of a set once a part is removed, so cutBox gets the right
    // half from the whole and the left half.
    Sums minus(const Sums& o) const { return {w - o.w, r - o.r, g - o.g, b - o.b, sq - o.sq}; }
    // Squared distance of the bins from their own weighted mean. Two bins of weight 1 with reds 0
    // and 10 and no green or blue give sq 100, r 10 and w 2, so 100 - 100 / 2 = 50. The clamp
    // absorbs small negative results from rounding.
    double error() const { return w > 0 ? std::max(0.0, sq - (r * r + g * g + b * b) / w) : 0; }
};

// A half-open range of the shared bins vector with its totals. Ordering by error makes the
// priority queue hand out the box with the largest error first.
struct Box {
    size_t begin, end;
    Sums sums;
    double error;
    bool operator<(const Box& o) const { return error < o.error; }
};

Sums sumsOf(const std::vector<Bin>& bins, size_t begin, size_t end) {
    Sums s;
    for (size_t i = begin; i < end; ++i) s.add(bins[i]);
    return s;
}

// Cuts box along its channel of largest spread at the place where the two
// halves' squared error is least; false when it cannot be cut.
bool cutBox(std::vector<Bin>& bins, const Box& box, Box& low, Box& high) {
    if (box.end - box.begin < 2) return false;
    double var[3];
    const double w = box.sums.w;
    const double mean[3] = {box.sums.r / w, box.sums.g / w, box.sums.b / w};
    std::fill(std::begin(var), std::end(var), 0.0);
    for (size_t i = box.begin; i < box.end; ++i) {
        const Bin& x = bins[i];
        var[0] += x.weight * (x.r - mean[0]) * (x.r - mean[0]);
        var[1] += x.weight * (x.g - mean[1]) * (x.g - mean[1]);
        var[2] += x.weight * (x.b - mean[2]) * (x.b - mean[2]);
    }
    // The weighted squared deviation picks the channel, so heavily used colours count for more
    // than rare ones. Ties go to red, then green.
    const int axis = var[0] >= var[1] && var[0] >= var[2] ? 0 : (var[1] >= var[2] ? 1 : 2);
    auto channel = [axis](const Bin& x) { return axis == 0 ? x.r : (axis == 1 ? x.g : x.b); };
    // Only this box's own range is reordered, so the index ranges of the other boxes still hold
    // the same bins.
    std::sort(bins.begin() + long(box.begin), bins.begin() + long(box.end),
              [&](const Bin& a, const Bin& b) { return channel(a) < channel(b); });
    Sums left;
    double best = std::numeric_limits<double>::infinity();
    size_t cut = 0;
    Sums bestLeft;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
        left.add(bins[i]);
        // Bins with equal values on the axis stay on the same side, so a cut can only fall between
        // two different values.
        if (channel(bins[i]) == channel(bins[i + 1])) continue;
        // With reds 0, 10 and 100 of weight 1 and equal other channels, cutting after 0 leaves an
        // error of 4050 and cutting after 10 leaves 50, so the second cut wins.
        const double e = left.error() + box.sums.minus(left).error();
        if (e < best) {
            best = e;
            cut = i + 1;
            bestLeft = left;
        }
    }
    // A real cut is at least box.begin + 1, so zero can only mean that no two neighbours differed
    // along the axis.
    if (cut == 0) return false;
    low = {box.begin, cut, bestLeft, bestLeft.error()};
    const Sums rest = box.sums.minus(bestLeft);
    high = {cut, box.end, rest, rest.error()};
    return true;
}

struct Centre {
    double r, g, b;
};

// Palette entries sorted by red, searched outward from the bin's red until
// the red distance alone exceeds the best distance found.
class SortedSearch {
public:
    explicit SortedSearch(const std::vector<Centre>& centres) : order_(centres.size()) {
        for (size_t i = 0; i < centres.size(); ++i) order_[i] = int(i);
        // Sorts indices rather than the centres themselves, so that find can translate a sorted
        // position back to the caller's numbering.
        std::sort(order_.begin(), order_.end(), [&](int a, int b) { return centres[a].r < centres[b].r; });
        for (int i : order_) sorted_.push_back(centres[i]);
    }
    int find(double r, double g, double b) const {
        const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), r,
                                         [](const Centre& c, double v) { return c.r < v; });
        // First entry whose red is not below r. The walk goes up from here with hi and down from
        // start - 1 with lo.
        const long start = long(it - sorted_.begin());
        double best = std::numeric_limits<double>::infinity();
        long bestAt = 0;
        auto test = [&](long i) {
            const Centre& c = sorted_[size_t(i)];
            const double d = (c.r - r) * (c.r - r) + (c.g - g) * (c.g - g) + (c.b - b) * (c.b - b);
            if (d < best) {
                best = d;
                bestAt = i;
            }
        };
        const long n = long(sorted_.size());
        for (long lo = start - 1, hi = start; lo >= 0 || hi < n;) {
            bool any = false;
            if (hi < n) {
                const double dr = sorted_[size_t(hi)].r - r;
                // Red distance only grows further out and is never more than the full distance, so
                // once its square reaches the best found, this side is finished. For reds 10, 50
                // and 200 and a query differing only in red at 60, entry 50 scores 100, and entry
                // 10 is skipped because 2500 is not below that.
                if (dr * dr < best) {
                    test(hi);
                    ++hi;
                    any = true;
                } else {
                    hi = n;
                }
            }
            if (lo >= 0) {
                const double dr = r - sorted_[size_t(lo)].r;
                if (dr * dr < best) {
                    test(lo);
                    --lo;
                    any = true;
                } else {
                    lo = -1;
                }
            }
            if (!any) break;
        }
        // There must be at least one centre, since bestAt stays 0 when nothing was tested.
        return order_[size_t(bestAt)];
    }

private:
    std::vector<int> order_;
    std::vector<Centre> sorted_;
};

uint8_t toByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::vector<TGifColor> GifChoosePalette(const TGifHistogram& histogram, int colors) {
    colors = std::clamp(colors, 1, 256);
    std::vector<Bin> bins = histogram.Bins();
    // With no visible pixels a single default colour is returned, so callers always receive at
    // least one entry.
    if (bins.empty()) return {TGifColor{}};

    std::priority_queue<Box> queue;
    std::vector<Box> done;
    const Sums all = sumsOf(bins, 0, bins.size());
    queue.push({0, bins.size(), all, all.error()});
    // Finished boxes count towards the limit as well, because each one also becomes a palette
    // entry.
    while (!queue.empty() && int(queue.size() + done.size()) < colors) {
        const Box box = queue.top();
        queue.pop();
        Box low{}, high{};
        // A box without error or without a usable cut is set aside, so the loop goes on with the
        // others and ends when the queue runs dry, even if fewer than colors boxes exist.
        if (box.error <= 0 || !cutBox(bins, box, low, high)) {
            done.push_back(box);
            continue;
        }
        queue.push(low);
        queue.push(high);
    }
    while (!queue.empty()) {
        done.push_back(queue.top());
        queue.pop();
    }
    std::vector<Centre> centres;
    for (const Box& b : done) centres.push_back({b.sums.r / b.sums.w, b.sums.g / b.sums.w, b.sums.b / b.sums.w});

    // Weighted k-means (Lloyd) passes over the bins, from the cut's means.
    constexpr int kPasses = 6;
    for (int pass = 0; pass < kPasses && centres.size() > 1; ++pass) {
        const SortedSearch search(centres);
        std::vector<Sums> acc(centres.size());
        for (const Bin& x : bins) acc[size_t(search.find(x.r, x.g, x.b))].add(x);
        double moved = 0;
        for (size_t i = 0; i < centres.size(); ++i) {
            // A centre that attracted no bins keeps its place, since it has no mean to move to.
            if (acc[i].w <= 0) continue;
            const Centre c{acc[i].r / acc[i].w, acc[i].g / acc[i].w, acc[i].b / acc[i].w};
            moved = std::max(moved, std::abs(c.r - centres[i].r) + std::abs(c.g - centres[i].g) +
                                        std::abs(c.b - centres[i].b));
            centres[i] = c;
        }
        // The passes stop early once no centre moved by a quarter of a level, summed over its
        // three channels. The last move has already been applied.
        if (moved < 0.25) break;
    }
    std::vector<TGifColor> palette;
    for (const Centre& c : centres) {
        const TGifColor colour{toByte(c.r), toByte(c.g), toByte(c.b)};
        // Different centres can round to the same colour, such as reds 10.2 and 10.4 with equal
        // green and blue, so the palette may come out smaller than asked for.
        if (std::find(palette.begin(), palette.end(), colour) == palette.end()) palette.push_back(colour);
    }
    return palette;
}

// ---- Nearest entry ----------------------------------------------------------------

namespace {

constexpr int kCellBits = 5;
constexpr int kCellSide = 1 << (8 - kCellBits);

}  // namespace

// Colour space is split into 32 * 32 * 32 cells, each 8 levels wide per channel. A start of -1
// marks a cell whose candidates have not been worked out yet.
TGifNearest::TGifNearest(const std::vector<TGifColor>& palette)
    : palette_(palette), cellStart_(size_t(1) << (3 * kCellBits), -1), cellCount_(size_t(1) << (3 * kCellBits)) {}

// Collects the palette entries that Find must compare for colours in this cell. Indices are stored
// in a byte, so the palette must have between 1 and 256 entries.
void TGifNearest::buildCell(int cell) {
    // Undoes the packing in Find. Colour 200, 100, 50 lies in cell 25990, whose lowest corner is
    // 200, 96, 48 and highest 207, 103, 55.
    const int lo[3] = {((cell >> (2 * kCellBits)) & 31) * kCellSide, ((cell >> kCellBits) & 31) * kCellSide,
                       (cell & 31) * kCellSide};
    const int hi[3] = {lo[0] + kCellSide - 1, lo[1] + kCellSide - 1, lo[2] + kCellSide - 1};
    // An entry can be nearest for some colour of the cell only when its
    // least distance to the cell is within the smallest largest distance.
    int bound = std::numeric_limits<int>::max();
    std::vector<int>& least = least_;
    least.resize(palette_.size());
    for (size_t i = 0; i < palette_.size(); ++i) {
        const uint8_t v[3] = {palette_[i].r, palette_[i].g, palette_[i].b};
        int dmin = 0, dmax = 0;
        for (int k = 0; k < 3; ++k) {
            // Distance from the entry to the nearest edge of the cell, or zero inside it, while
            // far measures to the more distant edge. For a range of 96 to 103, a value of 90 gives
            // 6 and 13.
            const int below = v[k] < lo[k] ? lo[k] - v[k] : (v[k] > hi[k] ? v[k] - hi[k] : 0);
            const int far = std::max(std::abs(v[k] - lo[k]), std::abs(v[k] - hi[k]));
            dmin += below * below;
            dmax += far * far;
        }
        least[i] = dmin;
        bound = std::min(bound, dmax);
    }
    std::vector<uint8_t>& chosen = chosen_;
    chosen.clear();
    for (size_t i = 0; i < palette_.size(); ++i)
        if (least[i] <= bound) chosen.push_back(uint8_t(i));
    // Nearest first, so that the search usually settles at once.
    std::stable_sort(chosen.begin(), chosen.end(), [&](uint8_t a, uint8_t b) { return least[a] < least[b]; });
    // Each cell's candidates are appended to one shared list. An offset is kept instead of a
    // pointer because the list may move in memory as it grows.
    cellStart_[size_t(cell)] = int32_t(candidates_.size());
    cellCount_[size_t(cell)] = uint8_t(chosen.size() - 1);  // at least one, at most 256
    for (uint8_t i : chosen) candidates_.push_back({palette_[i].r, palette_[i].g, palette_[i].b, i});
}

// Expects channels from 0 to 255. Cells are built on first use, so a lookup can change the object,
// and one instance must not be used by several threads at once without a lock.
int TGifNearest::Find(int r, int g, int b) {
    const int cell = (r >> (8 - kCellBits)) << (2 * kCellBits) | (g >> (8 - kCellBits)) << kCellBits |
                     (b >> (8 - kCellBits));
    if (cellStart_[size_t(cell)] < 0) buildCell(cell);
    const Candidate* list = candidates_.data() + cellStart_[size_t(cell)];
    const int n = cellCount_[size_t(cell)] + 1;
    int best = 0, bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < n; ++i) {
        const int dr = list[i].r - r, dg = list[i].g - g, db = list[i].b - b;
        // Putting the index below the distance makes one comparison settle both: distance 5 gives
        // 1283 for index 3 and 1289 for index 9. The largest distance, 195075, still fits in an
        // int after the shift.
        const int d = dr * dr + dg * dg + db * db;
        // Lowest index on ties, whatever the order of the list.
        const int key = d << 8 | list[i].index;
        if (key < bestDistance) {
            bestDistance = key;
            best = list[i].index;
        }
    }
    return best;
}

// ---- Mapping ------------------------------------------------------------------------

std::vector<uint8_t> GifMapPixels(const uint32_t* keys, int width, int height, const std::vector<TGifColor>& palette,
                                  TGifDither dither, int transparentIndex, const uint8_t* skip) {
    // The candidate lists built here last for this call alone. A caller mapping several images to
    // one palette can pass its own TGifNearest to the other overload and reuse them.
    TGifNearest nearest(palette);
    return GifMapPixels(keys, width, height, nearest, dither, transparentIndex, skip);
}

std::vector<uint8_t> GifMapPixels(const uint32_t* keys, int width, int height, TGifNearest& nearest,
                                  TGifDither dither, int transparentIndex, const uint8_t* skip) {
    const size_t w = size_t(width), count = w * size_t(height);
    std::vector<uint8_t> out(count);
    if (count == 0) return out;
    const std::vector<TGifColor>& palette = nearest.Palette();
    // Hidden pixels get index 0 when the caller passes a negative transparent index.
    const uint8_t blank = uint8_t(std::max(transparentIndex, 0));
    auto hidden = [&](size_t i) { return keys[i] == kGifTransparentKey || (skip && skip[i]); };

    if (dither == TGifDither::None) {
        // Hidden pixels never reach the comparison below, so starting from the transparent key
        // forces a lookup for the first visible pixel.
        uint32_t lastKey = kGifTransparentKey;
        uint8_t lastIndex = blank;
        for (size_t i = 0; i < count; ++i) {
            if (hidden(i)) {
                out[i] = blank;
                continue;
            }
            if (keys[i] != lastKey) {
                lastKey = keys[i];
                lastIndex = uint8_t(nearest.Find(int(lastKey >> 16) & 255, int(lastKey >> 8) & 255, int(lastKey) & 255));
            }
            out[i] = lastIndex;
        }
        return out;
    }

    // Errors in sixteenths, per channel, for this row and the next; two
    // guard places either side keep the neighbours' writes in bounds.
    std::vector<int> thisRow((w + 2) * 3, 0), nextRow((w + 2) * 3, 0);
    // Incoming error is capped so that one strong edge does not streak.
    constexpr int kMaxError = 48 * 16;
    for (int y = 0; y < height; ++y) {
        // After the swap this buffer holds errors already used by an earlier row, so it must be
        // cleared before new ones are added.
        std::fill(nextRow.begin(), nextRow.end(), 0);
        // Alternate rows run right to left, which keeps the spread error from always drifting the
        // same way.
        const bool forward = (y & 1) == 0;
        const uint32_t* row = keys + size_t(y) * w;
        const uint32_t* above = y > 0 ? row - w : nullptr;
        const uint32_t* under = y + 1 < height ? row + w : nullptr;
        for (size_t n = 0; n < w; ++n) {
            const size_t x = forward ? n : w - 1 - n;
            const size_t i = size_t(y) * w + x;
            // Error that arrived at a hidden pixel is dropped, and none is passed on from it.
            if (hidden(i)) {
                out[i] = blank;
                continue;
            }
            const uint32_t key = row[x];
            const int c[3] = {int(key >> 16) & 255, int(key >> 8) & 255, int(key) & 255};
            // A pixel whose four neighbours share its colour is mapped directly, ignoring incoming
            // error and spreading none, so solid areas stay free of speckle. Neighbours outside
            // the image count as equal.
            const bool flat = (x == 0 || row[x - 1] == key) && (x + 1 == w || row[x + 1] == key) &&
                              (!above || above[x] == key) && (!under || under[x] == key);
            if (flat) {
                out[i] = uint8_t(nearest.Find(c[0], c[1], c[2]));
                continue;
            }
            int v[3];
            // Column x is stored at place x + 1, so the writes to x - 1 and x + 1 stay inside the
            // row at both edges.
            int* e = &thisRow[(x + 1) * 3];
            for (int k = 0; k < 3; ++k) {
                // The cap is 48 levels. An error of 24 sixteenths then adds 2 levels, and one of
                // -24 takes away 1.
                const int err = std::clamp(e[k], -kMaxError, kMaxError);
                // Rounded to the nearest level, halves up, without a branch on the sign.
                v[k] = std::clamp(c[k] + ((err + 8) >> 4), 0, 255);
            }
            const int chosen = nearest.Find(v[0], v[1], v[2]);
            out[i] = uint8_t(chosen);
            const TGifColor& p = palette[size_t(chosen)];
            // Measured from the clamped value, so any part of the error cut off at 0 or 255 is not
            // carried further.
            const int d[3] = {v[0] - p.r, v[1] - p.g, v[2] - p.b};
            const long ahead = forward ? 1 : -1;
            int* here = &thisRow[(x + 1) * 3];
            int* below = &nextRow[(x + 1) * 3];
            for (int k = 0; k < 3; ++k) {
                // Floyd-Steinberg weights of 7, 3, 5 and 1 sixteenths, mirrored on rows that run
                // backwards. They add up to 16, so the whole error is handed on; a difference of
                // 10 gives the next pixel 70 sixteenths, which alone rounds to 4 levels.
                here[ahead * 3 + k] += d[k] * 7;
                below[-ahead * 3 + k] += d[k] * 3;
                below[k] += d[k] * 5;
                below[ahead * 3 + k] += d[k];
            }
        }
        std::swap(thisRow, nextRow);
    }
    return out;
}

}  // namespace lumivance
