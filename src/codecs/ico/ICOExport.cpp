// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "codecs/ico/IconWriter.h"
#include "imaging/Bitmap.h"

namespace lumivance {

// The icon window's save: the picture stretch-drawn to the icon size
// without smoothing (the window's preview), then made into an icon and
// written by the icon writer.
void WriteICO(const TBitmap& picture, TStream& out, const TExportOptions& options) {
    TIconWriter writer;
    writer.IconWidth = options.iconSize;
    writer.IconHeight = options.iconSize;
    TBitmap source;
    source.Assign(&picture);
    std::unique_ptr<TBitmap> preview = StretchToIconSize(source, writer.IconWidth, writer.IconHeight);
    writer.WriteIconStream(out, *writer.MakeIcon(preview.get()));
}

}  // namespace lumivance
