// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/FileRows.h"

#include "codecs/bmp/BmpFormat.h"
#include "codecs/png/pngimage.h"
#include "codecs/tiff/TiffReader.h"
#include "imaging/Picture.h"
#include "runtime/Stream.h"

namespace lumivance {

TFileRows OpenFileRows(const std::string& path) {
    TFileRows file;
    try {
        // The same 64 bytes as kRecogniseBytes, all that content recognition looks at.
        const TGraphicClass* kind = ChooseKind(ReadFileHead(path, 64), path, file.note);
        if (kind == &TTIFFGraphic::StaticClass()) {
            auto tiff = std::make_unique<TTiffRowReader>(path);
            // Taken before the move below, which leaves tiff null.
            file.metadata = tiff->Metadata();
            file.rows = std::move(tiff);
        } else if (kind == &TPNGObject::StaticClass()) {
            if (auto png = TPngRowReader::Open(path)) {
                file.metadata = png->Metadata();
                file.rows = std::move(png);
            }
        } else if (kind == &TBitmap::StaticClass()) {
            file.rows = TBmpRowReader::Open(path);  // no blocks
        }
    } catch (...) {
        // An error is swallowed rather than passed on: the caller sees only null rows.
        file.rows.reset();
    }
    // Clears the note and blocks too. A JPEG, which matches no branch, comes back wholly empty
    // even if ChooseKind had set a note.
    if (file.rows == nullptr) file = {};
    return file;
}

}  // namespace lumivance
