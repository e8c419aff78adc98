// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ByteReader.h"

#include "runtime/Stream.h"

namespace lumivance {

void RaiseInvalidGraphic(const char* message) { throw EInvalidGraphic(message); }

void ReadExactly(TStream& stream, void* buffer, size_t count, const char* message, TRaiseFn raise) {
    if (count == 0) return;  // an empty vector's buffer may be null
    if (stream.Read(buffer, count) != count) {
        raise(message);
        throw EInvalidGraphic(message);  // a raise function that returned
    }
}

std::vector<uint8_t> ReadStreamForDecoding(TStream& stream, const char* tooLargeMessage) {
    int64_t size = stream.Remaining();
    if (size > (int64_t{1} << 30)) throw EInvalidGraphic(tooLargeMessage);
    std::vector<uint8_t> file(static_cast<size_t>(size));
    stream.ReadBuffer(file.data(), file.size());
    return file;
}

}  // namespace lumivance
