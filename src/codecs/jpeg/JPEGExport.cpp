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
void ExportJPEG(const TBitmap& picture, const std::string& fileName, const TExportOptions& options) {
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(options.jpegQuality);
    jpeg.SetGrayscale(false);
    jpeg.Assign(&picture);
    if (options.metadata && !options.metadata->Empty()) {
        TMemoryStream encoded;
        jpeg.SaveToStream(encoded);
        const std::vector<uint8_t> file = SpliceJpegMetadata(encoded.Bytes(), *options.metadata);
        SaveFileSafely(fileName, [&](TStream& out) { out.WriteBuffer(file); });
        return;
    }
    jpeg.SaveToFile(fileName);
}

}  // namespace lumivance
