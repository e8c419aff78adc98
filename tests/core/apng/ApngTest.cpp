// SPDX-License-Identifier: GPL-3.0-or-later
// APNG reading: blending, disposal, offsets, delays and play count on files
// built here chunk by chunk, damaged files, and our own APNG writer's files
// read back.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/AnimationFrames.h"
#include "codecs/png/ApngReader.h"
#include "codecs/png/pngimage.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

using namespace lumivance;
using namespace lumivance::test;

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// The defaults describe a frame shown for 10/100 s that replaces what is under it (blend 0) and
// stays on the canvas (dispose 0).
struct Frame {
    uint32_t w = 0, h = 0, x = 0, y = 0;
    std::vector<Rgba> pixels;  // w × h
    uint16_t delayNum = 10, delayDen = 100;
    uint8_t dispose = 0, blend = 0;
};

// PNG stores its numbers with the highest byte first, whatever the machine's own order.
void be32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void be16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    // The length counts the body alone, while the CRC covers the type and the body; that is why
    // the two are joined before it is computed.
    be32(out, uint32_t(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    be32(out, PngCrc32(0, typed.data(), typed.size()));
}

std::vector<uint8_t> zlibRows(const Frame& f) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < f.h; ++y) {
        // Each PNG row starts with a byte naming its filter; 0 leaves the pixel bytes as they are.
        raw.push_back(0);  // filter: none
        for (uint32_t x = 0; x < f.w; ++x) {
            const Rgba& p = f.pixels[y * f.w + x];
            raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
        }
    }
    // compressBound gives the worst case. compress then replaces size with the length really used,
    // and the buffer is cut to it.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(size);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that has a result.
    EXPECT_EQ(compress(z.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
    z.resize(size);
    return z;
}

// An 8-bit RGBA APNG of the frames on a w × h canvas; the first frame is
// the default image unless defaultImage is given (shown without animation,
// not a frame).
std::vector<uint8_t> buildApng(uint32_t w, uint32_t h, const std::vector<Frame>& frames, uint32_t plays,
                               const Frame* defaultImage = nullptr) {
    std::vector<uint8_t> out(kPngSignature.begin(), kPngSignature.end());
    std::vector<uint8_t> ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    // 8 bits per channel, colour type 6 (RGBA), then the standard compression and filter methods
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    std::vector<uint8_t> actl;
    // The count leaves out a separate default image, since that is not a frame.
    be32(actl, uint32_t(frames.size()));
    be32(actl, plays);
    chunk(out, "acTL", actl);
    // fcTL and fdAT chunks share one run of sequence numbers. With the first frame in IDAT, frame
    // 0 has fcTL 0 and frame 1 has fcTL 1 and fdAT 2.
    uint32_t sequence = 0;
    auto fctl = [&](const Frame& f) {
        std::vector<uint8_t> b;
        be32(b, sequence++);
        be32(b, f.w);
        be32(b, f.h);
        be32(b, f.x);
        be32(b, f.y);
        be16(b, f.delayNum);
        be16(b, f.delayDen);
        b.push_back(f.dispose);
        b.push_back(f.blend);
        chunk(out, "fcTL", b);
    };
    // An IDAT that comes before the first fcTL belongs to no frame.
    if (defaultImage != nullptr) chunk(out, "IDAT", zlibRows(*defaultImage));
    for (size_t i = 0; i < frames.size(); ++i) {
        fctl(frames[i]);
        // The first frame's pixels go into IDAT, which carries no sequence number, so the number
        // is not advanced here.
        if (i == 0 && defaultImage == nullptr) {
            chunk(out, "IDAT", zlibRows(frames[i]));
            continue;
        }
        std::vector<uint8_t> fdat;
        // An fdAT body is the sequence number followed by the same zlib data an IDAT would hold.
        be32(fdat, sequence++);
        const std::vector<uint8_t> z = zlibRows(frames[i]);
        fdat.insert(fdat.end(), z.begin(), z.end());
        chunk(out, "fdAT", fdat);
    }
    chunk(out, "IEND", {});
    return out;
}

Frame solid(uint32_t w, uint32_t h, Rgba c) {
    Frame f;
    f.w = w;
    f.h = h;
    f.pixels.assign(size_t(w) * h, c);
    return f;
}

// Straight-alpha "over", in floating point: the reference for blending.
Rgba over(Rgba s, Rgba d) {
    const double sa = s.a / 255.0, da = d.a / 255.0, oa = sa + da * (1 - sa);
    // Two fully transparent pixels have no colour to weigh, and the division below would be by
    // zero.
    if (oa == 0) return {0, 0, 0, 0};
    // Half-transparent blue (alpha 128) over opaque red gives red 255 × 127/255 = 127 and blue
    // 128, with full alpha.
    auto c = [&](double sc, double dc) { return uint8_t(std::lround((sc * sa + dc * da * (1 - sa)) / oa)); };
    return {c(s.r, d.r), c(s.g, d.g), c(s.b, d.b), uint8_t(std::lround(oa * 255))};
}

// What the viewer shows of a canvas pixel: laid over white.
TColor shown(Rgba p) {
    // Half-transparent blue alone becomes (127, 127, 255) over white.
    auto c = [&](int v) { return int(std::lround((v * p.a + 255.0 * (255 - p.a)) / 255.0)); };
    return RGB(c(p.r), c(p.g), c(p.b));
}

// A difference of 1 per channel is allowed, because the decoder may round differently from this
// floating-point reference.
void expectNear(TColor have, TColor want, const std::string& where) {
    EXPECT_LE(std::abs(int(GetRValue(have)) - int(GetRValue(want))), 1) << where;
    EXPECT_LE(std::abs(int(GetGValue(have)) - int(GetGValue(want))), 1) << where;
    EXPECT_LE(std::abs(int(GetBValue(have)) - int(GetBValue(want))), 1) << where;
}

const Rgba kClear{0, 0, 0, 0}, kRed{255, 0, 0, 255}, kHalfBlue{0, 0, 255, 128}, kGreen{0, 255, 0, 255};

}  // namespace

TEST(APNGReader, BlendingAndEveryDisposalComposeAsTheFormatSays) {
    // Frame 0: red canvas, kept. Frame 1: half-transparent blue 2 × 2 at
    // (1, 1) blended over, then disposed to the previous canvas. Frame 2:
    // green 1 × 1 at (3, 2) replacing, then disposed to the background.
    // Frame 3: half-transparent blue over the whole canvas.
    Frame f0 = solid(5, 4, kRed);
    f0.delayNum = 1;
    f0.delayDen = 0;  // 0 means hundredths: 10 ms
    Frame f1 = solid(2, 2, kHalfBlue);
    f1.x = 1, f1.y = 1, f1.blend = 1, f1.dispose = 2, f1.delayNum = 250, f1.delayDen = 1000;
    Frame f2 = solid(1, 1, kGreen);
    f2.x = 3, f2.y = 2, f2.blend = 0, f2.dispose = 1, f2.delayNum = 1, f2.delayDen = 3;
    Frame f3 = solid(5, 4, kHalfBlue);
    f3.blend = 1;
    const TAnimation a = DecodeAPNG(buildApng(5, 4, {f0, f1, f2, f3}, 7));
    ASSERT_EQ(a.frames.size(), 4u);
    EXPECT_EQ(a.width, 5);
    EXPECT_EQ(a.height, 4);
    EXPECT_EQ(a.loopCount, 7);
    EXPECT_EQ(a.frames[0].delayMs, 10);
    EXPECT_EQ(a.frames[1].delayMs, 250);
    // 1/3 s is 333.3 ms, and the fraction is dropped.
    EXPECT_EQ(a.frames[2].delayMs, 333);

    // The canvas each frame shows, built pixel by pixel from the rules.
    std::vector<Rgba> canvas(20, kRed);
    // The expected canvas keeps its alpha and is laid over white only for the comparison, so
    // blending on later frames starts from the true values.
    auto expectCanvas = [&](size_t index, const std::vector<Rgba>& want) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                expectNear(a.frames[index].picture->GetPixel(x, y), shown(want[size_t(y * 5 + x)]),
                           "frame " + std::to_string(index) + " at " + std::to_string(x) + "," + std::to_string(y));
    };
    expectCanvas(0, canvas);
    std::vector<Rgba> one = canvas;
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x) one[size_t(y * 5 + x)] = over(kHalfBlue, kRed);
    expectCanvas(1, one);
    std::vector<Rgba> two = canvas;  // frame 1 went back to the previous canvas
    // Blend 0 replaces the pixel outright; the red below plays no part.
    two[2 * 5 + 3] = kGreen;
    expectCanvas(2, two);
    std::vector<Rgba> three = canvas;
    three[2 * 5 + 3] = kClear;  // frame 2 went to the transparent background
    // Over the cleared pixel the blue keeps its alpha of 128, while over red the result is opaque.
    // A decoder that cleared to white or left the green would differ at (3, 2).
    for (Rgba& p : three) p = over(kHalfBlue, p);
    expectCanvas(3, three);
}

TEST(APNGReader, ADefaultImageOutsideTheAnimationIsNotAFrame) {
    const Frame still = solid(3, 3, kGreen);
    Frame first = solid(3, 3, kRed);
    first.dispose = 2;  // first frame to "previous": to the background
    Frame second = solid(1, 1, kHalfBlue);
    second.blend = 1;
    const std::vector<uint8_t> file = buildApng(3, 3, {first, second}, 0, &still);
    EXPECT_TRUE(IsAPNG(file));
    const TAnimation a = DecodeAPNG(file);
    // The still image is in the file but in neither the frame count nor the frames.
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(a.loopCount, 0);
    expectNear(a.frames[0].picture->GetPixel(1, 1), shown(kRed), "first frame");
    // The first frame was cleared, so the second shows over transparency.
    expectNear(a.frames[1].picture->GetPixel(0, 0), shown(kHalfBlue), "second frame");
    // This pixel lies outside the 1 × 1 second frame, so it shows what the first frame's disposal
    // left: transparency, seen as white.
    expectNear(a.frames[1].picture->GetPixel(2, 2), clWhite, "cleared");
}

TEST(APNGReader, DamagedFilesAreRefusedWithAMessage) {
    Frame second = solid(2, 2, kGreen);
    // Columns 1 and 2 of a canvas 3 wide: the frame just fits.
    second.x = 1;
    const std::vector<uint8_t> good = buildApng(3, 3, {solid(3, 3, kRed), second}, 0);
    // The undamaged file has to decode, or the refusals below would prove nothing about the
    // damage.
    ASSERT_EQ(DecodeAPNG(good).frames.size(), 2u);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))});
    std::vector<uint8_t> badCrc = good;
    // Byte 40 is the last letter of the acTL type: 8 signature bytes, 25 of IHDR, 4 of length and
    // 3 letters come before it. The stored CRC is left as it was.
    badCrc[40] ^= 0x40;
    cases.push_back({"a CRC that does not match", badCrc});
    Frame outside = solid(2, 2, kGreen);
    outside.x = 2;  // 2 + 2 > 3
    cases.push_back({"a frame past the canvas", buildApng(3, 3, {solid(3, 3, kRed), outside}, 0)});
    Frame unknown = solid(3, 3, kRed);
    unknown.dispose = 3;
    cases.push_back({"an unknown disposal", buildApng(3, 3, {unknown}, 0)});
    cases.push_back({"a first frame smaller than the canvas", buildApng(3, 3, {solid(2, 2, kRed)}, 0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(DecodeAPNG(c.file), EInvalidGraphic);
    }
    // The limits hold for the whole process, so they are put back at the end for the tests that
    // follow.
    TPictureLimits saved = PictureLimits();
    SetPictureLimits({64, 20});  // room for two 3 × 3 frames, not three
    Frame third = solid(1, 1, kGreen);
    // Each frame counts as a full canvas of 9 pixels: two make 18 and fit into 20, three make 27.
    // The rectangles alone would add up to 9 + 4 + 1 = 14 and pass.
    EXPECT_THROW(DecodeAPNG(buildApng(3, 3, {solid(3, 3, kRed), second, third}, 0)), EPictureTooLarge);
    SetPictureLimits(saved);
}

TEST(APNGReader, OurOwnAPNGReadsBackFrameForFrame) {
    TAnimation written;
    written.width = 9;
    written.height = 7;
    written.loopCount = 4;
    // Each seed gives its own picture and delay (70, 140 and 210 ms), so swapped or repeated
    // frames are noticed.
    for (uint32_t seed = 1; seed <= 3; ++seed)
        written.frames.push_back({std::shared_ptr<TBitmap>(MakePhotoBitmap(9, 7, seed)), int(seed) * 70});
    const std::vector<uint8_t> file = EncodeAPNG(written);
    ASSERT_TRUE(IsAPNG(file));
    const TAnimation read = DecodeAPNG(file);
    ASSERT_EQ(read.frames.size(), 3u);
    EXPECT_EQ(read.loopCount, 4);
    for (size_t i = 0; i < 3; ++i) {
        std::string why;
        // Nothing is blended over transparency here and PNG loses nothing, so the pixels must
        // match exactly, without the tolerance used above.
        EXPECT_TRUE(SamePixels(*read.frames[i].picture, *written.frames[i].picture, &why)) << i << ": " << why;
        EXPECT_EQ(read.frames[i].delayMs, written.frames[i].delayMs);
    }
    // A plain PNG is no animation.
    TMemoryStream still;
    // Both files start with the PNG signature, so IsAPNG has to look further than that to tell
    // them apart.
    TPNGObject png;
    png.Assign(written.frames[0].picture.get());
    png.SaveToStream(still);
    EXPECT_FALSE(IsAPNG(still.Bytes()));
}
