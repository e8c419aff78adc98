// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/jxl/JXLImage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "JxlLibrary.h"

#include "codecs/ByteReader.h"
#include "codecs/ExifItem.h"
#include "codecs/RgbaRows.h"
#include "codecs/meta/Blocks.h"
#include "imaging/Metadata.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

// Reads JPEG XL files through one event loop, read(), which fills a TJxlReading with size,
// metadata and frames. The decoder gets the whole file at once and then reports events: the
// picture facts, the colour, and for each frame its header, a request for a pixel buffer and its
// completion, with metadata boxes wherever they stand. The sample format chosen at the picture
// facts steers the later steps. DecodeJXL uses the first frame, DecodeJXLAnimation all of them,
// and TJXLGraphic keeps the file's bytes beside the bitmap when it is an animation.
LUMIVANCE_DEFINE_GRAPHIC_CLASS(TJXLGraphic, TBitmap)

namespace {

[[noreturn]] void invalid() { throw EInvalidGraphic(kMsgInvalidJXL); }

// A metadata box larger than this is left out.
constexpr size_t kMaxBoxBytes = size_t(16) << 20;
// Compared with the length of the file, since the size of the picture is not known before decoding
// starts.
constexpr size_t kThreadedFileBytes = size_t(64) << 10;

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { Jxl().JxlDecoderDestroy(d); }
};

// True when the named colour space amounts to sRGB, in colour or in grey. Grey has no primaries,
// so they are compared for colour only; the white point and the transfer curve must match in both
// cases.
bool isSRGB(const JxlColorEncoding& c) {
    return c.color_space != JXL_COLOR_SPACE_XYB && c.color_space != JXL_COLOR_SPACE_UNKNOWN &&
           c.white_point == JXL_WHITE_POINT_D65 && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
           (c.color_space == JXL_COLOR_SPACE_GRAY || c.primaries == JXL_PRIMARIES_SRGB);
}

// One pass over the file: basic facts, the profile of the decoded pixels,
// the Exif and XMP boxes and the frames (all of them, or only the first).
struct TJxlReading {
    // Set by the caller before read(); the other members are results.
    bool allFrames = false;
    bool animated = false;
    int width = 0, height = 0;
    int loopCount = 0;
    TPictureMetadata metadata;
    std::vector<TAnimationFrame> frames;
};

// Throws EInvalidGraphic for a file that cannot be decoded. After a normal return frames holds at
// least one entry, which DecodeJXL relies on when it takes the front one.
void read(std::span<const uint8_t> file, TJxlReading& out) {
    const TJxlLibrary& j = Jxl();
    // Bytes that are plainly not JPEG XL are refused before the decoder
    // sees them: some builds of the library print their own English line on
    // standard error for such input.
    if (j.JxlSignatureCheck(file.data(), file.size()) == JXL_SIG_INVALID) invalid();
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(j.JxlDecoderCreate(nullptr));
    if (!decoder) throw EOutOfResources(kMsgOutOfMemory);
    JxlDecoder* dec = decoder.get();
    // Threads pay off for large pictures only; a small file decodes faster
    // on this thread than it takes to start them.
    std::unique_ptr<TJxlRunner> runner;
    if (file.size() > kThreadedFileBytes) {
        runner = std::make_unique<TJxlRunner>();
        if (j.JxlDecoderSetParallelRunner(dec, j.JxlThreadParallelRunner, runner->Get()) != JXL_DEC_SUCCESS)
            invalid();
    }
    if (j.JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME |
                                             JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) != JXL_DEC_SUCCESS)
        invalid();
    j.JxlDecoderSetDecompressBoxes(dec, JXL_TRUE);  // brob-wrapped Exif and XMP too
    // The decoder reads straight from these bytes, so they must stay in place until the loop ends.
    // As nothing is held back, a request for more input can only mean a file that was cut short,
    // and it falls to the default case.
    if (j.JxlDecoderSetInput(dec, file.data(), file.size()) != JXL_DEC_SUCCESS) invalid();
    j.JxlDecoderCloseInput(dec);

    JxlBasicInfo info{};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    int depth = 8;
    std::vector<uint8_t> pixels;
    TPixelBudget budget;
    int durationMs = 0;

    // The box being captured: its kind ('E'xif, 'X'MP or none) and bytes.
    char boxKind = 0;
    std::vector<uint8_t> box;
    // Ends the capture of a box: takes the buffer back from the decoder, cuts off the part it did
    // not fill and stores the result. With a buffer of 65536 bytes and 65000 left over, 536 bytes
    // are kept. The first usable Exif and the first XMP box win; later ones are dropped. Clearing
    // boxKind makes a second call do nothing, so it can run at each box, at the end and on the
    // early return.
    auto finishBox = [&] {
        if (boxKind == 0) return;
        const size_t left = j.JxlDecoderReleaseBoxBuffer(dec);
        box.resize(box.size() - std::min(left, box.size()));
        if (boxKind == 'E' && out.metadata.exif.empty()) {
            std::vector<uint8_t> tiff = TiffOfExifItem(box);
            if (tiff.empty())
                out.metadata.warnings.push_back(kMsgJXLExifDropped);
            else
                AdoptExif(out.metadata, std::move(tiff));  // a damaged block is dropped, with a warning
        } else if (boxKind == 'X' && out.metadata.xmp.empty()) {
            out.metadata.xmp.assign(box.begin(), box.end());
        }
        boxKind = 0;
        box = {};
    };

    for (;;) {
        const JxlDecoderStatus status = j.JxlDecoderProcessInput(dec);
        switch (status) {
            case JXL_DEC_BASIC_INFO: {
                if (j.JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) invalid();
                if (info.xsize == 0 || info.ysize == 0) invalid();
                // Comes before the narrowing to int and before any pixel buffer is allocated from
                // these numbers.
                CheckPictureSize(info.xsize, info.ysize);
                out.width = int(info.xsize);
                out.height = int(info.ysize);
                out.animated = info.have_animation == JXL_TRUE;
                // A count of 0 means endless repetition in JPEG XL; a still picture gets 0 as
                // well.
                out.loopCount = out.animated ? int(std::min<uint32_t>(info.animation.num_loops, 65535)) : 0;
                format.num_channels = info.alpha_bits > 0 ? 4 : 3;
                // Anything deeper than 8 bits, such as a 10-bit picture, is requested as 16-bit
                // samples and reduced later by BitmapFromRGBA16. The depth here must agree with
                // the data type, as the buffer size and the choice of conversion depend on it.
                if (info.bits_per_sample > 8) {
                    format.data_type = JXL_TYPE_UINT16;
                    depth = 16;
                }
                break;
            }
            case JXL_DEC_COLOR_ENCODING: {
                JxlColorEncoding original;
                // Lossy files are decoded from their own colour space to any
                // one asked for; a file tagged with a profile (no named space)
                // would come out in linear light: ask for sRGB instead.
                if (info.uses_original_profile == JXL_FALSE &&
                    j.JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                         &original) != JXL_DEC_SUCCESS) {
                    JxlColorEncoding srgb;
                    j.JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
                    j.JxlDecoderSetPreferredColorProfile(dec, &srgb);
                }
                // Asked after the preference above is set, because this target describes the
                // pixels that will come out, not the ones that were encoded.
                JxlColorEncoding data;
                if (j.JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) ==
                        JXL_DEC_SUCCESS &&
                    isSRGB(data))
                    break;  // sRGB: no profile to carry
                // A profile that cannot be read, or is larger than 16 MiB, is left out and the
                // picture is still decoded.
                size_t size = 0;
                if (j.JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) ==
                        JXL_DEC_SUCCESS &&
                    size > 0 && size <= kMaxBoxBytes) {
                    std::vector<uint8_t> icc = CatchOutOfMemory([&] { return std::vector<uint8_t>(size); });
                    if (j.JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                                         icc.size()) == JXL_DEC_SUCCESS)
                        out.metadata.icc = std::move(icc);
                }
                break;
            }
            case JXL_DEC_FRAME: {
                JxlFrameHeader header;
                if (j.JxlDecoderGetFrameHeader(dec, &header) != JXL_DEC_SUCCESS) invalid();
                durationMs = 0;
                // The duration counts ticks, with tps_numerator / tps_denominator ticks in a
                // second: 2 ticks at 24/1 give 2 * 1000 * 1 / 24 = 83 ms, rounded down. A
                // numerator of 0 would divide by zero, so such a frame keeps 0 ms. The cap keeps
                // the result within int.
                if (out.animated && info.animation.tps_numerator > 0) {
                    const uint64_t ms = uint64_t(header.duration) * 1000u * info.animation.tps_denominator /
                                        info.animation.tps_numerator;
                    durationMs = int(std::min<uint64_t>(ms, 1u << 30));
                }
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                // Charged before the frame's memory is allocated, and against the same budget for
                // each frame, so a long animation of small frames can reach the limit too.
                budget.Take(out.width, out.height);
                size_t size = 0;
                if (j.JxlDecoderImageOutBufferSize(dec, &format, &size) != JXL_DEC_SUCCESS) invalid();
                // The conversion reads this many bytes, so a smaller buffer must not get through.
                // A 100 x 50 picture with alpha and 16-bit samples needs 100 * 50 * 4 * 2 = 40000.
                const size_t expected =
                    size_t(out.width) * size_t(out.height) * format.num_channels * (depth > 8 ? 2 : 1);
                if (size < expected) invalid();
                pixels = CatchOutOfMemory([&] { return std::vector<uint8_t>(size); });
                if (j.JxlDecoderSetImageOutBuffer(dec, &format, pixels.data(), pixels.size()) != JXL_DEC_SUCCESS)
                    invalid();
                break;
            }
            case JXL_DEC_FULL_IMAGE: {
                auto picture = std::make_shared<TBitmap>();
                const int channels = int(format.num_channels);
                // Both calls take the row length in samples, width * channels, which fits because
                // the format asks for rows without padding.
                if (depth > 8)
                    BitmapFromRGBA16(*picture, reinterpret_cast<const uint16_t*>(pixels.data()),
                                     size_t(out.width) * channels, out.width, out.height, channels, 16);
                else
                    BitmapFromRGBA(*picture, pixels.data(), size_t(out.width) * channels, out.width, out.height,
                                   channels);
                out.frames.push_back({std::move(picture), durationMs});
                // A still read of an animation ends at its first frame.
                if (out.animated && !out.allFrames) {
                    // The box still being captured is stored first, as leaving the loop here skips
                    // the other calls of finishBox.
                    finishBox();
                    return;
                }
                break;
            }
            case JXL_DEC_BOX: {
                // A new box means that the previous one is complete, so it is stored before its
                // buffer is replaced.
                finishBox();
                JxlBoxType type;
                if (j.JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
                // The type is four characters without a closing NUL, hence the explicit length.
                // With JXL_TRUE above, a compressed box reports the type of its content, so it is
                // recognised like a plain one.
                const std::string name(type, 4);
                if (name == "Exif" || name == "xml ") {
                    boxKind = name == "Exif" ? 'E' : 'X';
                    box = CatchOutOfMemory([] { return std::vector<uint8_t>(size_t(1) << 16); });
                    if (j.JxlDecoderSetBoxBuffer(dec, box.data(), box.size()) != JXL_DEC_SUCCESS) boxKind = 0;
                }
                break;
            }
            case JXL_DEC_BOX_NEED_MORE_OUTPUT: {
                if (boxKind == 0) break;
                const size_t left = j.JxlDecoderReleaseBoxBuffer(dec);
                // The buffer was full or nearly so; used marks where the decoder goes on after the
                // doubling. From 64 KiB it takes eight doublings to reach 16 MiB, and a box that
                // wants more than that is given up.
                const size_t used = box.size() - std::min(left, box.size());
                if (box.size() >= kMaxBoxBytes) {
                    // Too large to keep: the rest of the box is skipped.
                    boxKind = 0;
                    box = {};
                    break;
                }
                CatchOutOfMemory([&] { box.resize(box.size() * 2); });
                if (j.JxlDecoderSetBoxBuffer(dec, box.data() + used, box.size() - used) != JXL_DEC_SUCCESS) {
                    boxKind = 0;
                    box = {};
                }
                break;
            }
            case JXL_DEC_SUCCESS:
                finishBox();
                // A file can end in good order without having delivered a picture; callers expect
                // at least one frame.
                if (out.frames.empty()) invalid();
                return;
            default:
                // JXL_DEC_ERROR, or more input wanted from a file that ends
                // too early.
                invalid();
        }
    }
}

}  // namespace

bool LooksLikeJXL(std::span<const uint8_t> file) {
    static const uint8_t codestream[] = {0xFF, 0x0A};
    static const uint8_t container[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    // The lengths are tested first so that memcmp does not read past a short input. Only the
    // opening bytes are compared, so a match does not mean that the file can be decoded.
    return (file.size() >= 2 && std::memcmp(file.data(), codestream, 2) == 0) ||
           (file.size() >= 12 && std::memcmp(file.data(), container, 12) == 0);
}

void DecodeJXL(std::span<const uint8_t> file, TBitmap& bitmap, bool* animated) {
    TJxlReading reading;
    // Reads into a local first, so a file that fails leaves the bitmap as it was.
    read(file, reading);
    bitmap.Assign(reading.frames.front().picture.get());
    // The decoder applies the codestream's orientation: the EXIF one must
    // not turn the pixels again.
    MarkOrientationApplied(reading.metadata);
    bitmap.SetMetadata(std::move(reading.metadata));
    if (animated != nullptr) *animated = reading.animated;
}

TAnimation DecodeJXLAnimation(std::span<const uint8_t> file) {
    TJxlReading reading;
    // Without this, read() would return after the first frame of an animation. The metadata
    // gathered along the way is not passed on.
    reading.allFrames = true;
    read(file, reading);
    TAnimation animation;
    animation.width = reading.width;
    animation.height = reading.height;
    animation.loopCount = reading.loopCount;
    animation.frames = std::move(reading.frames);
    return animation;
}

void TJXLGraphic::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> file = ReadStreamForDecoding(stream, kMsgInvalidJXL);
    bool animated = false;
    DecodeJXL(file, *this, &animated);
    // Reached only when decoding succeeded. A still picture stores an empty vector, which also
    // releases the bytes of an animation loaded earlier into the same object.
    animated_ = animated;
    file_ = animated ? std::move(file) : std::vector<uint8_t>();
}

void RegisterJXLKind() { TPicture::RegisterFileFormat("jxl", "JPEG XL images", TJXLGraphic::StaticClass()); }

}  // namespace lumivance
