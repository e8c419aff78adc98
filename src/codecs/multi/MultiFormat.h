// SPDX-License-Identifier: GPL-3.0-or-later
// The further reader kinds of the format registry: the extensions listed
// after PNG and before GIF, most of them kinds this program cannot read.
#pragma once

#include "codecs/UnreadableKind.h"
#include "codecs/ppm/PortableMap.h"
#include "codecs/psd/PsdImage.h"
#include "codecs/sgi/SgiImage.h"
#include "codecs/tiff/TiffReader.h"

namespace lumivance {

// ZSoft PCX, PCC and screen-capture files, read by the PCX unit's decoder.
class TPCXGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TPCXGraphic)
public:
    void LoadFromStream(TStream& stream) override;
};

// The registry's second GIF kind: the first frame drawn onto white, as a
// bitmap (".gif" itself opens with TGIFImage, registered later).
class TGIFGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TGIFGraphic)
public:
    void LoadFromStream(TStream& stream) override;
};

LUMIVANCE_UNREADABLE_KIND(TRLAGraphic)
LUMIVANCE_UNREADABLE_KIND(TAutodeskGraphic)
LUMIVANCE_UNREADABLE_KIND(TPCDGraphic)
LUMIVANCE_UNREADABLE_KIND(TCUTGraphic)

// Registers those extensions, in the registry's order.
void RegisterMultiFormatKinds();

}  // namespace lumivance
