// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF reader and editor, the XMP edits and the block finders of JPEG,
// WebP and TIFF files on outside bytes. Besides running clean, an edit must
// do what it says: a block read cleanly stays readable after every edit (or
// is dropped whole), a dropped location is gone, and a packet stripped of
// its location has none.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "codecs/meta/Blocks.h"
#include "codecs/meta/Exif.h"
#include "codecs/meta/Photo.h"
#include "codecs/meta/Xmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumivance;
    const std::span<const uint8_t> bytes(data, size);

    if (const std::optional<TExifSummary> read = ReadExif(bytes)) {
        // The in-place edits of values keep the structure readable, or drop
        // the block (one whose IFDs overlap).
        TExifEdit edit;
        edit.orientationToOne = true;
        edit.pixelWidth = 70000;  // beyond SHORT: the field becomes LONG
        edit.pixelHeight = 3;
        const std::vector<uint8_t> turned = EditExif(bytes, edit);
        const std::optional<TExifSummary> upright = ReadExif(turned);
        if (!turned.empty() && (!upright || (read->orientation != 0 && upright->orientation != 1 &&
                                             upright->orientation != read->orientation)))
            __builtin_trap();
        // Clearing the location may wreck a crafted block whose location
        // bytes overlap its other IFDs: the edit then drops the block (empty).
        TExifEdit drop;
        drop.dropGps = true;
        const std::vector<uint8_t> edited = EditExif(bytes, drop);
        const std::optional<TExifSummary> again = ReadExif(edited);
        if (!edited.empty() && (!again || again->hasGps)) __builtin_trap();
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string stripped = StripXmpGps(text);
    if (XmpHasGps(stripped)) __builtin_trap();
    (void)XmpOrientationToOne(text);

    // The container finders, and what the information window makes of them.
    for (const TPictureMetadata& meta :
         {ReadJpegMetadata(bytes), ReadWebPMetadata(bytes), ReadTiffMetadata(bytes),
          MetadataOfBlocks({}, bytes, {})}) {
        (void)PhotoFacts(meta);
        (void)OutputMetadata(meta, TPhotoChoice{false, true, true, false}, TOpenedPhoto{6, false, true, {}},
                             100, 50);
    }
    return 0;
}
