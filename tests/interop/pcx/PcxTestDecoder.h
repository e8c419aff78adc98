// SPDX-License-Identifier: GPL-3.0-or-later
// A strict PCX reader for the interop tests, written from the ZSoft PCX
// file format description independently of the writer. It decodes version
// 5 files of 1 plane × 1 or 8 bits or 3 planes × 8 bits and reports every
// departure from the format as a warning, so a test can demand none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumivance::test {

struct PcxDecoded {
    bool ok = false;        // false: an error stopped decoding (see warnings)
    int width = 0;
    int height = 0;
    int planes = 0;
    int bitsPerPlane = 0;
    std::vector<uint8_t> rgb;  // width × height × 3, top row first
    std::vector<std::string> warnings;
};

PcxDecoded DecodePcxForTest(std::span<const uint8_t> file);

}  // namespace lumivance::test
