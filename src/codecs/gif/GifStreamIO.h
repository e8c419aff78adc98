// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-level helpers shared by the GIF reader files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/ByteReader.h"
#include "codecs/gif/GIFImage.h"
#include "runtime/Stream.h"

namespace lumivance::gif {

// The next byte, or -1 at the end of the stream.
inline int ReadByte(TStream& stream) {
    uint8_t b;
    return stream.Read(&b, 1) == 1 ? b : -1;
}

// The GIF reader's own error for the codecs' byte readers.
[[noreturn]] inline void RaiseGifError(const char* message) { throw GIFException(message); }

// Exactly n bytes, else "Premature end of data".
inline void ReadExact(TStream& stream, void* buffer, size_t n) {
    ReadExactly(stream, buffer, n, kMsgGifPrematureEnd, RaiseGifError);
}

inline void StepBack(TStream& stream) { stream.Seek(-1, TSeekOrigin::soCurrent); }
// Moves n bytes (back when negative), at most to the end of the stream.
inline void Skip(TStream& stream, int64_t n) {
    if (n > 0) {
        int64_t left = stream.Remaining();
        if (n > left) n = left;
    }
    if (n != 0) stream.Seek(n, TSeekOrigin::soCurrent);
}

inline void WriteByte(TStream& stream, uint8_t b) { stream.WriteBuffer(&b, 1); }

// Data sub-blocks into lines: one line per sub-block, cut at a zero byte.
void ReadSubBlockLines(TStream& stream, std::vector<std::string>& lines);
// Lines as data sub-blocks of at most 255 bytes, then the block terminator.
void WriteSubBlockLines(TStream& stream, const std::vector<std::string>& lines);

}  // namespace lumivance::gif
