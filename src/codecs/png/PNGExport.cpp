// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"
#include "runtime/Exception.h"

namespace lumivance {

void ExportPNG(const TBitmap&, const std::string&, const TExportOptions&) {
    throw Exception("L'export PNG n'est pas encore disponible");
}

}  // namespace lumivance
