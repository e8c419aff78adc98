// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "codecs/tiff/Bmp2Tiff.h"
#include "codecs/meta/Blocks.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"
#include "imaging/Bitmap.h"

namespace lumivance {

// The TIFF export has no graphic kind: the writer function takes the pane's
// bitmap as it is.
void WriteTIFF(const TBitmap& picture, TStream& out, const TExportOptions& options) {
    if (options.metadata && !options.metadata->Empty()) {
        TMemoryStream encoded;
        EncodeTiffStream(encoded, &picture);
        out.WriteBuffer(SpliceTiffMetadata(encoded.Bytes(), *options.metadata));
        return;
    }
    EncodeTiffStream(out, &picture);
}

}  // namespace lumivance
