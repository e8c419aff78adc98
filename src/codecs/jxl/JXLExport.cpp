// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "JxlLibrary.h"

#include "codecs/ExifItem.h"
#include "codecs/Export.h"
#include "codecs/RgbaRows.h"
#include "codecs/jxl/JXLImage.h"
#include "imaging/Bitmap.h"
#include "imaging/Metadata.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// Turns a bitmap, or the bytes of a JPEG, into a complete JPEG XL file in memory. EncodeJXL sets
// up one encoder step by step: picture facts, colour, metadata boxes, frame settings, pixels, then
// the end of the input. RecompressJPEGToJXL hands over the JPEG itself in place of pixels and
// colour. Both finish in drain, which collects the output into one growing buffer. A status other
// than success becomes an exception in check or drain, and the encoder is released by its
// unique_ptr on either way out.
constexpr const char* kMsgJXLEncode = "Erreur d'encodage JPEG XL (code %d)";
constexpr const char* kMsgJXLRecompress = "Recompression JPEG XL impossible : le fichier JPEG n'est pas accepté (code %d)";

struct EncoderDeleter {
    void operator()(JxlEncoder* e) const { Jxl().JxlEncoderDestroy(e); }
};

// Call this right after the step that failed, since the code in the message is read back from the
// encoder. Lack of memory raises EOutOfResources whatever message was passed, so the callers'
// texts only describe refusals.
[[noreturn]] void failed(JxlEncoder* encoder, const char* message) {
    const JxlEncoderError error = Jxl().JxlEncoderGetError(encoder);
    if (error == JXL_ENC_ERR_OOM) throw EOutOfResources(kMsgOutOfMemory);
    throw EInvalidGraphicOperation(FormatMessage(message, {std::to_string(int(error))}));
}

void check(JxlEncoderStatus status, JxlEncoder* encoder, const char* message = kMsgJXLEncode) {
    if (status != JXL_ENC_SUCCESS) failed(encoder, message);
}

// The Exif and XMP blocks of the options as boxes, before the codestream.
void addMetadataBoxes(JxlEncoder* encoder, const TPictureMetadata* metadata) {
    const TJxlLibrary& j = Jxl();
    // Leaves before boxes are switched on when there is nothing to store, because using boxes
    // forces the container format around the codestream.
    if (metadata == nullptr || (metadata->exif.empty() && metadata->xmp.empty())) return;
    check(j.JxlEncoderUseBoxes(encoder), encoder);
    if (!metadata->exif.empty()) {
        const std::vector<uint8_t> item = ExifItemOfTiff(metadata->exif);
        check(j.JxlEncoderAddBox(encoder, "Exif", item.data(), item.size(), JXL_FALSE), encoder);
    }
    if (!metadata->xmp.empty())
        check(j.JxlEncoderAddBox(encoder, "xml ", reinterpret_cast<const uint8_t*>(metadata->xmp.data()),
                                 metadata->xmp.size(), JXL_FALSE),
              encoder);
    j.JxlEncoderCloseBoxes(encoder);
}

std::vector<uint8_t> drain(JxlEncoder* encoder, const char* message) {
    std::vector<uint8_t> file = CatchOutOfMemory([] { return std::vector<uint8_t>(size_t(1) << 16); });
    size_t used = 0;
    for (;;) {
        // Worked out again on each turn, because the resize below can move the buffer. When the
        // first 65536 bytes do not suffice, the buffer grows to 131072 and writing goes on behind
        // the bytes already there. The count in used covers written bytes only, so the unused tail
        // is cut off at the end.
        uint8_t* next = file.data() + used;
        size_t left = file.size() - used;
        const JxlEncoderStatus status = Jxl().JxlEncoderProcessOutput(encoder, &next, &left);
        used = file.size() - left;
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) failed(encoder, message);
        CatchOutOfMemory([&] { file.resize(file.size() * 2); });
    }
    file.resize(used);
    return file;
}

}  // namespace

// The quality scale of the library's own command-line encoder: 90 is
// distance 1 (visually lossless), each step below it 0.09 more down to
// quality 30 (distance 6.4), then a steeper curve to distance 25 at 0.
double JxlDistanceOf(int quality) {
    quality = std::clamp(quality, 0, 100);
    if (quality >= 30) return 0.1 + (100 - quality) * 0.09;
    // The two branches meet at 30, where the line gives 0.1 + 70 * 0.09 = 6.4. Quality 10 gives
    // 6.4 + 2.5^4 / 6.25 = 12.65; from 4 downwards the curve passes 25 and is capped.
    return std::min(25.0, 6.4 + std::pow(2.5, (30 - quality) / 5.0) / 6.25);
}

std::vector<uint8_t> EncodeJXL(const TBitmap& picture, const TExportOptions& options) {
    const TJxlLibrary& j = Jxl();
    std::unique_ptr<JxlEncoder, EncoderDeleter> owned(j.JxlEncoderCreate(nullptr));
    if (!owned) throw EOutOfResources(kMsgOutOfMemory);
    JxlEncoder* encoder = owned.get();
    // Has to live until drain returns: the encoder keeps using it while it produces output.
    TJxlRunner runner;
    check(j.JxlEncoderSetParallelRunner(encoder, j.JxlThreadParallelRunner, runner.Get()), encoder);

    const TPictureMetadata* metadata = options.metadata.get();
    const bool profile = metadata != nullptr && !metadata->icc.empty();
    JxlBasicInfo info;
    j.JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(picture.Width());
    info.ysize = uint32_t(picture.Height());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.alpha_bits = 0;
    // Lossless keeps the samples in their own colour space; lossy codes them
    // in the library's perceptual space.
    info.uses_original_profile = options.jxlLossless ? JXL_TRUE : JXL_FALSE;
    // The basic info goes in before the profile or colour encoding, which libjxl refuses without
    // it.
    check(j.JxlEncoderSetBasicInfo(encoder, &info), encoder);
    if (profile) {
        check(j.JxlEncoderSetICCProfile(encoder, metadata->icc.data(), metadata->icc.size()), encoder);
    } else {
        JxlColorEncoding srgb;
        j.JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
        check(j.JxlEncoderSetColorEncoding(encoder, &srgb), encoder);
    }
    addMetadataBoxes(encoder, metadata);

    JxlEncoderFrameSettings* settings = j.JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (settings == nullptr) throw EOutOfResources(kMsgOutOfMemory);
    check(j.JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, std::clamp(options.jxlEffort, 1, 9)),
          encoder);
    if (options.jxlLossless)
        check(j.JxlEncoderSetFrameLossless(settings, JXL_TRUE), encoder);
    else
        check(j.JxlEncoderSetFrameDistance(settings, float(JxlDistanceOf(options.jxlQuality))), encoder);

    std::vector<uint8_t> rgb = TopDownBGR(picture);
    // Swaps the first and third byte of each pixel, from BGR to the RGB order the encoder expects.
    // Stepping by 3 through the whole buffer relies on rows without padding, as does the alignment
    // of 0 in the format below.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    check(j.JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()), encoder);
    // The samples are freed here so that they do not take up memory beside the growing file.
    rgb = {};
    j.JxlEncoderCloseInput(encoder);
    return drain(encoder, kMsgJXLEncode);
}

std::vector<uint8_t> RecompressJPEGToJXL(std::span<const uint8_t> jpeg) {
    const TJxlLibrary& j = Jxl();
    std::unique_ptr<JxlEncoder, EncoderDeleter> owned(j.JxlEncoderCreate(nullptr));
    if (!owned) throw EOutOfResources(kMsgOutOfMemory);
    JxlEncoder* encoder = owned.get();
    TJxlRunner runner;
    check(j.JxlEncoderSetParallelRunner(encoder, j.JxlThreadParallelRunner, runner.Get()), encoder);
    // The reconstruction data (markers, Huffman tables, the JPEG's own
    // Exif, XMP and profile) goes into the container beside the codestream.
    check(j.JxlEncoderUseContainer(encoder, JXL_TRUE), encoder);
    check(j.JxlEncoderStoreJPEGMetadata(encoder, JXL_TRUE), encoder);
    JxlEncoderFrameSettings* settings = j.JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (settings == nullptr) throw EOutOfResources(kMsgOutOfMemory);
    // No size or colour is set beforehand, because the library takes both from the JPEG. A refusal
    // gets its own message, which tells a rejected JPEG from a failed encoding.
    check(j.JxlEncoderAddJPEGFrame(settings, jpeg.data(), jpeg.size()), encoder, kMsgJXLRecompress);
    j.JxlEncoderCloseInput(encoder);
    return drain(encoder, kMsgJXLRecompress);
}

void WriteJXL(const TBitmap& picture, TStream& out, const TExportOptions& options) {
    out.WriteBuffer(EncodeJXL(picture, options));
}

}  // namespace lumivance
