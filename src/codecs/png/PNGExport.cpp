// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "codecs/png/pngimage.h"

namespace lumivance {

// The PNG export gives the pane's bitmap to a new PNG graphic with its default
// settings (Sub filter, level 7, no interlace, 65535-byte IDAT chunks) and has
// it save itself through the safe file writing.
void WritePNG(const TBitmap& picture, TStream& out, const TExportOptions&) {
    TPNGObject png;
    png.Assign(&picture);
    png.SaveToStream(out);
}

}  // namespace lumivance
