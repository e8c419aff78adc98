// SPDX-License-Identifier: GPL-3.0-or-later
// Joining raw deflate streams (RFC 1951) compressed on their own into one
// stream: every piece but the last is "opened" — its last block loses the
// final-block bit and an empty stored block brings it to a byte boundary —
// so the next piece's blocks follow it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lumivance {

// Turns the complete raw deflate stream held in stream[0, size) into one that
// decodes to the same bytes but does not end the data: the final-block bit of
// its last block is cleared, the bytes after that block are dropped and an
// empty non-final stored block (00 00 FF FF after its header bits) follows.
// The vector is resized to the new length. Returns false, leaving the vector
// unchanged, when the bytes are not one complete deflate stream.
bool OpenDeflateStream(std::vector<uint8_t>& stream, size_t size);

// A stream for OpenDeflateStreams: its bytes, their length, and whether it
// was opened.
struct TDeflatePiece {
    std::vector<uint8_t>* stream = nullptr;
    size_t size = 0;
    bool opened = false;
};

// OpenDeflateStream on every piece, two of them walked at once: the same
// bytes, faster on one core.
void OpenDeflateStreams(std::span<TDeflatePiece> pieces);

}  // namespace lumivance
