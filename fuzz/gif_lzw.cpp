// SPDX-License-Identifier: GPL-3.0-or-later
// DecodePixels alone. Bytes 0-3 give the frame: width 1 + byte 0 % 128,
// height 1 + byte 1 % 32, byte 2 bit 0 interlaced, bit 1 transparent with
// fill index byte 3. The rest is the image data, from the
// minimum code size on. Every result is checked against the step-by-step
// decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/support/ReferenceLzw.h"
#include "codecs/gif/GIFImage.h"
#include "runtime/Stream.h"

using namespace lumivance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int width = 1 + data[0] % 128, height = 1 + data[1] % 32;
    const bool interlaced = data[2] & 1, transparent = data[2] & 2;
    const uint8_t fill = transparent ? data[3] : 0;
    std::vector<uint8_t> bytes(data + 4, data + size);

    TGIFImage gif;
    std::vector<std::string> warnings;
    gif.OnGifWarning = [&warnings](TObject*, int, const std::string& m) { warnings.push_back(m); };
    TGIFSubImage frame(&gif);
    frame.SetDescriptor(0, 0, width, height, interlaced ? 0x40 : 0);
    if (transparent) {
        auto gce = std::make_unique<TGIFGraphicControlExtension>(&frame);
        gce->Bytes[1] = 1;
        gce->Bytes[4] = fill;
        frame.HasTransparency = true;
        frame.Extensions().Add(std::move(gce));
    }
    TReadOnlyMemoryStream stream(bytes);
    std::string error;
    try {
        DecodePixels(frame, stream);
    } catch (const Exception& e) {
        error = e.what();
    }

    // Long runs may drop the reference comparison to go faster
    // (LUMIVANCE_FUZZ_NO_REFERENCE=1): crashes and sanitizer reports still count.
    static const bool compare = std::getenv("LUMIVANCE_FUZZ_NO_REFERENCE") == nullptr;
    if (!compare) return 0;
    test::ReferenceLzwResult want = test::ReferenceLzw::Decode(bytes, width, height, interlaced, fill);
    if (error != want.error || warnings != want.warnings) std::abort();
    if (error.empty()) {
        if (stream.Position() != want.endPosition) std::abort();
        if (frame.Pixels().Size() != want.pixels.size() ||
            std::memcmp(frame.Pixels().Data(), want.pixels.data(), want.pixels.size()) != 0)
            std::abort();
    }
    return 0;
}
