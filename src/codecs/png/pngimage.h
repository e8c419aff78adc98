// SPDX-License-Identifier: GPL-3.0-or-later
// TPNGObject: placeholder kind until its codec lands.
#pragma once

#include "codecs/UnreadableKind.h"

namespace lumivance {

LUMIVANCE_UNREADABLE_KIND(TPNGObject)

void RegisterPNGKind();

}  // namespace lumivance
