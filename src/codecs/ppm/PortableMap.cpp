// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ppm/PortableMap.h"

#include <vector>

#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

// Turns P1 to P6 picture files held in memory into 24-bit bottom-up pixel rows. LoadFromStream
// reads the rest of the stream into a buffer and passes it to DecodePortableMap, which parses the
// header through a Reader, checks it and then converts samples row by row. The Reader's position
// is the shared state: header fields and samples must be taken in file order. The target bitmap is
// touched only by the final SetImage, so a file refused earlier leaves it as it was.
LUMIVANCE_DEFINE_GRAPHIC_CLASS(TPPMGraphic, TBitmap)

namespace {

// Cursor over the file bytes, which it views and does not own, so the buffer must outlive it.
// byteAt takes an absolute index without checking it; callers compare with left() or the file size
// first.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}

    bool atEnd() const { return pos_ >= data_.size(); }
    size_t pos() const { return pos_; }
    size_t left() const { return data_.size() - pos_; }
    uint8_t byteAt(size_t i) const { return data_[i]; }

    // Skips whitespace and '#' comments (to the end of their line).
    void skipSpace() {
        while (pos_ < data_.size()) {
            uint8_t c = data_[pos_];
            if (c == '#') {
                while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos_;
            } else {
                return;
            }
        }
    }

    // A decimal number of at most 10 digits; false when there is none.
    bool number(int64_t& value) {
        skipSpace();
        size_t start = pos_;
        value = 0;
        // Ten digits stay below 10^10, which fits int64_t, so value cannot overflow and range
        // checks are left to the caller.
        while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9' && pos_ - start < 10) {
            value = value * 10 + (data_[pos_] - '0');
            ++pos_;
        }
        return pos_ > start;
    }

    // One ASCII bit of a P1 file: '0' or '1', whitespace allowed between.
    bool bit(int& value) {
        skipSpace();
        if (pos_ >= data_.size() || (data_[pos_] != '0' && data_[pos_] != '1')) return false;
        // Takes one character per bit, so the run 0110 gives four samples without separators,
        // where number() would read it as one value.
        value = data_[pos_++] - '0';
        return true;
    }

    // Comparing with left() first keeps pos_ + n from wrapping or passing the end; the position
    // stops at the data size.
    void skip(size_t n) { pos_ = n > left() ? data_.size() : pos_ + n; }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

[[noreturn]] void invalid() { throw EInvalidGraphic(kMsgInvalidPortableMap); }

}  // namespace

void DecodePortableMap(std::span<const uint8_t> file, TBitmap& bitmap) {
    if (file.size() < 3 || file[0] != 'P' || file[1] < '1' || file[1] > '6') invalid();
    const int kind = file[1] - '0';
    Reader in(file);
    in.skip(2);
    int64_t width = 0, height = 0, maxval = 1;
    if (!in.number(width) || !in.number(height)) invalid();
    const bool bitmapKind = kind == 1 || kind == 4;
    // P1 and P4 carry no maximum value; maxval stays 1, so a P1 sample of 0 or 1 scales to 0 or
    // 255.
    if (!bitmapKind && !in.number(maxval)) invalid();
    if (width <= 0 || height <= 0 || maxval <= 0 || maxval > 65535) invalid();
    CheckPictureSize(width, height);
    const bool binary = kind >= 4;
    if (binary) {
        // Exactly one whitespace byte separates the header from the samples.
        if (in.atEnd()) invalid();
        in.skip(1);
    }

    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const size_t stride = BytesPerScanline(w, 24);
    std::vector<uint8_t> bits(stride * static_cast<size_t>(h), 0xFF);  // white where data stops
    const int channels = (kind == 3 || kind == 6) ? 3 : 1;
    const int sampleBytes = maxval > 255 ? 2 : 1;
    auto scale = [maxval](int64_t v) -> uint8_t {
        // Adding maxval / 2 rounds to nearest: with maxval 15, 7 gives (1785 + 7) / 15 = 119.
        // Clamping first keeps the result within 255.
        if (v > maxval) v = maxval;
        return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
    };

    bool done = false;
    for (int y = 0; y < h && !done; ++y) {
        uint8_t* row = bits.data() + static_cast<size_t>(h - 1 - y) * stride;  // bottom-up storage
        if (kind == 4) {
            const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
            if (in.left() < rowBytes) done = true;  // this row is the last, and partial
            for (int x = 0; x < w; ++x) {
                // Rows start on a byte boundary, leftmost pixel in the top bit: x = 10 reads bit 5
                // of the row's second byte.
                size_t at = in.pos() + static_cast<size_t>(x / 8);
                if (at >= file.size()) break;
                bool black = (in.byteAt(at) >> (7 - (x & 7))) & 1;
                std::fill_n(row + 3 * x, 3, black ? 0 : 255);
            }
            in.skip(rowBytes);
            continue;
        }
        for (int x = 0; x < w && !done; ++x) {
            uint8_t px[3];
            for (int c = 0; c < channels; ++c) {
                int64_t v = 0;
                if (kind == 1) {
                    int b = 0;
                    if (!in.bit(b)) { done = true; break; }
                    v = b ? 0 : 1;  // 1 is black
                } else if (!binary) {
                    if (!in.number(v)) { done = true; break; }
                } else {
                    if (in.left() < static_cast<size_t>(sampleBytes)) { done = true; break; }
                    size_t at = in.pos();
                    v = sampleBytes == 2 ? (int64_t(in.byteAt(at)) << 8) | in.byteAt(at + 1) : in.byteAt(at);
                    in.skip(static_cast<size_t>(sampleBytes));
                }
                px[c] = scale(v);
            }
            // A pixel whose channels were not all read is dropped and keeps its white fill.
            if (done) break;
            if (channels == 1) px[1] = px[2] = px[0];
            row[3 * x] = px[2];  // blue
            row[3 * x + 1] = px[1];
            row[3 * x + 2] = px[0];  // red
        }
    }
    bitmap.SetImage(pf24bit, w, h, std::move(bits));
}

void TPPMGraphic::LoadFromStream(TStream& stream) {
    int64_t size = stream.Remaining();
    // The buffer is the file's own size; beyond 1 GiB a file is refused
    // rather than read into memory.
    if (size > (int64_t{1} << 30)) throw EInvalidGraphic(kMsgInvalidPortableMap);
    std::vector<uint8_t> file(static_cast<size_t>(size));
    stream.ReadBuffer(file.data(), file.size());
    DecodePortableMap(file, *this);
}

}  // namespace lumivance
