// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/Export.h"

#include <algorithm>
#include <cctype>

#include "runtime/Exception.h"

namespace lumivance {

const std::vector<TExportFormat>& ExportFormats() {
    static const std::vector<TExportFormat> formats = {
        {TExportKind::BMP, {"bmp"}, "Windows bitmap"},
        {TExportKind::JPEG, {"jpg", "jpeg"}, "JPEG"},
        {TExportKind::PCX, {"pcx"}, "PCX"},
        {TExportKind::PNG, {"png"}, "PNG"},
        {TExportKind::TGA, {"tga"}, "Truevision TGA"},
        {TExportKind::TIFF, {"tif", "tiff"}, "TIFF"},
        {TExportKind::ICO, {"ico"}, "Icône Windows"},
        {TExportKind::WEBP, {"webp"}, "WebP"},
        {TExportKind::AVIF, {"avif"}, "AVIF"},
    };
    return formats;
}

const TExportFormat* FindExportFormat(const std::string& extension) {
    std::string ext = extension;
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& f : ExportFormats())
        if (std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end()) return &f;
    return nullptr;
}

bool CarriesProfile(TExportKind kind) {
    return kind == TExportKind::JPEG || kind == TExportKind::PNG || kind == TExportKind::TIFF ||
           kind == TExportKind::WEBP || kind == TExportKind::AVIF;
}

void ExportPicture(TExportKind kind, const TBitmap& picture, const std::string& fileName,
                   const TExportOptions& options) {
    switch (kind) {
        case TExportKind::BMP: return ExportBMP(picture, fileName, options);
        case TExportKind::JPEG: return ExportJPEG(picture, fileName, options);
        case TExportKind::PCX: return ExportPCX(picture, fileName, options);
        case TExportKind::PNG: return ExportPNG(picture, fileName, options);
        case TExportKind::TGA: return ExportTGA(picture, fileName, options);
        case TExportKind::TIFF: return ExportTIFF(picture, fileName, options);
        case TExportKind::ICO: return ExportICO(picture, fileName, options);
        case TExportKind::WEBP: return ExportWEBP(picture, fileName, options);
        case TExportKind::AVIF: return ExportAVIF(picture, fileName, options);
    }
}

}  // namespace lumivance
