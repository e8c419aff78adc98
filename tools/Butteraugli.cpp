// SPDX-License-Identifier: GPL-3.0-or-later
// The butteraugli distance (libjxl's, 3-norm, and its largest value) between
// two binary PPM pictures of the same size: how different a decoded picture
// looks from its source, for choosing the writers' default qualities.
//   lumivance-butteraugli SOURCE.ppm DECODED.ppm
#include <jxl/butteraugli.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool readPpm(const char* path, int& width, int& height, std::vector<uint8_t>& rgb) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(in >> magic >> width >> height >> max) || magic != "P6" || max != 255 || width <= 0 || height <= 0)
        return false;
    in.get();
    rgb.resize(size_t(width) * size_t(height) * 3);
    return bool(in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size())));
}

}  // namespace

int main(int argc, char** argv) {
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    std::vector<uint8_t> a, b;
    if (argc != 3 || !readPpm(argv[1], w1, h1, a) || !readPpm(argv[2], w2, h2, b) || w1 != w2 || h1 != h2) {
        std::fprintf(stderr, "usage : lumivance-butteraugli SOURCE.ppm DECODED.ppm (P6, 8 bits, même taille)\n");
        return 1;
    }
    JxlButteraugliApi* api = JxlButteraugliApiCreate(nullptr);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlButteraugliResult* result =
        JxlButteraugliCompute(api, uint32_t(w1), uint32_t(h1), &format, a.data(), a.size(), &format, b.data(), b.size());
    if (result == nullptr) {
        JxlButteraugliApiDestroy(api);
        return 1;
    }
    std::printf("%.3f (norme 3), %.3f au plus\n", JxlButteraugliResultGetDistance(result, 3.0f),
                JxlButteraugliResultGetMaxDistance(result));
    JxlButteraugliResultDestroy(result);
    JxlButteraugliApiDestroy(api);
    return 0;
}
