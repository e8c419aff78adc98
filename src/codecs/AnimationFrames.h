// SPDX-License-Identifier: GPL-3.0-or-later
// The frames of an animated picture, composed as the viewer shows them, and
// the writers of animated files (animated WebP, APNG).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/Animation.h"
#include "codecs/Export.h"

namespace lumivance {

class TGIFImage;
class TGraphic;

// Facts about an animation read from its file, for --info.
struct TAnimationFacts {
    int paletteSize = 0;        // the global colour table's entries (GIF), 0 otherwise
    int transparentIndex = -1;  // frame 0's transparent colour index (GIF), -1 without
    bool interlaced = false;    // any frame interlaced (GIF)
};

// Every frame of a GIF composed by the image's own animation painter (run
// without a thread against a clock that never waits), so disposal and
// transparency are those the window shows; delays are the file's (1/100 s
// units as milliseconds), the loop count its looping extension's (0 forever;
// a file without one plays once: 1). frameLimit > 0: only the first
// frameLimit frames. Without keepPictures the frames carry their delays and
// no picture (null), and hold no memory: the whole count and every delay
// of an animation of any length.
TAnimation ComposeGIFAnimation(TGIFImage& image, int frameLimit = 0, bool keepPictures = true);

// The animation of a file by its kind: a GIF through the painter, a WebP or
// JPEG XL through the library's compositing, an APNG through our own, an
// AVIF sequence image by image, anything else the registry reads as one
// frame. Facts, when asked, are filled for GIF files. frameLimit and
// keepPictures as for ComposeGIFAnimation (a still always has its picture;
// they bound GIF and WebP animations).
TAnimation LoadAnimation(const std::string& fileName, TAnimationFacts* facts = nullptr, int frameLimit = 0,
                         bool keepPictures = true);

// Whether graphic, read from fileName, is an animation LoadAnimation gives
// whole: a GIF, an animated WebP or JPEG XL, an APNG, an AVIF sequence.
bool IsAnimatedPicture(const TGraphic& graphic, const std::string& fileName);

// Whether an export kind can hold every frame in one file (its format
// row has an animation writer).
bool KindAnimates(TExportKind kind);

// One animated file of every frame (all of the animation's size, pf24bit):
// animated WebP through the library's animation encoder (quality and
// lossless from the options), APNG through our own PNG writer.
std::vector<uint8_t> EncodeAnimatedWebP(const TAnimation& animation, const TExportOptions& options);
std::vector<uint8_t> EncodeAPNG(const TAnimation& animation);
// Writes animation as kind's animated file into out (its row's animation writer).
void WriteAnimation(TExportKind kind, const TAnimation& animation, TStream& out, const TExportOptions& options);

// An APNG frame delay as fcTL's fraction of a second: thousandths up to
// 65.535 s, hundredths (the unit of GIF delays) up to 655.35 s, whole
// seconds beyond, rounded to the nearest.
struct TApngDelay {
    uint16_t numerator;
    uint16_t denominator;
};
TApngDelay ApngDelay(int delayMs);
void ExportAnimation(TExportKind kind, const TAnimation& animation, const std::string& fileName,
                     const TExportOptions& options);

}  // namespace lumivance
