// SPDX-License-Identifier: GPL-3.0-or-later
// Loading built GIFs with their warnings recorded, and the colorizer's
// single draw onto a white 24-bit bitmap.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "codecs/gif/GIFImage.h"
#include "imaging/Bitmap.h"
#include "imaging/Canvas.h"
#include "runtime/Stream.h"
#include "support/TestSupport.h"

namespace lumivance::test {

struct LoadedGif {
    std::unique_ptr<TGIFImage> image = std::make_unique<TGIFImage>();
    std::vector<std::string> warnings;
    std::string error;  // empty when the load succeeded
};

inline LoadedGif LoadGif(const std::vector<uint8_t>& bytes) {
    LoadedGif g;
    auto* warnings = &g.warnings;
    g.image->OnGifWarning = [warnings](TObject*, int severity, const std::string& message) {
        warnings->push_back(severity == 1 ? message : "severity?" + message);
    };
    TReadOnlyMemoryStream stream(bytes);
    try {
        g.image->LoadFromStream(stream);
    } catch (const std::exception& e) {
        g.error = e.what();
    }
    return g;
}

// What the colorizer does with a freshly loaded GIF.
inline std::unique_ptr<TBitmap> ColorizerDraw(TGIFImage& gif) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetWidth(gif.Width());
    bitmap->SetHeight(gif.Height());
    bitmap->Canvas().Draw(0, 0, &gif);
    return bitmap;
}

}  // namespace lumivance::test
