// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "runtime/Exception.h"

namespace lumivance {

void ExportTGA(const TBitmap&, const std::string&, const TExportOptions&) {
    throw Exception("L'export TGA n'est pas encore disponible");
}

}  // namespace lumivance
