// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/color/ColorProfile.h"

#include <cmath>
#include <memory>

#include "imaging/Bitmap.h"
#include "imaging/color/LcmsLibrary.h"

namespace lumivance {

namespace {

// Reads ICC profiles from memory through lcms2, converts pixels from them to sRGB, and builds
// profiles from a gamma, chromaticities or numeric codes. The functions that take profile bytes
// begin with open and refuse when it gives null; the pixel conversions then get their transform
// from transformTo. Profiles and transforms sit in unique_ptr types whose deleters go back through
// Lcms(), so early returns release them; TCmykToSRGB instead holds its transform as a raw pointer
// for the object's life. The two builders return the bytes of a saved profile, or an empty vector
// when they make none.
struct ProfileCloser {
    void operator()(void* p) const { Lcms().cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
    void operator()(void* t) const { Lcms().cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile open(std::span<const uint8_t> icc) {
    // 132 bytes is the least a profile can have: the 128-byte ICC header and the 4-byte tag count.
    // The upper limit, 64 MiB, also keeps the size within the 32 bits lcms2 takes.
    if (icc.size() < 132 || icc.size() > (64u << 20)) return nullptr;
    return Profile(Lcms().cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
}

// Perceptual where the profile has its perceptual table (AToB0), else
// relative colorimetric with black-point compensation.
Transform transformTo(cmsHPROFILE from, cmsUInt32Number inFormat, cmsUInt32Number outFormat) {
    // Needed only while the transform is built: lcms2 transforms do not depend on their profiles
    // afterwards, so srgb may close on return. The result is null when lcms2 cannot build the
    // transform.
    Profile srgb(Lcms().cmsCreate_sRGBProfile());
    const bool perceptual = Lcms().cmsIsTag(from, cmsSigAToB0Tag) != 0;
    const cmsUInt32Number intent = perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    const cmsUInt32Number flags = perceptual ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION;
    return Transform(Lcms().cmsCreateTransform(from, inFormat, srgb.get(), outFormat, intent, flags));
}

}  // namespace

TProfileSpace ProfileSpace(std::span<const uint8_t> icc) {
    Profile p = open(icc);
    if (!p) return TProfileSpace::Invalid;
    switch (Lcms().cmsGetColorSpace(p.get())) {
        case cmsSigRgbData: return TProfileSpace::RGB;
        case cmsSigGrayData: return TProfileSpace::Gray;
        case cmsSigCmykData: return TProfileSpace::CMYK;
        default: return TProfileSpace::Other;
    }
}

std::string ProfileDescription(std::span<const uint8_t> icc) {
    Profile p = open(icc);
    if (!p) return {};
    // Asked without a buffer, lcms2 answers with the size in bytes, not characters; hence the
    // division by sizeof(wchar_t) below.
    const cmsUInt32Number n = Lcms().cmsGetProfileInfo(p.get(), cmsInfoDescription, "en", "US", nullptr, 0);
    if (n == 0 || n > 16384) return {};
    // The extra element stays zero, so the loop below finds an end even if the text fills the
    // buffer. With n = 40 and a 4-byte wchar_t that is 11 elements.
    std::wstring wide(n / sizeof(wchar_t) + 1, L'\0');
    Lcms().cmsGetProfileInfo(p.get(), cmsInfoDescription, "en", "US", wide.data(), n);
    std::string text;
    // Encodes each code point as UTF-8 up to the first zero: U+00E9 becomes C3 A9, U+20AC becomes
    // E2 82 AC.
    for (const wchar_t w : wide) {
        const auto c = static_cast<uint32_t>(w);
        if (c == 0) break;
        if (c < 0x80) {
            text += char(c);
        } else if (c < 0x800) {
            text += char(0xc0 | (c >> 6));
            text += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            // Surrogate values have no UTF-8 form of their own and are left out.
            if (c >= 0xd800 && c < 0xe000) continue;
            text += char(0xe0 | (c >> 12));
            text += char(0x80 | ((c >> 6) & 0x3f));
            text += char(0x80 | (c & 0x3f));
        } else if (c < 0x110000) {
            text += char(0xf0 | (c >> 18));
            text += char(0x80 | ((c >> 12) & 0x3f));
            text += char(0x80 | ((c >> 6) & 0x3f));
            text += char(0x80 | (c & 0x3f));
        }
    }
    std::string clean;
    // Drops control characters. The unsigned comparison matters: where char is signed, the bytes
    // of multi-byte characters are negative and would be dropped too.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20) clean += c;
    // Fixed-width descriptions are padded with spaces.
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    while (!clean.empty() && clean.front() == ' ') clean.erase(0, 1);
    return clean;
}

bool ProfileIsSRGB(std::span<const uint8_t> icc) {
    Profile p = open(icc);
    // Only RGB profiles made of a matrix and curves are probed; a table-based one is answered
    // false without a comparison.
    if (!p || Lcms().cmsGetColorSpace(p.get()) != cmsSigRgbData || !Lcms().cmsIsMatrixShaper(p.get())) return false;
    // The same sixteen probes through the profile and through sRGB: equal
    // to within rounding means sRGB.
    Profile srgb(Lcms().cmsCreate_sRGBProfile());
    Transform t(Lcms().cmsCreateTransform(p.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0));
    if (!t) return false;
    uint8_t in[16 * 3], out[16 * 3];
    // The multipliers scatter the channels independently, wrapping at 256: probe 0 is (0, 20,
    // 200), probe 3 is (111, 37, 103).
    for (int i = 0; i < 16; ++i) {
        in[i * 3] = uint8_t((i * 37) & 0xff);
        in[i * 3 + 1] = uint8_t((i * 91 + 20) & 0xff);
        in[i * 3 + 2] = uint8_t((i * 53 + 200) & 0xff);
    }
    Lcms().cmsDoTransform(t.get(), in, out, 16);
    // The inputs serve as the expected outputs, since sRGB to sRGB changes nothing. A difference
    // of 1 in a channel passes, 2 does not.
    for (int i = 0; i < 48; ++i)
        if (std::abs(int(in[i]) - int(out[i])) > 1) return false;
    return true;
}

// Builds the same transform ConvertToSRGB would use, with the same pixel formats, and discards it,
// so the answer covers profiles that open but give no transform.
bool ProfileConverts(std::span<const uint8_t> icc) {
    Profile p = open(icc);
    if (!p) return false;
    const cmsColorSpaceSignature space = Lcms().cmsGetColorSpace(p.get());
    if (space == cmsSigRgbData) return transformTo(p.get(), TYPE_BGR_8, TYPE_BGR_8) != nullptr;
    if (space == cmsSigGrayData) return transformTo(p.get(), TYPE_GRAY_8, TYPE_BGR_8) != nullptr;
    return false;
}

// Each refusal comes before the first row is written, so a false result leaves the pixels as they
// were.
bool ConvertToSRGB(TBitmap& bitmap, std::span<const uint8_t> icc) {
    Profile p = open(icc);
    if (!p || bitmap.PixelFormat() != pf24bit) return false;
    const cmsColorSpaceSignature space = Lcms().cmsGetColorSpace(p.get());
    const int width = bitmap.Width(), height = bitmap.Height();
    if (space == cmsSigRgbData) {
        Transform t = transformTo(p.get(), TYPE_BGR_8, TYPE_BGR_8);
        if (!t) return false;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            // The row can be converted in place because input and output both take three bytes per
            // pixel.
            Lcms().cmsDoTransform(t.get(), row, row, cmsUInt32Number(width));
        }
    } else if (space == cmsSigGrayData) {
        // A grey picture opens as equal blue, green and red: one of them is
        // the grey value.
        Transform t = transformTo(p.get(), TYPE_GRAY_8, TYPE_BGR_8);
        if (!t) return false;
        // Grey input has one byte per pixel and the output three, so the row is gathered here
        // first; converting within the row would overwrite values not yet read.
        std::vector<uint8_t> grey(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < width; ++x) grey[size_t(x)] = row[size_t(x) * 3 + 1];
            Lcms().cmsDoTransform(t.get(), grey.data(), row, cmsUInt32Number(width));
        }
    } else {
        return false;
    }
    bitmap.NotifyChanged();
    return true;
}

TCmykToSRGB::TCmykToSRGB(std::span<const uint8_t> icc, bool inverted) {
    Profile p = open(icc);
    if (!p || Lcms().cmsGetColorSpace(p.get()) != cmsSigCmykData) return;
    // lcms2's inks run 0 (none) to 255 (full); inverted inks are read
    // through its flavour bit.
    const cmsUInt32Number in = inverted ? (TYPE_CMYK_8 | FLAVOR_SH(1)) : TYPE_CMYK_8;
    // release() passes ownership to transform_, which the destructor deletes.
    transform_ = transformTo(p.get(), in, TYPE_BGR_8).release();
}

TCmykToSRGB::~TCmykToSRGB() {
    if (transform_ != nullptr) Lcms().cmsDeleteTransform(transform_);
}

// count is in pixels: 10 pixels read 40 bytes of cmyk and write 30 of bgr. transform_ is not
// checked here, so the constructor must have obtained one.
void TCmykToSRGB::Convert(const uint8_t* cmyk, size_t count, uint8_t* bgr) const {
    Lcms().cmsDoTransform(transform_, cmyk, bgr, cmsUInt32Number(count));
}

// c is null or eight values: x and y of white, red, green and blue, in that order. An empty result
// covers both unusable values and a picture that is already sRGB.
std::vector<uint8_t> ProfileOfGammaAndChromaticities(double fileGamma, const double* c) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too; the
    // test on c[i] below does the same.
    if (!(fileGamma > 0.01 && fileGamma < 10)) return {};
    // The file states the encoding exponent and the profile needs its inverse: 0.45455 gives about
    // 2.2.
    const double gamma = 1.0 / fileGamma;
    const bool srgbGamma = std::abs(fileGamma - 0.45455) < 0.0005;
    bool srgbPrimaries = c == nullptr;
    if (c != nullptr) {
        const double srgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
        srgbPrimaries = true;
        // Runs on after a mismatch, because the remaining values must still pass the range check.
        for (int i = 0; i < 8; ++i) {
            if (!(c[i] > 0 && c[i] < 1)) return {};
            if (std::abs(c[i] - srgb[i]) > 0.001) srgbPrimaries = false;
        }
    }
    // gAMA 1/2.2 alone (or with sRGB's own chromaticities) is what writers
    // put for sRGB pictures.
    if (srgbGamma && srgbPrimaries) return {};
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    if (c != nullptr) {
        white = {c[0], c[1], 1.0};
        primaries = {{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}};
    }
    struct CurveDeleter {
        void operator()(cmsToneCurve* t) const { Lcms().cmsFreeToneCurve(t); }
    };
    std::unique_ptr<cmsToneCurve, CurveDeleter> curve(Lcms().cmsBuildGamma(nullptr, gamma));
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    Profile p(Lcms().cmsCreateRGBProfile(&white, &primaries, curves));
    if (!p) return {};
    cmsUInt32Number size = 0;
    // The first call only reports the size; the second fills the buffer.
    if (!Lcms().cmsSaveProfileToMem(p.get(), nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> bytes(size);
    if (!Lcms().cmsSaveProfileToMem(p.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> ProfileOfCodePoints(int primaries, int transfer, bool* hdr) {
    // Set before any return, so the caller reads a defined value on every path.
    if (hdr != nullptr) *hdr = false;
    // White points and red, green, blue primaries (x, y) of each code.
    struct Gamut {
        int code;
        double w[2], r[2], g[2], b[2];
    };
    static const Gamut gamuts[] = {
        {4, {0.310, 0.316}, {0.67, 0.33}, {0.21, 0.71}, {0.14, 0.08}},           // BT.470 M
        {5, {0.3127, 0.3290}, {0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}},         // BT.470 BG
        {6, {0.3127, 0.3290}, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}},   // BT.601
        {7, {0.3127, 0.3290}, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}},   // SMPTE 240
        {9, {0.3127, 0.3290}, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}},   // BT.2020
        {11, {0.314, 0.351}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}},    // DCI-P3
        {12, {0.3127, 0.3290}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}},  // Display P3
        {22, {0.3127, 0.3290}, {0.630, 0.340}, {0.295, 0.605}, {0.155, 0.077}},  // EBU 3213
    };
    const Gamut* gamut = nullptr;
    for (const Gamut& g : gamuts)
        if (g.code == primaries) gamut = &g;
    if (gamut == nullptr) return {};  // BT.709 (sRGB's), unspecified or unknown
    // The curve from stored values to light.
    cmsToneCurve* curve = nullptr;
    switch (transfer) {
        case 0: case 2: case 13: {  // sRGB's (also when unspecified)
            // lcms2's type 4 takes g, a, b, c, d: (a·x + b)^g from d upwards, c·x below it. A
            // stored 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
            const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
            curve = Lcms().cmsBuildParametricToneCurve(nullptr, 4, p);
            break;
        }
        case 1: case 6: case 14: case 15: {  // BT.709's
            // The same form with a linear part below 0.081: a stored 0.045 gives 0.01.
            const cmsFloat64Number p[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081};
            curve = Lcms().cmsBuildParametricToneCurve(nullptr, 4, p);
            break;
        }
        case 4: curve = Lcms().cmsBuildGamma(nullptr, 2.2); break;
        case 5: curve = Lcms().cmsBuildGamma(nullptr, 2.8); break;
        case 8: curve = Lcms().cmsBuildGamma(nullptr, 1.0); break;
        case 16: case 18:
            if (hdr != nullptr) *hdr = true;
            return {};
        default: return {};
    }
    if (curve == nullptr) return {};
    const cmsCIExyY white{gamut->w[0], gamut->w[1], 1.0};
    const cmsCIExyYTRIPLE rgb{{gamut->r[0], gamut->r[1], 1.0}, {gamut->g[0], gamut->g[1], 1.0},
                              {gamut->b[0], gamut->b[1], 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile p(Lcms().cmsCreateRGBProfile(&white, &rgb, curves));
    // The profile holds its own copy of the curve, so it is freed here, ahead of the null check,
    // and no later return has to do it.
    Lcms().cmsFreeToneCurve(curve);
    if (!p) return {};
    cmsUInt32Number size = 0;
    if (!Lcms().cmsSaveProfileToMem(p.get(), nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> bytes(size);
    if (!Lcms().cmsSaveProfileToMem(p.get(), bytes.data(), &size)) return {};
    return bytes;
}

}  // namespace lumivance
