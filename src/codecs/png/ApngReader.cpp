// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/png/ApngReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/ByteReader.h"
#include "codecs/RgbaRows.h"
#include "codecs/png/PngLibrary.h"
#include "codecs/png/pngimage.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"

namespace lumivance {

namespace {

// Turns an animated PNG into a list of full-canvas bitmaps with delays. parse walks the chunks
// once and gathers, for each frame control, its rectangle and its joined compressed data; with
// headOnly it stops at the first IDAT, which is all IsAPNG needs. DecodeAPNG then wraps each frame
// as a small still PNG in memory (framePng), has libpng expand it to RGBA (decodeRgba), composes
// it onto one canvas, copies that canvas to a bitmap and finally applies the disposal. Frames must
// be handled in file order, because each one is drawn on what the previous one left. Format errors
// end in EInvalidGraphic through invalid, while libpng errors jump back into decodeRgba and come
// out as false.
[[noreturn]] void invalid(const std::string& why) {
    throw EInvalidGraphic(FormatMessage(kMsgInvalidAPNG, {why}));
}

// Has the signature TByteReader wants for its callback; the argument is dropped because the
// message is the same wherever the data ends.
[[noreturn]] void truncated(const char*) { invalid("fichier tronqué"); }

constexpr uint8_t kDisposeNone = 0, kDisposeBackground = 1, kDisposePrevious = 2;
constexpr uint8_t kBlendSource = 0, kBlendOver = 1;

struct TFrameControl {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    uint16_t delayNum = 0, delayDen = 0;
    uint8_t dispose = kDisposeNone, blend = kBlendSource;
};

struct TFrameData {
    TFrameControl control;
    std::vector<uint8_t> data;  // the frame's zlib stream, IDAT or fdAT bodies joined
};

struct TApngFile {
    std::vector<uint8_t> header;        // IHDR body
    std::vector<uint8_t> palette, transparency;
    uint32_t width = 0, height = 0;
    bool animated = false;              // acTL before the image data
    uint32_t frameCount = 0;            // as the control chunk says
    uint32_t plays = 0;
    std::vector<TFrameData> frames;
};

// The rectangle it returns is non-empty and lies inside the canvas; the pointer arithmetic in
// DecodeAPNG relies on that and checks nothing again.
TFrameControl frameControl(std::span<const uint8_t> body, uint32_t width, uint32_t height) {
    if (body.size() != 26) invalid("bloc fcTL de taille incorrecte");
    TByteReader in(body, "", truncated);
    in.Skip(4);  // sequence number
    TFrameControl f;
    f.width = in.Be32();
    f.height = in.Be32();
    f.x = in.Be32();
    f.y = in.Be32();
    f.delayNum = in.Be16();
    f.delayDen = in.Be16();
    f.dispose = in.U8();
    f.blend = in.U8();
    // Each offset is tested before it is subtracted, so width - f.x cannot wrap, whereas f.x +
    // f.width could. On a canvas 100 wide, x = 90 with width 20 is refused since 20 > 10.
    if (f.width == 0 || f.height == 0 || f.x > width || f.y > height || f.width > width - f.x ||
        f.height > height - f.y)
        invalid("image hors du canevas");
    // Both sets of modes are numbered from 0 without gaps, so one upper bound is enough.
    if (f.dispose > kDisposePrevious || f.blend > kBlendOver) invalid("mode de disposition ou de fusion inconnu");
    return f;
}

// The chunks of the file, those it uses checked against their CRC. Only the
// beginning is read when headOnly is set: up to the first image data.
TApngFile parse(std::span<const uint8_t> file, bool headOnly) {
    if (file.size() < kPngSignature.size() || !std::equal(kPngSignature.begin(), kPngSignature.end(), file.begin()))
        invalid("signature PNG absente");
    TByteReader in(file, "", truncated);
    in.Skip(kPngSignature.size());
    TApngFile png;
    // seenData is set by the first IDAT and closes the door to palette, transparency and animation
    // control. inDefault is true while the latest frame control is one that preceded the image
    // data.
    bool seenData = false, inDefault = false;
    TFrameData* current = nullptr;
    while (in.Left() > 0) {
        const uint32_t length = in.Be32();
        if (length > 0x7FFFFFFFu) invalid("bloc trop long");
        const auto type = in.Bytes(4);
        const auto body = in.Bytes(length);
        const uint32_t crc = in.Be32();
        const std::string name(type.begin(), type.end());
        // The chunks the frames are made of must be whole; others are not
        // read, so a damaged one (a text, a time) costs nothing.
        static const char* const used[] = {"IHDR", "PLTE", "tRNS", "acTL", "fcTL", "IDAT", "fdAT"};
        const bool needed = std::find(std::begin(used), std::end(used), name) != std::end(used);
        // The CRC covers the four type bytes and the body but not the length, so it is computed in
        // two chained steps.
        if (needed && PngCrc32(PngCrc32(0, type.data(), 4), body.data(), body.size()) != crc) invalid("CRC incorrect");
        // An empty header means this is the first chunk, which must be IHDR. A later IHDR matches
        // no branch below and is ignored.
        if (png.header.empty()) {
            if (name != "IHDR" || length != 13) invalid("en-tête IHDR absent");
            png.header.assign(body.begin(), body.end());
            png.width = TByteReader(body, "", truncated).Be32At(0);
            png.height = TByteReader(body, "", truncated).Be32At(4);
            if (png.width == 0 || png.height == 0) invalid("largeur ou hauteur nulle");
            // The size limit is applied before any canvas exists; frames cannot exceed it since
            // they must fit in the canvas.
            CheckPictureSize(png.width, png.height);
            continue;
        }
        if (name == "PLTE" && !seenData) {
            png.palette.assign(body.begin(), body.end());
        } else if (name == "tRNS" && !seenData) {
            png.transparency.assign(body.begin(), body.end());
        } else if (name == "acTL" && !seenData) {
            if (length != 8) invalid("bloc acTL de taille incorrecte");
            png.animated = true;
            png.frameCount = TByteReader(body, "", truncated).Be32At(0);
            png.plays = TByteReader(body, "", truncated).Be32At(4);
        } else if (name == "fcTL" && png.animated) {
            const TFrameControl control = frameControl(body, png.width, png.height);
            if (!seenData) {
                // The default image is the first frame: it covers the canvas.
                if (control.x != 0 || control.y != 0 || control.width != png.width || control.height != png.height)
                    invalid("la première image ne couvre pas le canevas");
                inDefault = true;
            } else {
                inDefault = false;
            }
            png.frames.push_back({control, {}});
            // push_back may move the frames, so the pointer is taken again after each one; the old
            // value must not be used.
            current = &png.frames.back();
        } else if (name == "IDAT") {
            if (headOnly) return png;
            seenData = true;
            // The default image's data belongs to the first frame only when
            // a frame control came before it.
            if (inDefault && current != nullptr) current->data.insert(current->data.end(), body.begin(), body.end());
        } else if (name == "fdAT" && current != nullptr && !inDefault) {
            if (length < 4) invalid("bloc fdAT trop court");
            // The first 4 bytes are the sequence number; what follows continues the same zlib
            // stream as earlier fdAT bodies.
            current->data.insert(current->data.end(), body.begin() + 4, body.end());
        } else if (name == "IEND") {
            break;
        }
    }
    if (png.header.empty()) invalid("en-tête IHDR absent");
    return png;
}

// at never passes size, which keeps the subtraction in readMemory from wrapping.
struct MemoryRead {
    const uint8_t* data;
    size_t size, at = 0;
};

void readMemory(png_structp png, png_bytep to, png_size_t count) {
    auto* m = static_cast<MemoryRead*>(Png().png_get_io_ptr(png));
    if (count > m->size - m->at) Png().Error(png, "truncated");
    std::memcpy(to, m->data + m->at, count);
    m->at += count;
}

// libpng requires that an error handler never return, so control goes back to the setjmp in
// decodeRgba.
void onError(png_structp png, png_const_charp) { Png().LongJump(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// One frame's PNG decoded into rgba (width × height × 4, prepared by the
// caller), through libpng with the still reader's sample conversions.
// Kept free of objects with destructors: libpng leaves it through longjmp.
bool decodeRgba(const std::vector<uint8_t>& png, uint32_t width, uint32_t height, uint8_t* rgba, png_bytep* rows) {
    const TPngLibrary& lib = Png();
    png_structp p = lib.png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    png_infop info = p != nullptr ? lib.png_create_info_struct(p) : nullptr;
    if (p == nullptr || info == nullptr) {
        lib.png_destroy_read_struct(&p, &info, nullptr);
        return false;
    }
    // Any libpng error below lands here a second time with a non-zero value; p and info are set
    // before this point and not changed afterwards, so they can still be released.
    if (setjmp(lib.JumpBuffer(p))) {
        lib.png_destroy_read_struct(&p, &info, nullptr);
        return false;
    }
    MemoryRead m{png.data(), png.size()};
    // libpng's default limit is one million pixels per side; it is raised here because the canvas
    // size was already checked in parse.
    lib.png_set_user_limits(p, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    lib.png_set_read_fn(p, &m, readMemory);
    lib.png_read_info(p, info);
    if (lib.png_get_image_width(p, info) != width || lib.png_get_image_height(p, info) != height) lib.Error(p, "size");
    // These transforms bring every colour type to 8-bit RGBA: palettes, low-depth grey and tRNS
    // are expanded, 16-bit samples cut to 8, grey tripled, and alpha 255 added where there is
    // none.
    lib.png_set_expand(p);
    lib.png_set_strip_16(p);
    lib.png_set_gray_to_rgb(p);
    lib.png_set_add_alpha(p, 0xFF, PNG_FILLER_AFTER);
    lib.png_set_interlace_handling(p);
    lib.png_read_update_info(p, info);
    // The caller's buffer holds exactly width × 4 bytes per row, so another layout must stop
    // before any row is written.
    if (lib.png_get_channels(p, info) != 4 || lib.png_get_rowbytes(p, info) != size_t(width) * 4) lib.Error(p, "layout");
    for (uint32_t y = 0; y < height; ++y) rows[y] = rgba + size_t(y) * width * 4;
    lib.png_read_image(p, rows);
    lib.png_destroy_read_struct(&p, &info, nullptr);
    return true;
}

void appendChunk(std::vector<uint8_t>& out, const char* name, const uint8_t* data, size_t size) {
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    };
    be32(uint32_t(size));
    // Taken after the length, so that the checksum starts at the chunk name; hence size + 4.
    const size_t start = out.size();
    out.insert(out.end(), name, name + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    be32(PngCrc32(0, out.data() + start, size + 4));
}

// The frame as a PNG file of its own: the file's header at the frame's
// size, its palette and transparency, the frame's image data.
std::vector<uint8_t> framePng(const TApngFile& png, const TFrameData& frame) {
    std::vector<uint8_t> out(kPngSignature.begin(), kPngSignature.end());
    std::vector<uint8_t> header = png.header;
    // Only the first 8 header bytes change, big-endian: a width of 300 becomes 0, 0, 1, 44. Bit
    // depth, colour type and interlacing stay those of the file.
    for (int i = 0; i < 4; ++i) {
        header[size_t(i)] = uint8_t(frame.control.width >> (24 - 8 * i));
        header[size_t(4 + i)] = uint8_t(frame.control.height >> (24 - 8 * i));
    }
    appendChunk(out, "IHDR", header.data(), header.size());
    if (!png.palette.empty()) appendChunk(out, "PLTE", png.palette.data(), png.palette.size());
    if (!png.transparency.empty()) appendChunk(out, "tRNS", png.transparency.data(), png.transparency.size());
    appendChunk(out, "IDAT", frame.data.data(), frame.data.size());
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

// Source over destination, both straight (not premultiplied) 8-bit RGBA.
void blendOver(const uint8_t* s, uint8_t* d) {
    const unsigned sa = s[3];
    if (sa == 255) {
        std::memcpy(d, s, 4);
        return;
    }
    // Besides saving work, this keeps outA above zero for the division below.
    if (sa == 0) return;
    const unsigned da = d[3];
    // Alphas on a scale of 255 × 255, so nothing is rounded before the end.
    const unsigned outA = sa * 255 + da * (255 - sa);
    for (int c = 0; c < 3; ++c)
        d[c] = uint8_t((s[c] * sa * 255 + d[c] * da * (255 - sa) + outA / 2) / outA);
    d[3] = uint8_t((outA + 127) / 255);
}

int delayMsOf(const TFrameControl& f) {
    // A zero denominator means hundredths of a second, as the APNG format defines. Adding den / 2
    // rounds to nearest: 1/30 gives 1015 / 30 = 33 ms.
    const unsigned den = f.delayDen == 0 ? 100 : f.delayDen;
    return int((unsigned(f.delayNum) * 1000u + den / 2) / den);
}

}  // namespace

bool IsAPNG(std::span<const uint8_t> file) {
    try {
        const TApngFile png = parse(file, true);
        // Here the declared frame count matters; DecodeAPNG goes by the frames it found instead.
        return png.animated && png.frameCount > 0;
    } catch (const Exception&) {
        return false;
    }
}

TAnimation DecodeAPNG(std::span<const uint8_t> file) {
    TApngFile png = parse(file, false);
    if (!png.animated || png.frames.empty())
        invalid("pas d'animation");
    TAnimation animation;
    animation.width = int(png.width);
    animation.height = int(png.height);
    animation.loopCount = int(std::min<uint32_t>(png.plays, 65535));
    const size_t canvasBytes = size_t(png.width) * png.height * 4;
    TPixelBudget budget;
    // Starts as transparent black, so areas no frame has touched have alpha 0.
    std::vector<uint8_t> canvas = CatchOutOfMemory([&] { return std::vector<uint8_t>(canvasBytes, 0); });
    std::vector<uint8_t> previous, rgba;
    std::vector<png_bytep> rows;
    for (size_t i = 0; i < png.frames.size(); ++i) {
        const TFrameData& frame = png.frames[i];
        const TFrameControl& f = frame.control;
        if (frame.data.empty()) invalid("image sans données");
        // Charged at canvas size even for a tiny frame, because each frame yields a full-canvas
        // bitmap.
        budget.Take(png.width, png.height);
        CatchOutOfMemory([&] {
            rgba.resize(size_t(f.width) * f.height * 4);
            rows.resize(f.height);
        });
        if (!decodeRgba(framePng(png, frame), f.width, f.height, rgba.data(), rows.data()))
            invalid("données d'image incorrectes");
        const uint8_t dispose = (i == 0 && f.dispose == kDisposePrevious) ? kDisposeBackground : f.dispose;
        // Saved before the frame is drawn, since this is the state to go back to.
        if (dispose == kDisposePrevious) previous = canvas;
        for (uint32_t y = 0; y < f.height; ++y) {
            const uint8_t* s = rgba.data() + size_t(y) * f.width * 4;
            // With a canvas 100 wide and a frame at (10, 5), row 0 starts at byte (500 + 10) × 4 =
            // 2040.
            uint8_t* d = canvas.data() + ((size_t(f.y) + y) * png.width + f.x) * 4;
            if (f.blend == kBlendSource)
                std::memcpy(d, s, size_t(f.width) * 4);
            else
                for (uint32_t x = 0; x < f.width; ++x) blendOver(s + 4 * x, d + 4 * x);
        }
        auto picture = std::make_shared<TBitmap>();
        // The picture is taken between drawing and disposal; disposing first would erase the frame
        // from its own picture.
        BitmapFromRGBA(*picture, canvas.data(), size_t(png.width) * 4, animation.width, animation.height, 4);
        animation.frames.push_back({std::move(picture), delayMsOf(f)});
        if (dispose == kDisposeBackground) {
            for (uint32_t y = 0; y < f.height; ++y)
                std::memset(canvas.data() + ((size_t(f.y) + y) * png.width + f.x) * 4, 0, size_t(f.width) * 4);
        } else if (dispose == kDisposePrevious) {
            // Restores without copying; previous then holds the discarded canvas and is
            // overwritten before its next use.
            canvas.swap(previous);
        }
    }
    return animation;
}

}  // namespace lumivance
