// SPDX-License-Identifier: GPL-3.0-or-later
// A plain, slow GIF LZW decoder that follows the classic algorithm step by
// step (one stack push and pop per pixel, a table walk per code). Tests and
// the LZW fuzzer compare the program's decoder with it.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Stream.h"

namespace lumivance::test {

// Decodes GIF image data from the minimum code size byte onwards and returns pixels, warnings, any
// error and the final stream position. Pixels are pulled one at a time: nextPixel pops the stack
// or has expandCode turn the next code into a string, and fetchCode cuts codes from a window
// refilled by sub-block. The table, bit position and end flags live in the object and run does not
// reset them all, so Decode makes a new object for each image.
struct ReferenceLzwResult {
    std::vector<uint8_t> pixels;
    std::vector<std::string> warnings;
    std::string error;     // the message when decoding raised
    int64_t endPosition = 0;  // stream position afterwards (when no error)
};

class ReferenceLzw {
public:
    explicit ReferenceLzw(TStream& s, std::vector<std::string>& warnings) : s_(s), warnings_(warnings) {}

    static ReferenceLzwResult Decode(const std::vector<uint8_t>& data, int width, int height, bool interlaced,
                                     uint8_t fill) {
        ReferenceLzwResult r;
        TReadOnlyMemoryStream s(data);
        // Pixels the data never reaches keep the fill value, also after an error.
        r.pixels.assign(size_t(width) * size_t(height), fill);
        ReferenceLzw d(s, r.warnings);
        try {
            d.run(r.pixels, width, height, interlaced);
            r.endPosition = s.Position();
        } catch (const std::exception& e) {
            r.error = e.what();
        }
        return r;
    }

private:
    // Returns -1 at the end of the stream, which stays distinct from a zero byte, the block
    // terminator.
    int readByte() {
        uint8_t b;
        return s_.Read(&b, 1) == 1 ? b : -1;
    }
    void skipBlocks() {
        for (;;) {
            int n = readByte();
            if (n <= 0) return;
            int64_t left = s_.Remaining();
            // The clamp stops a truncated block at the end of the stream, where the next readByte
            // returns -1 and ends the loop.
            s_.Seek(n < left ? n : left, TSeekOrigin::soCurrent);
        }
    }

    void run(std::vector<uint8_t>& px, int w, int h, bool interlaced) {
        m_ = readByte();
        if (m_ < 0) return;
        // Codes start at m_ + 1 bits and may not exceed 12. For larger values the data blocks are
        // skipped and the picture keeps its fill.
        if (m_ > 11) {
            skipBlocks();
            return;
        }
        // For m_ = 2: clear code 4, end code 5, first free entry 6, 3-bit codes, and growth when
        // entry number 8 comes up.
        clear_ = 1 << m_;
        end_ = clear_ + 1;
        width_ = m_ + 1;
        limit_ = 2 * clear_;
        nextFree_ = clear_ + 2;
        bool failed = false;
        try {
            if (!interlaced) {
                for (size_t i = 0; i < px.size(); ++i) {
                    int v = nextPixel();
                    if (v < 0) break;
                    px[i] = uint8_t(v);
                }
            } else {
                int r = 0, step = 8, pass = 0;
                bool stop = false;
                for (int n = 0; n < h && !stop; ++n) {
                    for (int x = 0; x < w; ++x) {
                        int v = nextPixel();
                        if (v < 0) {
                            stop = true;
                            break;
                        }
                        px[size_t(r) * w + x] = uint8_t(v);
                    }
                    if (stop) break;
                    r += step;
                    // Moves to the next interlace pass, repeatedly when a pass has no row in a low
                    // picture. Height 10 gives rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9; height 3 gives
                    // 0, 2, 1.
                    while (r >= h) {
                        if (pass > 0) step /= 2;
                        ++pass;
                        r = step / 2;
                    }
                }
            }
        } catch (...) {
            failed = true;
            throw;
        }
        // After the last pixel the end code is normally still unread. This extra call consumes it
        // and the blocks up to the terminator, so that endPosition lies behind the image data.
        if (!failed) nextPixel();
    }

    int nextPixel() {
        if (!stack_.empty()) {
            int v = stack_.back();
            stack_.pop_back();
            return v;
        }
        return expandCode();
    }

    void push(int v) {
        // Bounds the walk through a corrupt table: expandCode recognises only an entry that points
        // to itself, and longer loops end here.
        if (stack_.size() == 8192) throw std::runtime_error("Circular decoder table entry");
        stack_.push_back(v);
    }

    int expandCode() {
        int code = fetchCode(width_);
        if (code < 0) return code;
        if (code == clear_) {
            for (int i = 0; i < 4096; ++i) {
                prefix_[i] = 0;
                suffix_[i] = i < clear_ ? i : 0;
            }
            width_ = m_ + 1;
            limit_ = 2 * clear_;
            nextFree_ = clear_ + 2;
            stack_.clear();
            // Repeated clear codes collapse into one. The first code after them is returned
            // directly and adds no table entry, as there is no previous string to extend.
            do code = fetchCode(width_);
            while (code == clear_);
            first_ = code;
            prev_ = code;
            return code;
        }
        if (code == end_) {
            // The terminator may already have been consumed by fetchCode; skipping again would run
            // into the data after the image.
            if (!terminatorRead_) skipBlocks();
            terminatorRead_ = true;
            exhausted_ = true;
            return -2;
        }
        int incoming = code, c = code;
        // A code not yet in the table stands for the previous string plus its own first pixel.
        // With m_ = 2, codes 1, 6 after a clear give pixel 1 and then 1, 1, and entry 6 becomes
        // that pair.
        if (c >= nextFree_) {
            push(first_);
            c = prev_;
        }
        // Following the prefixes yields the string from its last pixel to its first, so the stack
        // returns it in picture order.
        while (c >= clear_) {
            push(suffix_[c]);
            if (prefix_[c] == c) throw std::runtime_error("Circular decoder table entry");
            c = prefix_[c];
        }
        first_ = suffix_[c];
        push(first_);
        if (nextFree_ <= 4095) {
            prefix_[nextFree_] = prev_;
            suffix_[nextFree_] = first_;
            ++nextFree_;
            // The width grows as soon as the next free entry reaches the limit, and stops at 12
            // bits because limit_ is then 4096. A full table is still used for decoding but gains
            // no entries.
            if (nextFree_ >= limit_ && limit_ <= 4095) {
                limit_ *= 2;
                ++width_;
            }
        }
        prev_ = incoming;
        int v = stack_.back();
        stack_.pop_back();
        return v;
    }

    int fetchCode(int w) {
        if (clearPending_) {
            clearPending_ = false;
            return clear_;
        }
        if (bitPos_ + w >= bitLimit_) {
            if (exhausted_) {
                if (bitPos_ >= bitLimit_) warnings_.push_back("Decoder bit buffer under-run");
                return -1;
            }
            // Carries the last two bytes over, since a code may straddle sub-blocks. At most 12
            // bits are left, so 16 suffice: position 35 of 40 becomes 11 of the new window.
            window_[0] = window_[fill_ - 2];
            window_[1] = window_[fill_ - 1];
            int size = readByte();
            if (size < 0) return -1;
            int n = 0;
            if (size == 0) {
                // The carried bits may still hold codes, so decoding goes on with them; the flag
                // only prevents another refill.
                terminatorRead_ = exhausted_ = true;
            } else {
                n = size;
                if (n > s_.Remaining()) {
                    warnings_.push_back("Premature end of data");
                    n = int(s_.Remaining());
                }
                if (n > 0 && s_.Read(window_.data() + 2, size_t(n)) != size_t(n))
                    throw std::runtime_error("Premature end of data");
            }
            fill_ = n + 2;
            bitPos_ = bitPos_ - bitLimit_ + 16;
            bitLimit_ = 8 * int64_t(fill_);
        }
        // Bits past the 257-byte window read as 0.
        uint32_t v = 0;
        // A 12-bit code starting at bit 7 spans 19 bits, hence three bytes.
        for (int64_t k = 0; k < 3; ++k) {
            int64_t at = bitPos_ / 8 + k;
            if (at < 257) v |= uint32_t(window_[size_t(at)]) << (8 * k);
        }
        int code = int((v >> (bitPos_ % 8)) & ((1u << w) - 1));
        bitPos_ += w;
        return code;
    }

    TStream& s_;
    std::vector<std::string>& warnings_;
    int m_ = 0, clear_ = 0, end_ = 0, width_ = 0, limit_ = 0, nextFree_ = 0;
    std::array<int, 4096> prefix_{}, suffix_{};
    int first_ = 0, prev_ = 0;
    std::vector<int> stack_;
    // Two carried bytes plus the largest sub-block, 255 bytes.
    std::array<uint8_t, 257> window_{};
    int64_t bitPos_ = 0, bitLimit_ = 0;
    int fill_ = 2;
    // clearPending_ makes the first fetch deliver a clear code, so the table is set up even when
    // the stream does not begin with one.
    bool exhausted_ = false, terminatorRead_ = false, clearPending_ = true;
};

}  // namespace lumivance::test
