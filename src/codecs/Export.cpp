// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"

#include "codecs/FormatTable.h"
#include "runtime/SafeFile.h"

namespace lumivance {

// Hands the five arguments on to the overload below, so both forms share one path to disk.
std::string ExportPicture(TExportKind kind, const TBitmap& picture, const std::string& fileName,
                          const TExportOptions& options) {
    return ExportPicture(kind, picture, fileName, options, TSavePolicy::Replace());
}

// Kinds not named here answer false, so a new format that holds a profile must be added to this
// list.
bool CarriesProfile(TExportKind kind) {
    return kind == TExportKind::JPEG || kind == TExportKind::PNG || kind == TExportKind::TIFF ||
           kind == TExportKind::WEBP || kind == TExportKind::AVIF || kind == TExportKind::HEIF ||
           kind == TExportKind::JXL;
}

std::string ExportPicture(TExportKind kind, const TBitmap& picture, const std::string& fileName,
                          const TExportOptions& options, const TSavePolicy& policy) {
    // The lambda borrows the arguments by reference, so it may run only while this call lasts. A
    // kind without a writer throws from inside Save.
    return Save(fileName, policy, [&](TStream& out) { WritePicture(kind, picture, out, options); });
}

}  // namespace lumivance
