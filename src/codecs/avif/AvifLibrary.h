// SPDX-License-Identifier: GPL-3.0-or-later
// libavif, loaded when the first AVIF picture is read or written: the library
// brings its AV1 decoders and encoders (about thirty shared libraries), which
// the program would otherwise bind at every start.
#pragma once

#include <avif/avif.h>

namespace lumivance {

inline constexpr const char* kLibavifName = "libavif.so.15";
inline constexpr const char* kMsgLibavifMissing =
    "Impossible de lire ou d'écrire les fichiers AVIF : la bibliothèque %s est introuvable";

struct TAvifLibrary {
    decltype(&::avifDecoderCreate) DecoderCreate = nullptr;
    decltype(&::avifDecoderDestroy) DecoderDestroy = nullptr;
    decltype(&::avifDecoderSetIOMemory) DecoderSetIOMemory = nullptr;
    decltype(&::avifDecoderParse) DecoderParse = nullptr;
    decltype(&::avifDecoderNextImage) DecoderNextImage = nullptr;
    decltype(&::avifEncoderCreate) EncoderCreate = nullptr;
    decltype(&::avifEncoderDestroy) EncoderDestroy = nullptr;
    decltype(&::avifEncoderWrite) EncoderWrite = nullptr;
    decltype(&::avifImageCreate) ImageCreate = nullptr;
    decltype(&::avifImageDestroy) ImageDestroy = nullptr;
    decltype(&::avifImageRGBToYUV) ImageRGBToYUV = nullptr;
    decltype(&::avifImageYUVToRGB) ImageYUVToRGB = nullptr;
    decltype(&::avifRGBImageSetDefaults) RGBImageSetDefaults = nullptr;
    decltype(&::avifRWDataFree) RWDataFree = nullptr;
    decltype(&::avifResultToString) ResultToString = nullptr;
    bool loaded = false;
};

// The library, loaded on first use; EInvalidGraphic naming the missing file
// when it cannot be loaded.
const TAvifLibrary& Avif();

}  // namespace lumivance
