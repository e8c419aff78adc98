// SPDX-License-Identifier: GPL-3.0-or-later
// lcms2, loaded when the first colour profile is read or made: most pictures
// carry none, and binding the library's symbols at every start of the
// program would cost more than converting a small picture.
#pragma once

#include <lcms2.h>

namespace lumivance {

inline constexpr const char* kLiblcmsName = "liblcms2.so.2";
inline constexpr const char* kMsgLiblcmsMissing =
    "Impossible de lire les couleurs de l'image : la bibliothèque %s est introuvable";

#define LUMIVANCE_LCMS_FUNCTIONS(X)                                                                 \
    X(cmsSetLogErrorHandler) X(cmsOpenProfileFromMem) X(cmsCloseProfile) X(cmsCreate_sRGBProfile)   \
    X(cmsCreateRGBProfile) X(cmsSaveProfileToMem) X(cmsGetColorSpace) X(cmsGetProfileInfo)          \
    X(cmsIsMatrixShaper) X(cmsIsTag) X(cmsCreateTransform) X(cmsDeleteTransform) X(cmsDoTransform)  \
    X(cmsBuildGamma) X(cmsBuildParametricToneCurve) X(cmsFreeToneCurve)

struct TLcmsLibrary {
#define LUMIVANCE_LCMS_MEMBER(name) decltype(&::name) name = nullptr;
    LUMIVANCE_LCMS_FUNCTIONS(LUMIVANCE_LCMS_MEMBER)
#undef LUMIVANCE_LCMS_MEMBER
    bool loaded = false;
};

// The library, loaded on first use (its error handler made silent: failures
// are read from the return values); EInvalidGraphic naming the missing file
// when it cannot be loaded.
const TLcmsLibrary& Lcms();

}  // namespace lumivance
