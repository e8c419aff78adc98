// SPDX-License-Identifier: GPL-3.0-or-later
// Reading TIFF files through libtiff: the first page, any photometric and
// compression the library decodes, alpha composited onto white.
#pragma once

#include <cstdint>
#include <span>

#include <memory>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/Metadata.h"
#include "imaging/RowStream.h"

namespace lumivance {

inline constexpr const char* kMsgInvalidTiff = "Fichier TIFF incorrect";
// The library that reads TIFF files, loaded on first use.
inline constexpr const char* kLibtiffName = "libtiff.so.6";
inline constexpr const char* kMsgLibtiffMissing =
    "Impossible de lire les fichiers TIFF : la bibliothèque %s est introuvable";

class TTIFFGraphic : public TBitmap {
    LUMIVANCE_GRAPHIC_CLASS(TTIFFGraphic)
public:
    void LoadFromStream(TStream& stream) override;
};

void DecodeTiffFile(std::span<const uint8_t> file, TBitmap& bitmap);

// A TIFF file's first page read band by band from the file itself, top row
// first: the rows DecodeTiffFile gives, never the whole file or picture in
// memory. The size passes the limit of streamed pictures. EInvalidGraphic
// as the whole read fails.
class TTiffBands;
class TTiffRowReader : public TRowSource {
public:
    explicit TTiffRowReader(const std::string& path);
    ~TTiffRowReader() override;
    void Read(uint8_t* out, size_t stride, int count) override;
    // The metadata ReadTiffMetadata finds in the file.
    const TPictureMetadata& Metadata() const { return metadata_; }

private:
    int fd_ = -1;
    std::unique_ptr<TTiffBands> bands_;
    TPictureMetadata metadata_;
    int next_ = 0, bandTop_ = 0, bandCount_ = 0;
    std::vector<uint8_t> band_;
};

}  // namespace lumivance
