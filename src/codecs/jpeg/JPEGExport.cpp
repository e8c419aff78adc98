// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "codecs/jpeg/JPEGImage.h"
#include "codecs/meta/Blocks.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

namespace lumivance {

// The JPEG export: a new JPEG graphic, quality from the options (80 unless
// changed), grayscale off, the pane's 24-bit bitmap assigned, then saved
// (safely) as baseline JFIF in YCbCr with the floating-point DCT.
void WriteJPEG(const TBitmap& picture, TStream& out, const TExportOptions& options) {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(options.jpegQuality);
    jpeg.SetGrayscale(false);
    jpeg.Assign(&picture);
    if (options.metadata && !options.metadata->Empty()) {
        TMemoryStream encoded;
        jpeg.SaveToStream(encoded);
        out.WriteBuffer(SpliceJpegMetadata(encoded.Bytes(), *options.metadata));
        return;
    }
    jpeg.SaveToStream(out);
}

}  // namespace lumivance
