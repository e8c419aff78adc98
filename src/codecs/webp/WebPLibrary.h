// SPDX-License-Identifier: GPL-3.0-or-later
// libwebp with its demuxer and muxer, loaded when the first WebP picture is
// read or written, so that the program does not bind them at every start.
#pragma once

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace lumivance {

inline constexpr const char* kLibwebpName = "libwebp.so.7";
inline constexpr const char* kLibwebpdemuxName = "libwebpdemux.so.2";
inline constexpr const char* kLibwebpmuxName = "libwebpmux.so.3";
inline constexpr const char* kMsgLibwebpMissing =
    "Impossible de lire ou d'écrire les fichiers WebP : la bibliothèque %s est introuvable";

#define LUMIVANCE_WEBP_FUNCTIONS(X)                                                                     \
    X(WebPGetFeaturesInternal) X(WebPInitDecoderConfigInternal) X(WebPDecode) X(WebPFreeDecBuffer)      \
    X(WebPConfigInitInternal) X(WebPValidateConfig) X(WebPPictureInitInternal) X(WebPPictureFree)       \
    X(WebPPictureImportBGR) X(WebPEncode) X(WebPMemoryWrite) X(WebPMemoryWriterInit)                    \
    X(WebPMemoryWriterClear) X(WebPFree) X(WebPPictureAlloc)
#define LUMIVANCE_WEBPDEMUX_FUNCTIONS(X)                                                                \
    X(WebPAnimDecoderOptionsInitInternal) X(WebPAnimDecoderNewInternal) X(WebPAnimDecoderGetInfo)       \
    X(WebPAnimDecoderHasMoreFrames) X(WebPAnimDecoderGetNext) X(WebPAnimDecoderDelete)
#define LUMIVANCE_WEBPMUX_FUNCTIONS(X) \
    X(WebPNewInternal) X(WebPMuxDelete) X(WebPMuxPushFrame) X(WebPMuxSetAnimationParams) X(WebPMuxAssemble)

struct TWebPLibrary {
#define LUMIVANCE_WEBP_MEMBER(name) decltype(&::name) name = nullptr;
    LUMIVANCE_WEBP_FUNCTIONS(LUMIVANCE_WEBP_MEMBER)
    LUMIVANCE_WEBPDEMUX_FUNCTIONS(LUMIVANCE_WEBP_MEMBER)
    LUMIVANCE_WEBPMUX_FUNCTIONS(LUMIVANCE_WEBP_MEMBER)
#undef LUMIVANCE_WEBP_MEMBER
    bool loaded = false;

    // The headers' inline entries, through the loaded library with the
    // headers' ABI versions.
    VP8StatusCode GetFeatures(const uint8_t* data, size_t size, WebPBitstreamFeatures* features) const {
        return WebPGetFeaturesInternal(data, size, features, WEBP_DECODER_ABI_VERSION);
    }
    int InitDecoderConfig(WebPDecoderConfig* config) const {
        return WebPInitDecoderConfigInternal(config, WEBP_DECODER_ABI_VERSION);
    }
    int ConfigInit(WebPConfig* config) const {
        return WebPConfigInitInternal(config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION);
    }
    int PictureInit(WebPPicture* picture) const { return WebPPictureInitInternal(picture, WEBP_ENCODER_ABI_VERSION); }
    int AnimDecoderOptionsInit(WebPAnimDecoderOptions* options) const {
        return WebPAnimDecoderOptionsInitInternal(options, WEBP_DEMUX_ABI_VERSION);
    }
    WebPAnimDecoder* AnimDecoderNew(const WebPData* data, const WebPAnimDecoderOptions* options) const {
        return WebPAnimDecoderNewInternal(data, options, WEBP_DEMUX_ABI_VERSION);
    }
    WebPMux* MuxNew() const { return WebPNewInternal(WEBP_MUX_ABI_VERSION); }
    void DataClear(WebPData* data) const {
        WebPFree(const_cast<uint8_t*>(data->bytes));
        WebPDataInit(data);
    }
};

// The three libraries, loaded on first use; EInvalidGraphic naming the
// missing file when one cannot be loaded.
const TWebPLibrary& WebP();

}  // namespace lumivance
