// SPDX-License-Identifier: GPL-3.0-or-later
// One geometry step of a conversion as a value (resize, rotate, flip, flop,
// crop, sharpen, convolve), its text form, and applying it to a bitmap. A picture
// decoded at a reduced scale carries the size it has at full scale (its
// logical size): a resize computes its output size from that, so a reduced
// decode gives the same output size as a full one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/geometry/Convolve.h"
#include "imaging/geometry/Resample.h"
#include "imaging/geometry/Size.h"
#include "imaging/geometry/Transform.h"

namespace lumivance {

enum class TGeometryKind { Resize, Rotate, Flip, Flop, Crop, Sharpen, Convolve };

struct TGeometryStep {
    TGeometryKind kind = TGeometryKind::Resize;
    TSizeRequest size;         // Resize
    TResampleOptions resample; // Resize
    int degrees = 90;          // Rotate: 90, 180 or 270
    TCrop crop;                // Crop
    TSharpen sharpen;          // Sharpen
    TKernel kernel;            // Convolve
    bool operator==(const TGeometryStep&) const = default;
};

// The step as the options that make it ("--resize 800x600 --filter box",
// "--rotate 90", "--crop 16:9", "--sharpen=0.6,0.5"), for reports, presets
// and « Copier la commande ».
std::vector<std::string> GeometryStepArguments(const TGeometryStep& step);

// The picture after the step. logical is the picture's size at full decode
// (the bitmap's own size when it was decoded at full scale) and is updated
// to the size after the step. A crop or sharpen applied to a bitmap smaller
// than its logical size raises EConvertError: reduced decodes are only
// asked for when a resize comes first (see ReducedDecodeTarget).
std::unique_ptr<TBitmap> ApplyGeometryStep(const TBitmap& picture, const TGeometryStep& step, TPixelSize& logical);

// The size the steps give a width × height picture, without its pixels.
TPixelSize GeometryOutputSize(const std::vector<TGeometryStep>& steps, int width, int height);

// When the first of steps that changes pixel values is a resize reached
// only through quarter turns and mirrors, the size that resize makes, in
// the stored picture's orientation: a decoder may then decode at any scale
// that keeps at least that size. nullopt otherwise, or when the resize
// does not reduce.
std::optional<TPixelSize> ReducedDecodeTarget(const std::vector<TGeometryStep>& steps, int width, int height);

// The steps with their first resize made exact at the size it gives the
// full-size picture: after a reduced decode, the same steps then give the
// same output size as after a full one. Other steps are left as they are.
std::vector<TGeometryStep> PinFirstResize(std::vector<TGeometryStep> steps, int width, int height);

// The largest of the decoder scales 1/2, 1/4 and 1/8 whose output (sides
// rounded up, as the JPEG decoder rounds them) still covers target, as a
// denominator; 1 when none does.
int ReducedDecodeDenominator(int width, int height, TPixelSize target);

}  // namespace lumivance
