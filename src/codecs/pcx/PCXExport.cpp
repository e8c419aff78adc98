// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "codecs/pcx/PCXImage.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"

namespace lumivance {

// The PCX export hands the pane's picture holder to a new PCX graphic, which
// draws it onto its working bitmap and saves itself.
void WritePCX(const TBitmap& picture, TStream& out, const TExportOptions&) {
    TPicture holder;
    holder.SetGraphic(&picture);
    TPCXImage pcx;
    pcx.Assign(&holder);
    pcx.SaveToStream(out);
}

}  // namespace lumivance
