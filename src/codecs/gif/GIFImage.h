// SPDX-License-Identifier: GPL-3.0-or-later
// TGIFImage: placeholder kind until its codec lands.
#pragma once

#include "codecs/UnreadableKind.h"

namespace lumivance {

LUMIVANCE_UNREADABLE_KIND(TGIFImage)

void RegisterGIFKind();
void UnregisterGIFKind();

}  // namespace lumivance
