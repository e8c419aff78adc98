// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/multi/MultiFormat.h"

#include "codecs/tga/TargaGraphic.h"
#include "imaging/Picture.h"

namespace lumivance {

// Ties file extensions to a description and a graphic class in the picture registry. Several
// extensions may share one class, whose LoadFromStream receives just the stream and so cannot tell
// which extension was used. The four kinds defined here by macro supply a format name and no
// loading code, yet their extensions are registered like the others.
LUMIVANCE_DEFINE_UNREADABLE_KIND(TRLAGraphic, "SGI Wavefront")
LUMIVANCE_DEFINE_UNREADABLE_KIND(TAutodeskGraphic, "Autodesk")
LUMIVANCE_DEFINE_UNREADABLE_KIND(TPCDGraphic, "Kodak Photo-CD")
LUMIVANCE_DEFINE_UNREADABLE_KIND(TCUTGraphic, "Dr. Halo")

void RegisterMultiFormatKinds() {
    // One class reference serves win, vst, vda, tga and icb, so these five stay on the same
    // reader.
    const auto& tga = TTargaGraphic::StaticClass();
    TPicture::RegisterFileFormat("win", "Truevision images", tga);
    TPicture::RegisterFileFormat("vst", "Truevision images", tga);
    TPicture::RegisterFileFormat("vda", "Truevision images", tga);
    TPicture::RegisterFileFormat("tiff", "TIFF images", TTIFFGraphic::StaticClass());
    TPicture::RegisterFileFormat("tif", "TIFF images", TTIFFGraphic::StaticClass());
    TPicture::RegisterFileFormat("tga", "Truevision images", tga);
    TPicture::RegisterFileFormat("sgi", "SGI true color images", TSGIGraphic::StaticClass());
    // Shares the PCX decoder, which requires a first byte of 10; another kind of .scr file is
    // refused with an exception.
    TPicture::RegisterFileFormat("scr", "Word 5.x screen capture images", TPCXGraphic::StaticClass());
    TPicture::RegisterFileFormat("rpf", "SGI Wavefront images", TRLAGraphic::StaticClass());
    // Run-length bitmaps go to the plain bitmap class, as dib does below.
    TPicture::RegisterFileFormat("rle", "Windows bitmap", TBitmap::StaticClass());
    TPicture::RegisterFileFormat("rla", "SGI Wavefront images", TRLAGraphic::StaticClass());
    TPicture::RegisterFileFormat("rgba", "SGI true color images", TSGIGraphic::StaticClass());
    TPicture::RegisterFileFormat("rgb", "SGI true color images", TSGIGraphic::StaticClass());
    TPicture::RegisterFileFormat("psd", "Photoshop images", TPSDGraphic::StaticClass());
    TPicture::RegisterFileFormat("ppm", "Portable pixel map images", TPPMGraphic::StaticClass());
    TPicture::RegisterFileFormat("pgm", "Portable grayscale images", TPPMGraphic::StaticClass());
    TPicture::RegisterFileFormat("pbm", "Portable b&w images", TPPMGraphic::StaticClass());
    TPicture::RegisterFileFormat("pic", "Autodesk images", TAutodeskGraphic::StaticClass());
    // RegisterPCXKind also registers "pcx", with TPCXImage; this class differs in being a TBitmap
    // itself.
    TPicture::RegisterFileFormat("pcx", "ZSoft PCX images", TPCXGraphic::StaticClass());
    TPicture::RegisterFileFormat("pdd", "Photoshop images", TPSDGraphic::StaticClass());
    TPicture::RegisterFileFormat("pcd", "Kodak Photo-CD images", TPCDGraphic::StaticClass());
    TPicture::RegisterFileFormat("pcc", "ZSoft PCC images", TPCXGraphic::StaticClass());
    TPicture::RegisterFileFormat("icb", "Truevision images", tga);
    TPicture::RegisterFileFormat("gif", "CompuServe images", TGIFGraphic::StaticClass());
    TPicture::RegisterFileFormat("dib", "Windows bitmap", TBitmap::StaticClass());
    TPicture::RegisterFileFormat("cut", "Dr. Halo images", TCUTGraphic::StaticClass());
    TPicture::RegisterFileFormat("cel", "Autodesk images", TAutodeskGraphic::StaticClass());
    // Black and white files use the same class as sgi, rgb and rgba.
    TPicture::RegisterFileFormat("bw", "SGI black/white images", TSGIGraphic::StaticClass());
}

}  // namespace lumivance
