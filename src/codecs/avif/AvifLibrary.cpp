// SPDX-License-Identifier: GPL-3.0-or-later
#include "AvifLibrary.h"

#include "runtime/Exception.h"
#include "runtime/LoadedLibrary.h"

namespace lumivance {

namespace {

}  // namespace

// Loads libavif once and hands out its table of entry points to the reader and the exporter. The
// static is initialised on the first call, and loaded becomes true only when each entry was bound,
// since the chain stops at the first failure.
const TAvifLibrary& Avif() {
    static const TAvifLibrary lib = [] {
        TAvifLibrary l;
        void* so = OpenLibrary(kLibavifName);
        // Returns the table with loaded still false, for the check after the initialiser to
        // report.
        if (so == nullptr) return l;
        // The library stays loaded for the rest of the run.
        l.loaded = BindEntry(so, "avifDecoderCreate", l.DecoderCreate) &&
                   BindEntry(so, "avifDecoderDestroy", l.DecoderDestroy) &&
                   BindEntry(so, "avifDecoderSetIOMemory", l.DecoderSetIOMemory) &&
                   BindEntry(so, "avifDecoderParse", l.DecoderParse) &&
                   BindEntry(so, "avifDecoderNextImage", l.DecoderNextImage) &&
                   BindEntry(so, "avifEncoderCreate", l.EncoderCreate) &&
                   BindEntry(so, "avifEncoderDestroy", l.EncoderDestroy) &&
                   BindEntry(so, "avifEncoderWrite", l.EncoderWrite) &&
                   BindEntry(so, "avifImageCreate", l.ImageCreate) &&
                   BindEntry(so, "avifImageDestroy", l.ImageDestroy) &&
                   BindEntry(so, "avifImageRGBToYUV", l.ImageRGBToYUV) &&
                   BindEntry(so, "avifImageYUVToRGB", l.ImageYUVToRGB) &&
                   BindEntry(so, "avifRGBImageSetDefaults", l.RGBImageSetDefaults) &&
                   BindEntry(so, "avifRWDataFree", l.RWDataFree) &&
                   BindEntry(so, "avifResultToString", l.ResultToString);
        return l;
    }();
    // Thrown outside the initialiser, so the static is complete even on failure: later calls throw
    // again without another attempt to load.
    if (!lib.loaded) throw EInvalidGraphic(FormatMessage(kMsgLibavifMissing, {kLibavifName}));
    return lib;
}

}  // namespace lumivance
