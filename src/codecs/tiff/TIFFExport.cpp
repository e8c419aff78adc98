// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "codecs/tiff/Bmp2Tiff.h"
#include "imaging/Bitmap.h"

namespace lumivance {

// The TIFF export has no graphic kind: the writer function takes the pane's
// bitmap as it is.
void ExportTIFF(const TBitmap& picture, const std::string& fileName, const TExportOptions&) {
    EncodeTiffFile(fileName, &picture);
}

}  // namespace lumivance
