// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/AnimationFrames.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "codecs/ByteReader.h"
#include "codecs/ByteWriter.h"
#include "codecs/FormatTable.h"
#include "codecs/RgbaRows.h"
#include "codecs/gif/GIFImage.h"
#include "codecs/gif/GifPainter.h"
#include "codecs/avif/AVIFImage.h"
#include "codecs/jxl/JXLImage.h"
#include "codecs/png/ApngReader.h"
#include "codecs/png/pngimage.h"
#include "codecs/webp/WebPImage.h"
#include "codecs/webp/WebPLibrary.h"
#include "imaging/Bitmap.h"
#include "imaging/Canvas.h"
#include "imaging/Steps.h"
#include "imaging/Picture.h"
#include "runtime/Clock.h"
#include "runtime/Exception.h"
#include "runtime/FileNames.h"
#include "runtime/ResourceLimit.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// Turns a picture file into a list of full-size 24-bit frames with delays, and writes such a list
// back as one animated file. Loading picks its road by the type of graphic the file was read into:
// a GIF is played through its own painter, an animated WebP goes to its decoder, and the rest
// becomes a single still frame. On the way out, the frames are encoded one at a time as stills and
// then wrapped in a WebP or APNG container. Both encoders build the file in memory and refuse an
// animation without frames, and saving comes last.
constexpr const char* kMsgAnimationEncode = "Erreur d'encodage de l'animation (%s)";

// Copies the pixels into a new bitmap, because the GIF painter keeps drawing on the same screen
// and frames sharing it would all show the last picture. The source must already be pf24bit: its
// bytes are taken unchanged, Stride() times Height() of them, and labelled as that format.
std::shared_ptr<TBitmap> copyOf(const TBitmap& source) {
    auto copy = std::make_shared<TBitmap>();
    const size_t size = source.Stride() * size_t(source.Height());
    copy->SetImage(pf24bit, source.Width(), source.Height(), std::vector<uint8_t>(source.Bits(), source.Bits() + size));
    return copy;
}

// The first graphic control extension decides. Its delay counts hundredths of a second, so a
// stored 7 becomes 70 ms; a frame without the extension gets 0.
int delayOf(const TGIFSubImage& frame) {
    for (int e = 0; e < frame.Extensions().Count(); ++e)
        if (const auto* c = dynamic_cast<const TGIFGraphicControlExtension*>(&frame.Extensions()[e]))
            return c->Delay() * 10;
    return 0;
}

// Whether the file can be read a second time: a regular file (a FIFO or a
// device gave its bytes to the first read).
bool rereadable(const std::string& fileName) {
    std::error_code error;
    return std::filesystem::is_regular_file(fileName, error);
}

std::vector<uint8_t> readWholeFile(const std::string& fileName) {
    TFileStream stream(fileName);
    return ReadStreamForDecoding(stream, "Fichier trop grand (plus de 1 Gio)");
}

// The beginning of a file, enough for the chunks before a PNG's image data
// in every file seen in practice.
std::vector<uint8_t> readFileHead(const std::string& fileName, size_t bytes) {
    TFileStream stream(fileName);
    std::vector<uint8_t> head(bytes);
    head.resize(stream.Read(head.data(), head.size()));
    return head;
}

}  // namespace

bool IsAnimatedPicture(const TGraphic& graphic, const std::string& fileName) {
    if (dynamic_cast<const TGIFImage*>(&graphic) != nullptr) return true;
    if (const auto* webp = dynamic_cast<const TWebPGraphic*>(&graphic)) return webp->Animated();
    if (const auto* jxl = dynamic_cast<const TJXLGraphic*>(&graphic)) return jxl->Animated();
    if (!rereadable(fileName)) return false;
    try {
        if (dynamic_cast<const TPNGObject*>(&graphic) != nullptr) {
            const std::vector<uint8_t> head = readFileHead(fileName, size_t(1) << 20);
            return IsAPNG(head) || (head.size() == size_t(1) << 20 && IsAPNG(readWholeFile(fileName)));
        }
        if (dynamic_cast<const TAVIFGraphic*>(&graphic) != nullptr) return IsAVIFSequence(readWholeFile(fileName));
    } catch (const Exception&) {
        return false;
    }
    return false;
}

TAnimation ComposeGIFAnimation(TGIFImage& image, int frameLimit, bool keepPictures) {
    TAnimation animation;
    animation.width = image.Width();
    animation.height = image.Height();
    animation.loopCount = 1;
    for (int i = 0; i < image.Images().Count(); ++i) {
        const TGIFExtensionList& extensions = image.Images()[i].Extensions();
        for (int e = 0; e < extensions.Count(); ++e)
            if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(&extensions[e])) {
                animation.loopCount = loop->Repeats;
                i = image.Images().Count();
                break;
            }
    }
    if (image.Empty() || animation.width <= 0 || animation.height <= 0) return animation;
    CheckPictureSize(animation.width, animation.height);

    // The painter draws onto a white screen of the image's size, transparent
    // pixels showing the white (and disposal to background restoring it).
    TBitmap screen;
    screen.SetImage(pf24bit, animation.width, animation.height,
                    std::vector<uint8_t>(BytesPerScanline(animation.width, 24) * size_t(animation.height), 0xFF));
    TPixelBudget budget;
    TManualClock clock;
    const TClock* savedClock = image.PainterClock;
    const std::optional<TColor> savedBackdrop = image.BackdropColor;
    const TNotifyEvent savedShown = image.OnFrameShown;
    struct Restore {
        TGIFImage& image;
        const TClock* clock;
        std::optional<TColor> backdrop;
        TNotifyEvent shown;
        ~Restore() {
            image.PainterClock = clock;
            image.BackdropColor = backdrop;
            image.OnFrameShown = shown;
        }
    } restore{image, savedClock, savedBackdrop, savedShown};
    image.PainterClock = &clock;
    image.BackdropColor = clWhite;
    image.OnFrameShown = [&](TObject* sender) {
        auto* painter = dynamic_cast<TGIFPainter*>(sender);
        const int index = painter ? painter->ActiveImage() : -1;
        const int delay = index >= 0 && index < image.Images().Count() ? delayOf(image.Images()[index]) : 0;
        // Only the frames kept count against the budget: the screen itself
        // is one picture whatever the number of frames.
        std::shared_ptr<TBitmap> picture;
        if (keepPictures) {
            budget.Take(animation.width, animation.height);
            picture = copyOf(screen);
        }
        animation.frames.push_back({std::move(picture), delay});
        if (frameLimit > 0 && int(animation.frames.size()) >= frameLimit && painter != nullptr) painter->Terminate();
    };
    const GifDrawFlags flags = GifDrawFlags{}.With(dfTransparent).With(dfAnimate);
    image.StartPainter(flags, screen.Canvas(), TRect{0, 0, animation.width, animation.height});
    return animation;
}

namespace {

// The animation of a loaded picture (LoadAnimation).
TAnimation loadAnimation(TPicture& picture, const std::string& fileName, TAnimationFacts* facts, int frameLimit,
                         bool keepPictures) {
    if (auto* gif = dynamic_cast<TGIFImage*>(picture.Graphic())) {
        if (facts) {
            facts->paletteSize = gif->GlobalColorMap().Count();
            for (int i = 0; i < gif->Images().Count(); ++i) facts->interlaced |= gif->Images()[i].Interlaced();
            if (gif->Images().Count() > 0 && gif->Images()[0].HasTransparency)
                facts->transparentIndex = gif->Images()[0].FillValue();
        }
        return ComposeGIFAnimation(*gif, frameLimit, keepPictures);
    }
    if (auto* webp = dynamic_cast<TWebPGraphic*>(picture.Graphic()); webp && webp->Animated())
        return DecodeWebPAnimation(webp->FileBytes(), frameLimit, keepPictures);
    if (auto* jxl = dynamic_cast<TJXLGraphic*>(picture.Graphic()); jxl && jxl->Animated())
        return DecodeJXLAnimation(jxl->FileBytes());
    // PNG and AVIF pictures hold only their first image: an APNG or an AVIF
    // sequence is read again whole.
    if ((dynamic_cast<TPNGObject*>(picture.Graphic()) != nullptr || dynamic_cast<TAVIFGraphic*>(picture.Graphic())) &&
        rereadable(fileName)) {
        const std::vector<uint8_t> file = readWholeFile(fileName);
        if (dynamic_cast<TPNGObject*>(picture.Graphic()) != nullptr && IsAPNG(file)) return DecodeAPNG(file);
        if (dynamic_cast<TAVIFGraphic*>(picture.Graphic()) != nullptr && IsAVIFSequence(file))
            return DecodeAVIFAnimation(file);
    }
    // One still frame: the picture drawn onto white as the window shows it.
    TPictureMetadata metadata = picture.Graphic() != nullptr ? picture.Graphic()->Metadata() : TPictureMetadata{};
    const TBitmap* original = MakeRenderOriginal(picture);
    if (original == nullptr || original->Empty()) throw EInvalidGraphic("l'image est vide");
    TBitmap still;
    RenderSteps({}, *original, still);
    still.SetPixelFormat(pf24bit);
    TAnimation animation;
    animation.width = still.Width();
    animation.height = still.Height();
    animation.loopCount = 0;
    animation.frames.push_back({copyOf(still), 0});
    animation.metadata = std::move(metadata);
    return animation;
}

}  // namespace

TAnimation LoadAnimation(const std::string& fileName, TAnimationFacts* facts, int frameLimit, bool keepPictures) {
    TPicture picture;
    picture.LoadFromFile(fileName);
    TAnimation animation = loadAnimation(picture, fileName, facts, frameLimit, keepPictures);
    animation.contentNote = picture.ContentNote();
    return animation;
}


bool KindAnimates(TExportKind kind) { return FormatOf(kind).writeAnimation != nullptr; }

namespace {

void le24(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v >> 16));
}

void chunk(std::vector<uint8_t>& out, const char* fourcc, const std::vector<uint8_t>& body) {
    out.insert(out.end(), fourcc, fourcc + 4);
    const auto size = uint32_t(body.size());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) out.push_back(0);
}

// An animated WebP of one frame: VP8X with the animation flag (and the
// alpha flag when the frame has alpha), ANIM (white background, the loop
// count) and one ANMF holding the still's image chunks, not blended.
std::vector<uint8_t> oneFrameAnimatedWebP(const std::vector<uint8_t>& still, int width, int height, int durationMs,
                                          int loopCount) {
    // The image chunks of the still file: ALPH, VP8 or VP8L (VP8X dropped).
    std::vector<uint8_t> image;
    bool alpha = false;
    for (size_t at = 12; at + 8 <= still.size();) {
        const std::string fourcc(still.begin() + long(at), still.begin() + long(at) + 4);
        const size_t size = size_t(still[at + 4]) | size_t(still[at + 5]) << 8 | size_t(still[at + 6]) << 16 |
                            size_t(still[at + 7]) << 24;
        if (size > still.size() - at - 8) throw EInvalidGraphicOperation(FormatMessage(kMsgAnimationEncode, {"WebP"}));
        if (fourcc == "ALPH" || fourcc == "VP8 " || fourcc == "VP8L") {
            image.insert(image.end(), still.begin() + long(at), still.begin() + long(at + 8 + size));
            if (size % 2 != 0) image.push_back(0);
            alpha |= fourcc == "ALPH";
        }
        at += 8 + size + size % 2;
    }
    std::vector<uint8_t> vp8x{uint8_t(0x02 | (alpha ? 0x10 : 0)), 0, 0, 0};
    le24(vp8x, uint32_t(width - 1));
    le24(vp8x, uint32_t(height - 1));
    const std::vector<uint8_t> anim{0xFF, 0xFF, 0xFF, 0xFF, uint8_t(loopCount), uint8_t(loopCount >> 8)};
    std::vector<uint8_t> anmf;
    le24(anmf, 0);  // x offset / 2
    le24(anmf, 0);  // y offset / 2
    le24(anmf, uint32_t(width - 1));
    le24(anmf, uint32_t(height - 1));
    le24(anmf, uint32_t(durationMs));
    anmf.push_back(0x02);  // no blending, no disposal
    anmf.insert(anmf.end(), image.begin(), image.end());
    std::vector<uint8_t> body{'W', 'E', 'B', 'P'};
    chunk(body, "VP8X", vp8x);
    chunk(body, "ANIM", anim);
    chunk(body, "ANMF", anmf);
    std::vector<uint8_t> file{'R', 'I', 'F', 'F'};
    const auto size = uint32_t(body.size());
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(size >> (8 * i)));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace

// Every frame is encoded whole (the export road's still encoding) and put
// in the container as it is: no frame merged with an equal neighbour and no
// delay changed, so the file has the animation's frames, delays and loop
// count exactly.
std::vector<uint8_t> EncodeAnimatedWebP(const TAnimation& animation, const TExportOptions& options) {
    if (animation.frames.empty()) throw EInvalidGraphicOperation(FormatMessage(kMsgAnimationEncode, {"vide"}));
    const TWebPLibrary& webp = WebP();
    struct Mux {
        const TWebPLibrary& webp;
        WebPMux* m;
        ~Mux() { webp.WebPMuxDelete(m); }
    } mux{webp, webp.MuxNew()};
    if (mux.m == nullptr) throw EOutOfResources(kMsgOutOfMemory);
    auto check = [](WebPMuxError e) {
        if (e == WEBP_MUX_MEMORY_ERROR) throw EOutOfResources(kMsgOutOfMemory);
        if (e != WEBP_MUX_OK) throw EInvalidGraphicOperation(FormatMessage(kMsgAnimationEncode, {std::to_string(int(e))}));
    };
    for (const TAnimationFrame& frame : animation.frames) {
        if (frame.picture->Width() != animation.width || frame.picture->Height() != animation.height)
            throw EInvalidGraphicOperation(FormatMessage(kMsgAnimationEncode, {"tailles différentes"}));
        const std::vector<uint8_t> still = EncodeWebP(*frame.picture, options);
        WebPMuxFrameInfo info{};
        info.bitstream = WebPData{still.data(), still.size()};
        info.x_offset = info.y_offset = 0;
        info.duration = std::clamp(frame.delayMs, 0, (1 << 24) - 1);
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        check(webp.WebPMuxPushFrame(mux.m, &info, 1));
    }
    WebPMuxAnimParams params;
    params.bgcolor = 0xFFFFFFFF;
    params.loop_count = std::clamp(animation.loopCount, 0, 65535);
    // The muxer writes a lone frame as a still picture, dropping its delay
    // and loop count: that animation is assembled here.
    if (animation.frames.size() == 1)
        return oneFrameAnimatedWebP(EncodeWebP(*animation.frames[0].picture, options), animation.width,
                                    animation.height, std::clamp(animation.frames[0].delayMs, 0, (1 << 24) - 1),
                                    params.loop_count);
    check(webp.WebPMuxSetAnimationParams(mux.m, &params));
    WebPData data;
    WebPDataInit(&data);
    check(webp.WebPMuxAssemble(mux.m, &data));
    std::vector<uint8_t> file(data.bytes, data.bytes + data.size);
    webp.DataClear(&data);
    return file;
}

namespace {

struct PngParts {
    std::vector<uint8_t> header;              // IHDR data
    std::vector<std::vector<uint8_t>> data;   // IDAT data, chunk by chunk
};

// One frame through our PNG writer (its defaults), split into its chunks.
PngParts pngPartsOf(const TBitmap& frame) {
    TPNGObject png;
    png.Assign(&frame);
    TMemoryStream out;
    png.SaveToStream(out);
    const std::vector<uint8_t>& bytes = out.Bytes();
    TByteReader in(bytes, kMsgAnimationEncode);
    in.Skip(kPngSignature.size());
    PngParts parts;
    // A chunk takes at least 12 bytes: length, type and CRC of 4 each around a possibly empty
    // body. A length running past the end raises the reader's error.
    while (in.Left() >= 12) {
        const uint32_t length = in.Be32();
        const auto type = in.Bytes(4);
        const auto body = in.Bytes(length);
        in.Skip(4);  // CRC
        const std::string name(type.begin(), type.end());
        // Only IHDR and IDAT bodies are kept, and copied, since the spans point into a stream
        // local to this function.
        if (name == "IHDR") parts.header.assign(body.begin(), body.end());
        if (name == "IDAT") parts.data.emplace_back(body.begin(), body.end());
    }
    return parts;
}

}  // namespace

TApngDelay ApngDelay(int delayMs) {
    const int64_t ms = std::max(delayMs, 0);
    // Thousandths while they fit; then the hundredths a GIF's delays are
    // counted in (up to 655.35 s, exact for every GIF delay); then seconds.
    if (ms <= 65535) return {uint16_t(ms), 1000};
    if ((ms + 5) / 10 <= 65535) return {uint16_t((ms + 5) / 10), 100};
    return {uint16_t(std::min<int64_t>((ms + 500) / 1000, 65535)), 1};
}

// APNG: the first frame is the default image (fcTL before its IDAT); every
// frame covers the whole canvas, is not disposed and replaces what is there,
// so each shows exactly its composed picture. Delays in milliseconds.
std::vector<uint8_t> EncodeAPNG(const TAnimation& animation) {
    if (animation.frames.empty()) throw EInvalidGraphicOperation(FormatMessage(kMsgAnimationEncode, {"vide"}));
    TMemoryStream out;
    out.WriteBuffer(kPngSignature.data(), kPngSignature.size());
    uint32_t sequence = 0;
    std::vector<uint8_t> firstHeader;
    for (size_t i = 0; i < animation.frames.size(); ++i) {
        const TAnimationFrame& frame = animation.frames[i];
        PngParts parts = pngPartsOf(*frame.picture);
        if (i == 0) {
            firstHeader = parts.header;
            WritePngChunk(out, "IHDR", parts.header.data(), parts.header.size());
            std::vector<uint8_t> actl;
            TByteWriter w(actl);
            w.be32(uint32_t(animation.frames.size()));
            w.be32(uint32_t(std::max(animation.loopCount, 0)));
            WritePngChunk(out, "acTL", actl.data(), actl.size());
        } else if (parts.header != firstHeader) {
            throw EInvalidGraphicOperation(FormatMessage(kMsgAnimationEncode, {"images de formats différents"}));
        }
        std::vector<uint8_t> fctl;
        TByteWriter w(fctl);
        w.be32(sequence++);
        w.be32(uint32_t(animation.width));
        w.be32(uint32_t(animation.height));
        w.be32(0);  // x offset
        w.be32(0);  // y offset
        const TApngDelay delay = ApngDelay(frame.delayMs);
        w.be16(delay.numerator);
        w.be16(delay.denominator);
        w.u8(0);       // dispose: none
        w.u8(0);       // blend: source
        WritePngChunk(out, "fcTL", fctl.data(), fctl.size());
        for (const std::vector<uint8_t>& data : parts.data) {
            if (i == 0) {
                WritePngChunk(out, "IDAT", data.data(), data.size());
                continue;
            }
            std::vector<uint8_t> fdat;
            TByteWriter f(fdat);
            f.be32(sequence++);
            f.bytes(data);
            WritePngChunk(out, "fdAT", fdat.data(), fdat.size());
        }
    }
    WritePngChunk(out, "IEND", nullptr, 0);
    return out.Bytes();
}

void WriteAnimation(TExportKind kind, const TAnimation& animation, TStream& out, const TExportOptions& options) {
    const TFormatRow& row = FormatOf(kind);
    if (row.writeAnimation == nullptr)
        throw EInvalidGraphicOperation(FormatMessage(kMsgAnimationEncode, {"format fixe"}));
    row.writeAnimation(animation, out, options);
}

void ExportAnimation(TExportKind kind, const TAnimation& animation, const std::string& fileName,
                     const TExportOptions& options) {
    // Encoded whole first: a failing encoder leaves nothing to save.
    TMemoryStream file;
    WriteAnimation(kind, animation, file, options);
    SaveFileSafely(fileName, [&](TStream& s) { s.WriteBuffer(file.Bytes()); });
}

}  // namespace lumivance
