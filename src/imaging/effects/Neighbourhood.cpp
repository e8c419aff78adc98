// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/effects/Neighbourhood.h"

#include "imaging/Bitmap.h"
#include "runtime/Exception.h"

namespace lumivance {

namespace {
[[noreturn]] void pending(const char* what) {
    throw Exception(std::string("Effet non disponible : ") + what);
}
uint32_t randomState = 0;
}  // namespace

void Emboss(TBitmap&) { pending("relief"); }
void Mosaic(TBitmap&, int) { pending("mosaïque"); }
void SplitBlur(TBitmap&, int) { pending("flou"); }
void GaussianBlur(TBitmap&, int) { pending("flou gaussien"); }
void AntiAlias(TBitmap&, int) { pending("anticrénelage"); }
void Trace(TBitmap&, int) { pending("contours"); }
void Tile(TBitmap&, const TBitmap&, int, int) { pending("mosaïque de vignettes"); }
void Resample(const TBitmap&, TBitmap&) { pending("rééchantillonnage"); }

uint32_t RandomBelow(uint32_t n) {
    randomState = randomState * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(n) * randomState) >> 32);
}
uint32_t RandomState() { return randomState; }
void SetRandomState(uint32_t state) { randomState = state; }

void FillNoise(TBitmap&, int, bool) { pending("bruit"); }

}  // namespace lumivance
