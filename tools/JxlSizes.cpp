// SPDX-License-Identifier: GPL-3.0-or-later
// Recompresses each JPEG given into JPEG XL without loss and prints, as
// Markdown table rows, the JPEG's size, the JPEG XL file's size, their ratio
// and the time the recompression took; with --write, also writes each
// JPEG XL file as FILE.jpg.jxl.
//   lumivance-jxl-sizes [--write] FILE.jpg...
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "codecs/ByteReader.h"
#include "codecs/jxl/JXLImage.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

int main(int argc, char** argv) {
    using namespace lumivance;
    long long jpegTotal = 0, jxlTotal = 0;
    const bool write = argc > 1 && std::string(argv[1]) == "--write";
    for (int i = write ? 2 : 1; i < argc; ++i) {
        try {
            TFileStream in(argv[i]);
            const std::vector<uint8_t> jpeg = ReadStreamForDecoding(in, "Fichier trop grand");
            const auto start = std::chrono::steady_clock::now();
            const std::vector<uint8_t> jxl = RecompressJPEGToJXL(jpeg);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (write) SaveFileSafely(std::string(argv[i]) + ".jxl", [&](TStream& out) { out.WriteBuffer(jxl); });
            jpegTotal += static_cast<long long>(jpeg.size());
            jxlTotal += static_cast<long long>(jxl.size());
            std::printf("| %s | %zu | %zu | %.1f %% | %.0f ms |\n", argv[i], jpeg.size(), jxl.size(),
                        100.0 * double(jxl.size()) / double(jpeg.size()), ms);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            return 1;
        }
    }
    if (jpegTotal > 0)
        std::printf("| en tout | %lld | %lld | %.1f %% | |\n", jpegTotal, jxlTotal,
                    100.0 * double(jxlTotal) / double(jpegTotal));
    return 0;
}
