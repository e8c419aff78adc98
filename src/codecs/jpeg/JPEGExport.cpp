// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "runtime/Exception.h"

namespace lumivance {

void ExportJPEG(const TBitmap&, const std::string&, const TExportOptions&) {
    throw Exception("L'export JPEG n'est pas encore disponible");
}

}  // namespace lumivance
