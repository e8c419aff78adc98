// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/tga/TargaGraphic.h"

#include "imaging/Picture.h"

namespace lumivance {

LUMIVANCE_DEFINE_UNREADABLE_KIND(TTargaGraphic, "Truevision")

void RegisterTargaKind() {
    // Truevision rows come with the multi-format kinds.
}

}  // namespace lumivance
