// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/meta/PngBlocks.h"

#include <cstring>
#include <vector>

#include "codecs/meta/Blocks.h"
#include "codecs/png/PngLibrary.h"
#include "imaging/color/ColorProfile.h"

namespace lumivance {

// Gathers a PNG's EXIF, XMP and colour information from libpng's structures into a
// TPictureMetadata. KeepPngColourChunks asks libpng to keep cICP in its list of unknown chunks,
// where ReadPngMetadata later looks for it. The colour sources are ranked: cICP replaces an iCCP
// profile, and gAMA with cHRM counts only when there is no cICP, iCCP or sRGB.
void KeepPngColourChunks(png_structp png) {
#ifdef PNG_HANDLE_AS_UNKNOWN_SUPPORTED
    // An entry is five bytes, the four letters and a closing zero; the count passed below is of
    // names, not bytes.
    static const png_byte chunks[] = {'c', 'I', 'C', 'P', 0};
    Png().png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, chunks, 1);
#endif
}

void ReadPngMetadata(png_structp png, png_infop info, TPictureMetadata& meta) {
    const TPngLibrary& lib = Png();
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 exifBytes = 0;
    png_bytep exif = nullptr;
    if (lib.png_get_eXIf_1(png, info, &exifBytes, &exif) != 0 && exif != nullptr && exifBytes > 0)
        AdoptExif(meta, std::vector<uint8_t>(exif, exif + exifBytes));
#endif
    png_charp name = nullptr;
    int method = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    const bool hasIcc = lib.png_get_iCCP(png, info, &name, &method, &profile, &profileBytes) != 0 && profile != nullptr;
    // Copied because the bytes belong to libpng's info structure.
    if (hasIcc) meta.icc.assign(profile, profile + profileBytes);

    png_textp texts = nullptr;
    int count = 0;
    lib.png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count && texts != nullptr; ++i) {
        if (texts[i].key != nullptr && std::strcmp(texts[i].key, "XML:com.adobe.xmp") == 0 && texts[i].text != nullptr) {
            // libpng gives the length of iTXt text, compressed or not, in itxt_length, and that of
            // tEXt and zTXt in text_length.
            const size_t n = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE ? texts[i].itxt_length : texts[i].text_length;
            meta.xmp.assign(texts[i].text, n);
            break;
        }
    }

    // cICP (colour primaries, transfer, matrix 0, range) comes before any
    // other colour chunk.
    bool hasCicp = false;
#ifdef PNG_STORE_UNKNOWN_CHUNKS_SUPPORTED
    png_unknown_chunkp unknown = nullptr;
    const int unknowns = lib.png_get_unknown_chunks(png, info, &unknown);
    for (int i = 0; i < unknowns && unknown != nullptr; ++i) {
        if (std::memcmp(unknown[i].name, "cICP", 4) == 0 && unknown[i].size == 4 && unknown[i].data != nullptr) {
            hasCicp = true;
            // The iCCP profile is dropped before the two codes are looked at, so it does not come
            // back if they yield no profile.
            meta.icc.clear();
            AdoptColourDescription(meta, unknown[i].data[0], unknown[i].data[1]);
            break;
        }
    }
#endif
    // Without a profile and without an sRGB chunk, a gAMA (and cHRM) chunk
    // says how the stored values map to light.
    int intent = 0;
    if (!hasCicp && !hasIcc && lib.png_get_sRGB(png, info, &intent) == 0) {
        double gamma = 0;
        if (lib.png_get_gAMA(png, info, &gamma) != 0) {
            double c[8];
            const bool chrm = lib.png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0;
            // Without cHRM the null pointer leaves gamma as the only measured value.
            meta.icc = ProfileOfGammaAndChromaticities(gamma, chrm ? c : nullptr);
        }
    }
}

}  // namespace lumivance
