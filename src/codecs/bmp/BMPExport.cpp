// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "imaging/Bitmap.h"

namespace lumivance {

// The BMP export assigns the pane's picture to a new bitmap (sharing its
// pixels) and has that bitmap save itself.
void WriteBMP(const TBitmap& picture, TStream& out, const TExportOptions&) {
    TBitmap bitmap;
    bitmap.Assign(&picture);
    bitmap.SaveToStream(out);
}

}  // namespace lumivance
