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
void ExportTIFF(const TBitmap& picture, const std::string& fileName, const TExportOptions& options) {
    if (options.metadata && !options.metadata->Empty()) {
        TMemoryStream encoded;
        EncodeTiffStream(encoded, &picture);
        const std::vector<uint8_t> file = SpliceTiffMetadata(encoded.Bytes(), *options.metadata);
        SaveFileSafely(fileName, [&](TStream& out) { out.WriteBuffer(file); });
        return;
    }
    EncodeTiffFile(fileName, &picture);
}

}  // namespace lumivance
