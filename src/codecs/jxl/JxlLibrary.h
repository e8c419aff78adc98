// SPDX-License-Identifier: GPL-3.0-or-later
// libjxl and its thread runner, loaded when the first JPEG XL picture is
// read or written, as the other today's formats are.
#pragma once

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

namespace lumivance {

inline constexpr const char* kLibjxlName = "libjxl.so.0.7";
inline constexpr const char* kLibjxlThreadsName = "libjxl_threads.so.0.7";
inline constexpr const char* kMsgLibjxlMissing =
    "Impossible de lire ou d'écrire les fichiers JPEG XL : la bibliothèque %s est introuvable";

#define LUMIVANCE_JXL_FUNCTIONS(X)                                                                              \
    X(JxlSignatureCheck) X(JxlDecoderCreate) X(JxlDecoderDestroy) X(JxlDecoderSubscribeEvents)                  \
    X(JxlDecoderSetParallelRunner) X(JxlDecoderSetInput) X(JxlDecoderCloseInput) X(JxlDecoderProcessInput)       \
    X(JxlDecoderGetBasicInfo) X(JxlDecoderGetColorAsEncodedProfile) X(JxlDecoderGetICCProfileSize)               \
    X(JxlDecoderGetColorAsICCProfile) X(JxlDecoderSetPreferredColorProfile) X(JxlDecoderGetFrameHeader)          \
    X(JxlDecoderImageOutBufferSize) X(JxlDecoderSetImageOutBuffer) X(JxlDecoderSetBoxBuffer)                     \
    X(JxlDecoderReleaseBoxBuffer) X(JxlDecoderSetDecompressBoxes) X(JxlDecoderGetBoxType) X(JxlEncoderCreate)    \
    X(JxlEncoderDestroy) X(JxlEncoderSetParallelRunner) X(JxlEncoderInitBasicInfo) X(JxlEncoderSetBasicInfo)     \
    X(JxlEncoderSetColorEncoding) X(JxlEncoderSetICCProfile) X(JxlColorEncodingSetToSRGB)                        \
    X(JxlEncoderFrameSettingsCreate) X(JxlEncoderSetFrameLossless) X(JxlEncoderSetFrameDistance)                 \
    X(JxlEncoderFrameSettingsSetOption) X(JxlEncoderAddImageFrame) X(JxlEncoderAddJPEGFrame)                     \
    X(JxlEncoderStoreJPEGMetadata) X(JxlEncoderUseContainer) X(JxlEncoderUseBoxes) X(JxlEncoderAddBox)           \
    X(JxlEncoderCloseBoxes) X(JxlEncoderCloseInput) X(JxlEncoderProcessOutput) X(JxlEncoderGetError)

#define LUMIVANCE_JXL_THREAD_FUNCTIONS(X) \
    X(JxlThreadParallelRunner) X(JxlThreadParallelRunnerCreate) X(JxlThreadParallelRunnerDestroy)

struct TJxlLibrary {
#define LUMIVANCE_JXL_MEMBER(name) decltype(&::name) name = nullptr;
    LUMIVANCE_JXL_FUNCTIONS(LUMIVANCE_JXL_MEMBER)
    LUMIVANCE_JXL_THREAD_FUNCTIONS(LUMIVANCE_JXL_MEMBER)
#undef LUMIVANCE_JXL_MEMBER
    bool loaded = false;
    const char* missing = kLibjxlName;
};

// The libraries, loaded on first use; EInvalidGraphic naming the missing
// file when one cannot be loaded.
const TJxlLibrary& Jxl();

// A thread runner for one decoder or encoder (threads: the cores this
// process may use, at most 16), released with the object.
class TJxlRunner {
public:
    TJxlRunner();
    ~TJxlRunner();
    TJxlRunner(const TJxlRunner&) = delete;
    TJxlRunner& operator=(const TJxlRunner&) = delete;
    void* Get() const { return runner_; }

private:
    void* runner_ = nullptr;
};

}  // namespace lumivance
