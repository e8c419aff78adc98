// SPDX-License-Identifier: GPL-3.0-or-later
// A strict TGA reader for the interop tests, written from the Truevision
// TGA 2.0 file format standard independently of the writer. It
// decodes run-length images of types 9 (colour-mapped, 8 bits) and 10 (true
// colour, 15/16, 24 and 32 bits) and reports every departure from the
// standard as a warning, so a test can demand none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumivance::test {

struct TgaDecoded {
    bool ok = false;  // false: an error stopped decoding (see warnings)
    int width = 0;
    int height = 0;
    int imageType = 0;
    int pixelDepth = 0;
    std::string imageId;
    std::vector<uint8_t> rgb;  // width × height × 3, top row first
    std::vector<std::string> warnings;
};

// The TGA 2.0 wording when a file without a colour map still fills the
// colour map fields of the header (which readers then ignore).
inline constexpr const char* kTgaMapFieldsWithoutMap = "colour map fields are not zero without a colour map";

TgaDecoded DecodeTgaForTest(std::span<const uint8_t> file);

}  // namespace lumivance::test
