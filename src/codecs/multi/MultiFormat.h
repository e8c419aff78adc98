// SPDX-License-Identifier: GPL-3.0-or-later
// The further reader kinds of the format registry (rows 9 to 36).
#pragma once

#include "codecs/UnreadableKind.h"
#include "codecs/ppm/PortableMap.h"
#include "codecs/psd/PsdImage.h"
#include "codecs/sgi/SgiImage.h"

namespace lumivance {

LUMIVANCE_UNREADABLE_KIND(TTIFFGraphic)
LUMIVANCE_UNREADABLE_KIND(TPCXGraphic)
LUMIVANCE_UNREADABLE_KIND(TRLAGraphic)
LUMIVANCE_UNREADABLE_KIND(TAutodeskGraphic)
LUMIVANCE_UNREADABLE_KIND(TPCDGraphic)
LUMIVANCE_UNREADABLE_KIND(TCUTGraphic)
LUMIVANCE_UNREADABLE_KIND(TGIFGraphic)

// Registers rows 9 to 36.
void RegisterMultiFormatKinds();

}  // namespace lumivance
