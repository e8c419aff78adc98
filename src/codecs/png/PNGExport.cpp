// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "codecs/png/pngimage.h"
#include "codecs/meta/Blocks.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

namespace lumivance {

// The PNG export gives the pane's bitmap to a new PNG graphic with its default
// settings (Sub filter, level 7, no interlace, 65535-byte IDAT chunks) and has
// it save itself through the safe file writing.
void WritePNG(const TBitmap& picture, TStream& out, const TExportOptions& options) {
    TPNGObject png;
    png.Assign(&picture);
    if (options.metadata && !options.metadata->Empty()) {
        TMemoryStream encoded;
        png.SaveToStream(encoded);
        out.WriteBuffer(SplicePngMetadata(encoded.Bytes(), *options.metadata));
        return;
    }
    png.SaveToStream(out);
}

}  // namespace lumivance
