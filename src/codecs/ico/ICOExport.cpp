// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "codecs/ico/IconWriter.h"
#include "imaging/Bitmap.h"

namespace lumivance {

// The icon window's save without the window: the picture stretch-drawn to
// 32 × 32 without smoothing (its preview), then made into an icon and
// written by the icon writer.
void ExportICO(const TBitmap& picture, const std::string& fileName, const TExportOptions&) {
    TIconWriter writer;
    TBitmap source;
    source.Assign(&picture);
    std::unique_ptr<TBitmap> preview = StretchToIconSize(source, writer.IconWidth, writer.IconHeight);
    writer.SaveAsIcon(preview.get(), fileName);
}

}  // namespace lumivance
