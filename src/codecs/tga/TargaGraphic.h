// SPDX-License-Identifier: GPL-3.0-or-later
// TTargaGraphic: placeholder kind until its codec lands.
#pragma once

#include "codecs/UnreadableKind.h"

namespace lumivance {

LUMIVANCE_UNREADABLE_KIND(TTargaGraphic)

void RegisterTargaKind();

}  // namespace lumivance
