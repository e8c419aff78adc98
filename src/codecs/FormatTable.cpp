// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/FormatTable.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "codecs/AnimationFrames.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// Compares the text at offset at, after checking that the head reaches that far, so a short head
// gives false. The length comes from strlen, so a signature holding a zero byte has to go through
// startsWithBytes instead.
bool startsWith(std::span<const uint8_t> head, const char* text, size_t at = 0) {
    const size_t n = std::strlen(text);
    return head.size() >= at + n && std::memcmp(head.data() + at, text, n) == 0;
}

bool startsWithBytes(std::span<const uint8_t> head, std::initializer_list<uint8_t> bytes, size_t at = 0) {
    if (head.size() < at + bytes.size()) return false;
    return std::equal(bytes.begin(), bytes.end(), head.begin() + static_cast<ptrdiff_t>(at));
}

// Does not check the bounds: the caller must have made sure that at + 4 bytes are present.
uint32_t le32(std::span<const uint8_t> h, size_t at) {
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
}

bool isBmp(std::span<const uint8_t> h) {
    // "BM" and an info header size a reader knows.
    if (!startsWith(h, "BM") || h.size() < 18) return false;
    // The info header follows the 14-byte file header and begins with its own size, in bytes 14 to
    // 17; hence the test for 18 bytes above. Two letters alone would match too many other files.
    const uint32_t header = le32(h, 14);
    return header == 12 || header == 16 || header == 40 || header == 52 || header == 56 || header == 64 ||
           header == 108 || header == 124;
}
bool isJpeg(std::span<const uint8_t> h) { return startsWithBytes(h, {0xFF, 0xD8, 0xFF}); }
bool isPng(std::span<const uint8_t> h) { return startsWithBytes(h, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}); }
// The number 42 is stored in the byte order the first two letters announce, so its zero byte comes
// last after II and first after MM.
bool isTiff(std::span<const uint8_t> h) {
    return startsWithBytes(h, {'I', 'I', 42, 0}) || startsWithBytes(h, {'M', 'M', 0, 42});
}
// One fixed byte proves little, so the next three must hold plausible values as well: 0A 05 01 08
// passes, 0A 05 02 08 does not. Even so the row is marked as weak in the table.
bool isPcx(std::span<const uint8_t> h) {
    // Manufacturer 10, a known version, run-length or no encoding, a known depth.
    if (h.size() < 4 || h[0] != 0x0A) return false;
    const uint8_t v = h[1];
    return (v == 0 || v == 2 || v == 3 || v == 4 || v == 5) && h[2] <= 1 &&
           (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8);
}
// The last two bytes are the count of images; a file that announces none is refused.
bool isIco(std::span<const uint8_t> h) {
    return startsWithBytes(h, {0, 0, 1, 0}) && h.size() >= 6 && (h[4] | h[5]) != 0;
}
// RIFF is a container shared with other kinds of file, so the form name at offset 8 is needed too;
// bytes 4 to 7 hold a size and are not compared.
bool isWebP(std::span<const uint8_t> h) { return startsWith(h, "RIFF") && startsWith(h, "WEBP", 8); }
bool isAvif(std::span<const uint8_t> h) {
    // An ISO box "ftyp" whose major or a compatible brand is avif or avis.
    if (!startsWith(h, "ftyp", 4) || h.size() < 16) return false;
    const uint32_t boxSize = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
    // The box may be longer than the head, or the head may run on into the next box; the smaller
    // of the two bounds the scan. With a box size of 24 the offsets tried are 8, 16 and 20.
    const size_t end = std::min<size_t>(h.size(), boxSize);
    for (size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12) continue;  // the minor version
        if (startsWith(h, "avif", at) || startsWith(h, "avis", at)) return true;
    }
    return false;
}
bool isGif(std::span<const uint8_t> h) { return startsWith(h, "GIF87a") || startsWith(h, "GIF89a"); }
// The whitespace after the digit is required, so that ordinary text beginning with P1 to P6 is
// less easily taken for a picture.
bool isPortableMap(std::span<const uint8_t> h) {
    return h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' && std::isspace(h[2]);
}
bool isSgi(std::span<const uint8_t> h) { return startsWithBytes(h, {0x01, 0xDA}) && h.size() >= 3 && h[2] <= 1; }
bool isPsd(std::span<const uint8_t> h) { return startsWith(h, "8BPS") && startsWithBytes(h, {0, 1}, 4); }
// The enhanced signature ends at byte 44, so a head shorter than that can only match the placeable
// form.
bool isMetafile(std::span<const uint8_t> h) {
    // A placeable metafile, or an enhanced one (its " EMF" signature).
    return startsWithBytes(h, {0xD7, 0xCD, 0xC6, 0x9A}) ||
           (startsWithBytes(h, {1, 0, 0, 0}) && startsWith(h, " EMF", 40));
}

// The options go unnamed because the encoder takes none; the parameter stays so that the function
// fits TAnimationWriter.
void writeApng(const TAnimation& animation, TStream& out, const TExportOptions&) {
    out.WriteBuffer(EncodeAPNG(animation));
}
void writeAnimatedWebP(const TAnimation& animation, TStream& out, const TExportOptions& options) {
    out.WriteBuffer(EncodeAnimatedWebP(animation, options));
}

// Brings an extension to the form the table uses: ".JPG" and "jpg" both give "jpg". Only one
// leading dot is dropped, and an empty string stays empty. The lambda takes unsigned char because
// std::tolower is undefined for negative values.
std::string lowerExtension(const std::string& extension) {
    std::string ext = extension;
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

const TFormatOption kQuality80{"--quality", "quality", 0, 100, 80};

}  // namespace

// The rows are built on the first call and never change afterwards, so the pointers and references
// that the lookups below hand out stay valid for the rest of the run.
const std::vector<TFormatRow>& Formats() {
    using K = TExportKind;
    // The fields are given by position: the flag after the recogniser is strong, the one after the
    // reading extensions is readsAnimation, and the last is exportButton. Order counts, since the
    // lookups return the first row that matches.
    static const std::vector<TFormatRow> rows = {
        // The writable formats, in the order of the export buttons, then the
        // icon and today's formats.
        {K::BMP, "Windows bitmap", {"bmp"}, isBmp, true, {"bmp", "dib", "rle"}, false, WriteBMP, nullptr, {},
         "Images Bitmaps", "BMP", "*.bmp", true},
        {K::JPEG, "JPEG", {"jpg", "jpeg"}, isJpeg, true, {"jpg", "jpeg"}, false, WriteJPEG, nullptr, {kQuality80},
         "Images File Interchange Format", "JPEG", "*.jpg", true},
        {K::PCX, "PCX", {"pcx"}, isPcx, false, {"pcx", "pcc", "scr"}, false, WritePCX, nullptr, {},
         "Images Paintbrush", "PCX", "*.pcx", true},
        {K::PNG, "PNG", {"png"}, isPng, true, {"png"}, false, WritePNG, writeApng, {},
         "Images Portable Network Graphic", "PNG", "*.png", true},
        {K::TGA, "Truevision TGA", {"tga"}, nullptr, false, {"tga", "win", "vst", "vda", "icb"}, false, WriteTGA,
         nullptr, {}, "Images Truevision", "TGA", "*.tga", true},
        {K::TIFF, "TIFF", {"tif", "tiff"}, isTiff, true, {"tif", "tiff"}, false, WriteTIFF, nullptr, {},
         "Images Tagged Image Files", "TIFF", "*.tif", true},
        {K::ICO, "Icône Windows", {"ico"}, isIco, true, {"ico"}, false, WriteICO, nullptr,
         {{"", "iconSize", 1, 256, 32}}, "Icônes Windows", "ICO (icône 32 × 32)", "*.ico", false},
        {K::WEBP, "WebP", {"webp"}, isWebP, true, {"webp"}, true, WriteWEBP, writeAnimatedWebP,
         {kQuality80, {"--lossless", "lossless", 0, 1, 0}}, "Images WebP", "WebP", "*.webp", false},
        {K::AVIF, "AVIF", {"avif"}, isAvif, true, {"avif"}, false, WriteAVIF, nullptr,
         {{"--quality", "quality", 0, 100, 60}, {"--speed", "speed", 0, 10, 6}}, "Images AVIF", "AVIF", "*.avif",
         false},
        // Read only.
        {K::GIF, "GIF", {"gif"}, isGif, true, {"gif"}, true, nullptr, nullptr, {},
         "Images Compuserve Graphical", "GIF", "*.gif", false},
        {K::PPM, "Portable map", {"ppm"}, isPortableMap, true, {"ppm", "pgm", "pbm"}, false, nullptr, nullptr, {},
         "Images Portable Map", "PPM", "*.ppm", false},
        {K::SGI, "SGI", {"sgi"}, isSgi, true, {"sgi", "rgb", "rgba", "bw"}, false, nullptr, nullptr, {},
         "Images SGI", "SGI", "*.sgi", false},
        {K::PSD, "Photoshop", {"psd"}, isPsd, true, {"psd", "pdd"}, false, nullptr, nullptr, {},
         "Documents à calques", "PSD", "*.psd", false},
        {K::WMF, "Métafichier", {"wmf"}, isMetafile, true, {"wmf", "emf"}, false, nullptr, nullptr, {},
         "Métafichiers", "WMF", "*.wmf", false},
        {K::PCD, "Photo CD", {"pcd"}, nullptr, false, {"pcd"}, false, nullptr, nullptr, {},
         "Images Photo CD", "PCD", "*.pcd", false},
        {K::PIC, "Autodesk", {"pic"}, nullptr, false, {"pic", "cel"}, false, nullptr, nullptr, {},
         "Images Autodesk", "PIC", "*.pic", false},
        {K::CUT, "Dr. Halo", {"cut"}, nullptr, false, {"cut"}, false, nullptr, nullptr, {},
         "Images Dr. Halo", "CUT", "*.cut", false},
        {K::RLA, "Wavefront", {"rla"}, nullptr, false, {"rla", "rpf"}, false, nullptr, nullptr, {},
         "Images Wavefront", "RLA", "*.rla", false},
    };
    return rows;
}

std::vector<const TFormatRow*> WritableFormats() {
    std::vector<const TFormatRow*> out;
    for (const auto& row : Formats())
        if (row.write != nullptr) out.push_back(&row);
    return out;
}

// Finds read-only rows as well, so a caller that means to write must still test the writer. A kind
// without a row throws.
const TFormatRow& FormatOf(TExportKind kind) {
    for (const auto& row : Formats())
        if (row.id == kind) return row;
    throw EInvalidGraphicOperation("format inconnu");
}

// Skips rows without a writer, so "gif" gives null here although FindReadFormat finds it. It
// searches the output extensions, not the longer reading list: "dib" is no output name for a
// bitmap.
const TFormatRow* FindExportFormat(const std::string& extension) {
    const std::string ext = lowerExtension(extension);
    for (const auto& row : Formats())
        if (row.write != nullptr && std::find(row.extensions.begin(), row.extensions.end(), ext) != row.extensions.end())
            return &row;
    return nullptr;
}

const TFormatRow* FindReadFormat(const std::string& extension) {
    const std::string ext = lowerExtension(extension);
    for (const auto& row : Formats())
        if (std::find(row.readExtensions.begin(), row.readExtensions.end(), ext) != row.readExtensions.end())
            return &row;
    return nullptr;
}

const TFormatRow* RecogniseContent(std::span<const uint8_t> head) {
    // Clipped so that the answer does not depend on how much of the file the caller happened to
    // read.
    if (head.size() > kRecogniseBytes) head = head.first(kRecogniseBytes);
    // Two passes over the table: a weak signature counts only once every strong one has failed,
    // wherever its row stands. PCX comes before PNG, yet is tried after it.
    for (bool strong : {true, false})
        for (const auto& row : Formats())
            if (row.recognise != nullptr && row.strong == strong && row.recognise(head)) return &row;
    return nullptr;
}

// Collects the names first, because the joining below has to know which one is last.
std::string WritableExtensionList(bool all, bool dotted) {
    std::vector<std::string> names;
    for (const TFormatRow* row : WritableFormats()) {
        if (all)
            names.insert(names.end(), row->extensions.begin(), row->extensions.end());
        else
            names.push_back(row->extensions.front());
    }
    std::string text;
    // The first name gets no separator, and that is tested first, so a single name never gets " ou
    // ". With three names the separators are nothing, ", " and " ou ".
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " ou " : ", ") + std::string(dotted ? "." : "") + names[i];
    return text;
}

// Compares the text of the field, not the pointers. Null tells the caller that this format does
// not honour the setting.
const TFormatOption* FindFormatOption(const TFormatRow& row, const std::string& field) {
    for (const auto& o : row.options)
        if (field == o.field) return &o;
    return nullptr;
}

void WritePicture(TExportKind kind, const TBitmap& picture, TStream& out, const TExportOptions& options) {
    const TFormatRow& row = FormatOf(kind);
    // Checked before the writer is called, so a read-only format throws with nothing written to
    // out.
    if (row.write == nullptr) throw EInvalidGraphicOperation(std::string("format en lecture seule : ") + row.name);
    row.write(picture, out, options);
}

std::vector<uint8_t> EncodePicture(TExportKind kind, const TBitmap& picture, const TExportOptions& options) {
    TMemoryStream memory;
    WritePicture(kind, picture, memory, options);
    // The stream ends with this function, so its bytes can be given up to the caller.
    return std::move(memory.Bytes());
}

void InstallContentRecognition() {
    // Runs at each recognition, not at installation, so the lookup in FileFormats() sees the
    // registry as it is then. Returning choice untouched leaves the decision to the extension. A
    // JPEG named photo.png goes all the way through: the PNG signature fails, the kind comes from
    // "jpg", and the note reads "le nom dit .png, le contenu est JPEG".
    SetContentRecogniser([](std::span<const uint8_t> head, const std::string& extension) {
        TKindChoice choice;
        const TFormatRow* named = FindReadFormat(extension);
        const TFormatRow* found = RecogniseContent(head);
        // The extension decides unless the content plainly says another
        // format: a strong signature of another row, and not the named
        // row's own signature.
        if (found == nullptr || !found->strong || found == named) return choice;
        // Several signatures can fit one head, and RecogniseContent reports only the first; the
        // named row wins if its own fits too, even a weak one. The head is cut to the same length
        // as there, so both judge the same bytes. A row without a signature, such as TGA, cannot
        // object.
        if (named != nullptr && named->recognise != nullptr && named->recognise(head.first(std::min(head.size(), kRecogniseBytes))))
            return choice;
        choice.kind = FileFormats().FindExt(found->readExtensions.front());
        // A format the table knows may have no class in the registry; then no note is made either.
        if (choice.kind == nullptr) return choice;
        const std::string ext = lowerExtension(extension);
        choice.note = (ext.empty() ? std::string("le nom n'a pas d'extension") : "le nom dit ." + ext) +
                      ", le contenu est " + found->name;
        return choice;
    });
}

}  // namespace lumivance
