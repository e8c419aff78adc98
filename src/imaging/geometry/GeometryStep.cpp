// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/geometry/GeometryStep.h"

#include <sstream>

#include "runtime/Exception.h"

namespace lumivance {

namespace {

// Writes a geometry step as command options, applies it to a bitmap, and works out sizes from the
// steps alone so a decoder can be asked for a smaller picture. ReducedDecodeTarget finds the size
// the first resize needs, ReducedDecodeDenominator turns it into a decoder scale, and
// PinFirstResize fixes that resize at its full-size result. ApplyGeometryStep then runs step by
// step, each call taking the bitmap and the logical size the previous call left.
// GeometryOutputSize follows the same size changes without pixels, so a change to how a step
// alters the size belongs in both.
constexpr const char* kMsgReducedOrder =
    "Étape de géométrie impossible sur une image décodée à taille réduite";

// Stream formatting drops trailing zeros: 0.6 gives "0.6", where std::to_string would give
// "0.600000".
std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

}  // namespace

std::vector<std::string> GeometryStepArguments(const TGeometryStep& s) {
    std::vector<std::string> args;
    switch (s.kind) {
        case TGeometryKind::Resize:
            switch (s.size.mode) {
                // The one-sided modes keep their length in size.width, and that includes Height
                // below.
                case TSizeMode::LongEdge: args = {"--long-edge", std::to_string(s.size.width)}; break;
                case TSizeMode::ShortEdge: args = {"--short-edge", std::to_string(s.size.width)}; break;
                case TSizeMode::Width: args = {"--width", std::to_string(s.size.width)}; break;
                case TSizeMode::Height: args = {"--height", std::to_string(s.size.width)}; break;
                default: args = {"--resize", ResizeText(s.size)}; break;
            }
            if (s.size.shrinkOnly) args.push_back("--shrink-only");
            // Lanczos3 goes unwritten, so a resize without --filter stands for it.
            if (s.resample.filter != TResampleFilter::Lanczos3)
                args.insert(args.end(), {"--filter", ResampleFilterName(s.resample.filter)});
            if (s.resample.linear) args.push_back("--linear");
            break;
        case TGeometryKind::Rotate: args = {"--rotate", std::to_string(s.degrees)}; break;
        case TGeometryKind::Flip: args = {"--flip"}; break;
        case TGeometryKind::Flop: args = {"--flop"}; break;
        case TGeometryKind::Crop:
            args = {"--crop", s.crop.aspect ? std::to_string(s.crop.width) + ":" + std::to_string(s.crop.height)
                                            : std::to_string(s.crop.width) + "x" + std::to_string(s.crop.height) +
                                                  "+" + std::to_string(s.crop.x) + "+" + std::to_string(s.crop.y)};
            break;
        case TGeometryKind::Sharpen:
            // The values are joined to the option by "=" in one argument. A threshold of 0 is left
            // out, which ParseSharpen accepts since it asks for two numbers at least.
            args = {"--sharpen=" + number(s.sharpen.sigma) + "," + number(s.sharpen.amount) +
                    (s.sharpen.threshold != 0 ? "," + number(s.sharpen.threshold) : "")};
            break;
        case TGeometryKind::Convolve: {
            std::string values;
            // values is empty only before the first weight, so commas fall between weights and not
            // in front.
            for (int v : s.kernel.values) values += (values.empty() ? "" : ",") + std::to_string(v);
            args = {"--convolve=" + values};
            break;
        }
    }
    return args;
}

std::unique_ptr<TBitmap> ApplyGeometryStep(const TBitmap& picture, const TGeometryStep& s, TPixelSize& logical) {
    // Taken before the switch, because the steps below change logical.
    const bool reduced = logical.width != picture.Width() || logical.height != picture.Height();
    switch (s.kind) {
        case TGeometryKind::Resize: {
            // Computed from the logical size: a 4000 × 3000 picture decoded at 1000 × 750 is still
            // sized as 4000 × 3000. The result has exactly the target size, so bitmap and logical
            // size agree from here on and a later crop or sharpen is accepted.
            const TPixelSize target = TargetSize(s.size, logical.width, logical.height);
            logical = target;
            return Resampled(picture, target.width, target.height, s.resample);
        }
        case TGeometryKind::Rotate: {
            // 90 and 270 leave a remainder of 90 and swap the sides; 180 leaves 0.
            if (s.degrees % 180 != 0) std::swap(logical.width, logical.height);
            return Rotated(picture, s.degrees);
        }
        case TGeometryKind::Flip: return Flipped(picture);
        case TGeometryKind::Flop: return Flopped(picture);
        case TGeometryKind::Crop: {
            // The crop is handed to Cropped unscaled, so on a reduced bitmap its pixel offsets
            // would cut another part of the picture.
            if (reduced) throw EConvertError(kMsgReducedOrder);
            auto out = Cropped(picture, s.crop);
            logical = {out->Width(), out->Height()};
            return out;
        }
        case TGeometryKind::Sharpen:
            if (reduced) throw EConvertError(kMsgReducedOrder);
            return Sharpened(picture, s.sharpen);
        case TGeometryKind::Convolve:
            if (reduced) throw EConvertError(kMsgReducedOrder);
            return Convolved(picture, s.kernel);
    }
    // Every case above returns or throws; this is reached only with a kind outside the
    // enumeration.
    throw EConvertError(kMsgReducedOrder);
}

TPixelSize GeometryOutputSize(const std::vector<TGeometryStep>& steps, int width, int height) {
    TPixelSize size{width, height};
    for (const TGeometryStep& s : steps) {
        switch (s.kind) {
            case TGeometryKind::Resize: size = TargetSize(s.size, size.width, size.height); break;
            case TGeometryKind::Rotate:
                if (s.degrees % 180 != 0) std::swap(size.width, size.height);
                break;
            case TGeometryKind::Crop: {
                TCropRect rect;
                // When CropRectangle returns false the size stays as it was.
                if (CropRectangle(s.crop, size.width, size.height, rect)) size = {rect.width, rect.height};
                break;
            }
            case TGeometryKind::Flip:
            case TGeometryKind::Flop:
            case TGeometryKind::Sharpen:
            case TGeometryKind::Convolve: break;
        }
    }
    return size;
}

std::optional<TPixelSize> ReducedDecodeTarget(const std::vector<TGeometryStep>& steps, int width, int height) {
    bool turned = false;  // the picture so far is a quarter turn of the stored one
    for (const TGeometryStep& s : steps) {
        switch (s.kind) {
            case TGeometryKind::Rotate:
                if (s.degrees % 180 != 0) turned = !turned;
                break;
            case TGeometryKind::Flip:
            case TGeometryKind::Flop: break;
            case TGeometryKind::Resize: {
                // The resize sees the turned picture, so its sides go in swapped and the answer is
                // swapped back: a turned target of 600 × 800 is returned as 800 × 600.
                TPixelSize t = turned ? TargetSize(s.size, height, width) : TargetSize(s.size, width, height);
                if (turned) std::swap(t.width, t.height);
                // One shrinking side is enough to return a target; a side that grows is then not
                // covered at any reduced scale, and the denominator comes out as 1.
                if (t.width >= width && t.height >= height) return std::nullopt;
                return t;
            }
            case TGeometryKind::Crop:
            case TGeometryKind::Sharpen:
            case TGeometryKind::Convolve: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::vector<TGeometryStep> PinFirstResize(std::vector<TGeometryStep> steps, int width, int height) {
    TPixelSize size{width, height};
    for (TGeometryStep& s : steps) {
        if (s.kind == TGeometryKind::Resize) {
            const TPixelSize target = TargetSize(s.size, size.width, size.height);
            s.size = TSizeRequest{TSizeMode::Exact, target.width, target.height};
            // Leaves the loop: later resizes start from the pinned size and need no change.
            break;
        }
        size = GeometryOutputSize({s}, size.width, size.height);
    }
    return steps;
}

int ReducedDecodeDenominator(int width, int height, TPixelSize target) {
    // Tried from the smallest output up. For 4000 × 3000 and a target of 800 × 600, 1/8 gives 500
    // × 375, too small, and 1/4 gives 1000 × 750, so the answer is 4.
    for (int d : {8, 4, 2})
        if ((width + d - 1) / d >= target.width && (height + d - 1) / d >= target.height) return d;
    return 1;
}

}  // namespace lumivance
