// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a Display P3 profile (DCI-P3 primaries, D65 white, sRGB's curve)
// built with lcms2, for the colour checks: Debian ships no P3 profile.
#include <cstdio>

#include <lcms2.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROFIL.icc\n", argv[0]);
        return 1;
    }
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // sRGB's curve: Y = ((X + 0.055) / 1.055)^2.4 above 0.04045, X / 12.92 below.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Display P3 (test)");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, description);
    const bool ok = p != nullptr && cmsSaveProfileToFile(p, argv[1]);
    cmsMLUfree(description);
    cmsFreeToneCurve(curve);
    if (p != nullptr) cmsCloseProfile(p);
    return ok ? 0 : 1;
}
