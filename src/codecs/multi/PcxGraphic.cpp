// SPDX-License-Identifier: GPL-3.0-or-later
// TPCXGraphic: the kind ".pcx", ".pcc" and ".scr" open with; it reads the
// file with the PCX unit's decoder into a 24-bit bitmap.
#include "codecs/ByteReader.h"
#include "codecs/multi/MultiFormat.h"
#include "codecs/pcx/PCXImage.h"

namespace lumivance {

LUMIVANCE_DEFINE_GRAPHIC_CLASS(TPCXGraphic, TBitmap)

void TPCXGraphic::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> data = ReadStreamForDecoding(stream, kMsgPCXInvalid);
    TPCXFile file;
    DecodePCXFile(data, *this, file);
}

}  // namespace lumivance
