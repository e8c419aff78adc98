// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "codecs/tga/TargaGraphic.h"

namespace lumivance {

// The TGA export assigns the pane's bitmap to a new Targa graphic (sharing
// its pixels), which saves itself; the 1-/4-bit question goes to the caller.
void WriteTGA(const TBitmap& picture, TStream& out, const TExportOptions& options) {
    TTargaGraphic tga;
    tga.Assign(&picture);
    tga.OnConfirm = options.confirm;
    tga.SaveToStream(out);
}

}  // namespace lumivance
