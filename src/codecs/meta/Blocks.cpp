// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/meta/Blocks.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include <zlib.h>

#include "codecs/meta/Exif.h"
#include "imaging/color/ColorProfile.h"

namespace lumivance {

namespace {

// Takes Exif, XMP, ICC and IPTC blocks out of JPEG, WebP and TIFF files and puts them into encoded
// JPEG, PNG, WebP and TIFF files, without decoding the picture. The JPEG and WebP readers walk the
// file by its length fields and stop at the first length that runs past the end, keeping what they
// found so far. The splicers build the new segments, chunks or fields apart and then join them
// with the file. Those for JPEG, PNG and WebP hand back an unchanged copy when they do not
// recognise its start.
constexpr char kExifId[] = "Exif\0\0";           // 6 bytes
// This and the next two identifiers are used with sizeof, which counts the closing NUL of the
// literal, as the file format does. The Exif one spells out both its NULs, so its sizeof would be
// 7 and the code passes 6 instead.
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";  // + NUL: 29 bytes
constexpr char kIccId[] = "ICC_PROFILE";          // + NUL: 12 bytes
constexpr char kPhotoshopId[] = "Photoshop 3.0";  // + NUL: 14 bytes
constexpr size_t kMaxSegmentPayload = 65533;      // a JPEG segment's length field counts itself
// The 14 bytes are the identifier (12), the number of the piece and the count of pieces, which
// leaves 65519 for the profile.
constexpr size_t kIccChunk = kMaxSegmentPayload - 14;

// These readers check no bounds: the caller has to know that 2 or 4 bytes are there.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void putBe16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(uint8_t(x >> 8)); v.push_back(uint8_t(x)); }
void putBe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void putLe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 0; s < 32; s += 8) v.push_back(uint8_t(x >> s));
}
bool startsWith(std::span<const uint8_t> data, const char* id, size_t n) {
    return data.size() >= n && std::memcmp(data.data(), id, n) == 0;
}

}  // namespace

// Keeps the block only if ReadExif can parse it. Otherwise the Exif already in meta is cleared
// too, and the reason goes into the warnings, so a damaged block does not stop the picture from
// loading.
void AdoptExif(TPictureMetadata& meta, std::vector<uint8_t> block) {
    std::string why;
    if (ReadExif(block, &why)) {
        meta.exif = std::move(block);
        return;
    }
    meta.exif.clear();
    meta.warnings.push_back("bloc EXIF endommagé, ignoré (" + why + ")");
}

std::vector<uint8_t> IptcOfImageResources(std::span<const uint8_t> r) {
    size_t at = 0;
    // A resource is the signature (4 bytes), an id (2), a padded name, a size (4) and padded data.
    // With an empty name that makes 12 bytes before the data, the least that must remain.
    while (at + 12 <= r.size() && std::memcmp(r.data() + at, "8BIM", 4) == 0) {
        const uint16_t id = be16(r.data() + at + 4);
        // The length byte counts towards the padding: an empty name takes 2 bytes, a name of 4
        // letters takes 1 + 4 = 5, rounded up to 6.
        size_t name = 1 + size_t(r[at + 6]);  // Pascal string, padded to even
        name += name % 2;
        const size_t sizeAt = at + 6 + name;
        if (sizeAt + 4 > r.size()) break;
        const uint32_t size = be32(r.data() + sizeAt);
        const size_t data = sizeAt + 4;
        // Written as a subtraction because data is known to lie within r, whereas adding size
        // could wrap where size_t has 32 bits.
        if (size > r.size() - data) break;
        if (id == 0x0404) return {r.begin() + ptrdiff_t(data), r.begin() + ptrdiff_t(data + size)};
        // The stored size leaves out the padding byte, so 5 bytes of data advance by 6.
        at = data + size + size % 2;
    }
    return {};
}

// Gathers the blocks in one walk over the segments before the scan and judges them afterwards,
// since a profile or the Photoshop resources can be spread over several segments.
TPictureMetadata ReadJpegMetadata(std::span<const uint8_t> f) {
    TPictureMetadata meta;
    if (f.size() < 4 || f[0] != 0xff || f[1] != 0xd8) return meta;
    std::optional<std::vector<uint8_t>> exif;
    std::map<int, std::span<const uint8_t>> icc;
    int iccTotal = 0;
    bool iccBroken = false;
    std::vector<uint8_t> photoshop;
    size_t at = 2;
    while (at + 4 <= f.size()) {
        if (f[at] != 0xff) break;
        const uint8_t marker = f[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        // These markers stand alone with no length field, so reading one would take the following
        // bytes for a length.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9) break;  // the scan: no metadata after it is read
        const size_t length = be16(f.data() + at + 2);
        // The length counts its own two bytes: 10 means a payload of 8 bytes at at + 4 and the
        // next marker at at + 12. Less than 2 would make the payload length wrap around.
        if (length < 2 || length > f.size() - at - 2) break;
        const std::span<const uint8_t> payload = f.subspan(at + 4, length - 2);
        // The first Exif segment counts, even when it is empty or turns out to be damaged.
        if (marker == 0xe1 && !exif && startsWith(payload, kExifId, 6)) {
            exif.emplace(payload.begin() + 6, payload.end());
        } else if (marker == 0xe1 && meta.xmp.empty() && startsWith(payload, kXmpId, sizeof kXmpId)) {
            meta.xmp.assign(reinterpret_cast<const char*>(payload.data()) + sizeof kXmpId, payload.size() - sizeof kXmpId);
        } else if (marker == 0xe2 && startsWith(payload, kIccId, sizeof kIccId)) {
            if (payload.size() < 14) {
                iccBroken = true;
            } else {
                const int seq = payload[12], total = payload[13];
                // Pieces are numbered from 1 and must all name the same total; a number out of
                // range or seen twice spoils the whole profile. The map sorts by number, so pieces
                // stored out of order are still joined correctly.
                if (seq < 1 || total < 1 || seq > total || (iccTotal != 0 && total != iccTotal) || icc.count(seq) != 0)
                    iccBroken = true;
                iccTotal = total;
                icc[seq] = payload.subspan(14);
            }
        } else if (marker == 0xed && startsWith(payload, kPhotoshopId, sizeof kPhotoshopId)) {
            // Joined before parsing, because a resource may begin in one segment and end in the
            // next.
            photoshop.insert(photoshop.end(), payload.begin() + sizeof kPhotoshopId, payload.end());
        }
        at += 2 + length;
    }
    if (exif) AdoptExif(meta, std::move(*exif));
    if (!icc.empty()) {
        // Pieces 1 and 3 of 3 pass the checks above, yet only 2 have arrived: a profile with a gap
        // would be useless, so it is dropped with a warning.
        if (iccBroken || int(icc.size()) != iccTotal) {
            meta.warnings.push_back("profil ICC incomplet (" + std::to_string(icc.size()) + " morceaux sur " +
                                    std::to_string(iccTotal) + "), ignoré");
        } else {
            for (const auto& [seq, piece] : icc) meta.icc.insert(meta.icc.end(), piece.begin(), piece.end());
        }
    }
    if (!photoshop.empty()) meta.iptc = IptcOfImageResources(photoshop);
    return meta;
}

TPictureMetadata ReadWebPMetadata(std::span<const uint8_t> f) {
    TPictureMetadata meta;
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WEBP", 4) != 0) return meta;
    size_t at = 12;
    while (at + 8 <= f.size()) {
        const uint32_t size = le32(f.data() + at + 4);
        // The end of the file is the bound here; the total size in the RIFF header is not
        // consulted.
        if (size > f.size() - at - 8) break;
        const std::span<const uint8_t> data = f.subspan(at + 8, size);
        if (std::memcmp(f.data() + at, "ICCP", 4) == 0 && meta.icc.empty()) {
            meta.icc.assign(data.begin(), data.end());
        } else if (std::memcmp(f.data() + at, "EXIF", 4) == 0 && meta.exif.empty()) {
            // Some writers keep JPEG's "Exif\0\0" before the TIFF structure.
            const size_t skip = startsWith(data, kExifId, 6) ? 6 : 0;
            AdoptExif(meta, std::vector<uint8_t>(data.begin() + ptrdiff_t(skip), data.end()));
        } else if (std::memcmp(f.data() + at, "XMP ", 4) == 0 && meta.xmp.empty()) {
            meta.xmp.assign(reinterpret_cast<const char*>(data.data()), data.size());
        }
        // Chunks start at even offsets: 5 bytes of data advance by 8 + 5 + 1 = 14.
        at += 8 + size + size % 2;
    }
    return meta;
}

TPictureMetadata ReadTiffMetadata(std::span<const uint8_t> f) {
    TPictureMetadata meta;
    meta.exif = ExifOfTiffFile(f);
    auto field = [&](uint16_t tag) { return TiffFieldBytes(f, tag); };
    // The tag numbers in this function match those SpliceTiffMetadata writes: 34675 for the
    // profile, 700 for XMP and 33723 for IPTC.
    meta.icc = field(34675);
    const std::vector<uint8_t> xmp = field(700);
    meta.xmp.assign(xmp.begin(), xmp.end());
    meta.iptc = field(33723);
    return meta;
}

TPictureMetadata MetadataOfBlocks(std::span<const uint8_t> icc, std::span<const uint8_t> exif,
                                  std::span<const uint8_t> xmp) {
    TPictureMetadata meta;
    meta.icc.assign(icc.begin(), icc.end());
    meta.xmp.assign(xmp.begin(), xmp.end());
    if (!exif.empty()) {
        // AdoptExif wants the bare TIFF structure, so what stands before it is skipped. The block
        // may start with II or MM at once, with the JPEG identifier, or with a 4-byte big-endian
        // offset counted from behind itself: an offset of 6 skips 10 bytes. A block that fits none
        // of these is passed on whole and left to AdoptExif to judge.
        size_t skip = 0;
        if (exif.size() >= 2 && ((exif[0] == 'I' && exif[1] == 'I') || (exif[0] == 'M' && exif[1] == 'M')))
            skip = 0;
        else if (startsWith(exif, kExifId, 6))
            skip = 6;
        else if (exif.size() >= 4 && be32(exif.data()) <= exif.size() - 4)
            skip = 4 + be32(exif.data());
        AdoptExif(meta, std::vector<uint8_t>(exif.begin() + ptrdiff_t(skip), exif.end()));
    }
    return meta;
}

// Replaces any profile already in meta by the one built from the code points. HDR transfers only
// add a warning; the pixels are not touched here.
void AdoptColourDescription(TPictureMetadata& meta, int primaries, int transfer) {
    bool hdr = false;
    meta.icc = ProfileOfCodePoints(primaries, transfer, &hdr);
    if (hdr) meta.warnings.push_back("image HDR (transfert " + std::to_string(transfer) + ") : couleurs non converties");
}

// For decoders that have already turned the pixels: sets the Exif orientation to 1, so that a
// viewer does not turn them a second time. When the edit yields nothing, the block stays as it
// was.
void MarkOrientationApplied(TPictureMetadata& meta) {
    if (meta.exif.empty()) return;
    TExifEdit edit;
    edit.orientationToOne = true;
    std::vector<uint8_t> edited = EditExif(meta.exif, edit);
    if (!edited.empty()) meta.exif = std::move(edited);
}

// ---- Writing ----

std::vector<uint8_t> SpliceJpegMetadata(std::span<const uint8_t> f, const TPictureMetadata& meta) {
    if (f.size() < 4 || f[0] != 0xff || f[1] != 0xd8) return {f.begin(), f.end()};
    // After SOI, and after a JFIF APP0 that must stay first.
    size_t insertAt = 2;
    if (f.size() >= 6 && f[2] == 0xff && f[3] == 0xe0) {
        const size_t length = be16(f.data() + 4);
        // The length starts counting at offset 4, so an APP0 of length 16 ends at 20 and the new
        // segments go there.
        if (length >= 2 && 4 + length <= f.size()) insertAt = 4 + length;
    }
    std::vector<uint8_t> segments;
    auto segment = [&](uint8_t marker, const void* id, size_t idBytes, std::span<const uint8_t> body,
                       const std::vector<uint8_t>& extra = {}) {
        segments.push_back(0xff);
        segments.push_back(marker);
        // The field has 16 bits and includes itself, so callers must keep identifier, extra and
        // body within kMaxSegmentPayload.
        putBe16(segments, uint16_t(2 + idBytes + extra.size() + body.size()));
        const auto* i = static_cast<const uint8_t*>(id);
        segments.insert(segments.end(), i, i + idBytes);
        segments.insert(segments.end(), extra.begin(), extra.end());
        segments.insert(segments.end(), body.begin(), body.end());
    };
    // Exif and XMP are not split here: a block that does not fit into one segment is left out
    // without a warning.
    if (!meta.exif.empty() && meta.exif.size() + 6 <= kMaxSegmentPayload) segment(0xe1, kExifId, 6, meta.exif);
    if (!meta.xmp.empty() && meta.xmp.size() + sizeof kXmpId <= kMaxSegmentPayload)
        segment(0xe1, kXmpId, sizeof kXmpId,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(meta.xmp.data()), meta.xmp.size()));
    if (!meta.icc.empty()) {
        // Rounded up: 150000 bytes need 3 pieces, two of 65519 and one of 18962. The count is
        // stored in one byte, so a profile needing more than 255 pieces is left out.
        const size_t count = (meta.icc.size() + kIccChunk - 1) / kIccChunk;
        if (count <= 255) {
            for (size_t i = 0; i < count; ++i) {
                const size_t from = i * kIccChunk, n = std::min(kIccChunk, meta.icc.size() - from);
                segment(0xe2, kIccId, sizeof kIccId, std::span<const uint8_t>(meta.icc).subspan(from, n),
                        {uint8_t(i + 1), uint8_t(count)});
            }
        }
    }
    if (!meta.iptc.empty()) {
        // The same layout IptcOfImageResources reads: signature, id 0x0404 and an empty name
        // padded to 2 bytes. The size is written before the padding byte is added and does not
        // count it.
        std::vector<uint8_t> resource = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
        putBe32(resource, uint32_t(meta.iptc.size()));
        resource.insert(resource.end(), meta.iptc.begin(), meta.iptc.end());
        if (resource.size() % 2 != 0) resource.push_back(0);
        if (resource.size() + sizeof kPhotoshopId <= kMaxSegmentPayload)
            segment(0xed, kPhotoshopId, sizeof kPhotoshopId, resource);
    }
    std::vector<uint8_t> out;
    out.reserve(f.size() + segments.size());
    out.insert(out.end(), f.begin(), f.begin() + ptrdiff_t(insertAt));
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), f.begin() + ptrdiff_t(insertAt), f.end());
    return out;
}

namespace {

void pngChunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data) {
    putBe32(out, uint32_t(data.size()));
    // An index rather than a pointer, since the inserts below can move the buffer. The checksum
    // covers type and data but not the length.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + typeAt, uInt(4 + data.size()));
    putBe32(out, uint32_t(crc));
}

}  // namespace

// The new chunks go right behind the header because a PNG needs its profile before the palette and
// the image data.
std::vector<uint8_t> SplicePngMetadata(std::span<const uint8_t> f, const TPictureMetadata& meta) {
    // After the IHDR chunk (8 signature bytes + 25).
    constexpr size_t kAfterHeader = 8 + 8 + 13 + 4;
    if (f.size() < kAfterHeader || std::memcmp(f.data() + 12, "IHDR", 4) != 0) return {f.begin(), f.end()};
    std::vector<uint8_t> chunks;
    if (!meta.icc.empty()) {
        // compressBound gives the largest size the packed profile can have; compress2 then puts
        // the real size into packed and the data is cut to it. If compression fails, the file is
        // written without the profile.
        uLongf packed = compressBound(uLong(meta.icc.size()));
        std::vector<uint8_t> data = {'I', 'C', 'C', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
        const size_t head = data.size();
        data.resize(head + packed);
        if (compress2(data.data() + head, &packed, meta.icc.data(), uLong(meta.icc.size()), 9) == Z_OK) {
            data.resize(head + packed);
            pngChunk(chunks, "iCCP", data);
        }
    }
    if (!meta.exif.empty()) pngChunk(chunks, "eXIf", meta.exif);
    if (!meta.xmp.empty()) {
        const std::string keyword = "XML:com.adobe.xmp";
        std::vector<uint8_t> data(keyword.begin(), keyword.end());
        // NUL, not compressed, method 0, no language, no translated keyword.
        data.insert(data.end(), {0, 0, 0, 0, 0});
        data.insert(data.end(), meta.xmp.begin(), meta.xmp.end());
        pngChunk(chunks, "iTXt", data);
    }
    std::vector<uint8_t> out(f.begin(), f.begin() + kAfterHeader);
    out.insert(out.end(), chunks.begin(), chunks.end());
    out.insert(out.end(), f.begin() + kAfterHeader, f.end());
    return out;
}

// Rebuilds the whole file in the extended form, which is the one that can carry metadata. Blocks
// of the same kinds already in the file are dropped, even where meta has nothing to replace them.
std::vector<uint8_t> SpliceWebPMetadata(std::span<const uint8_t> f, const TPictureMetadata& meta, int width,
                                        int height) {
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WEBP", 4) != 0 ||
        width < 1 || height < 1)
        return {f.begin(), f.end()};
    struct Chunk {
        std::string type;
        std::span<const uint8_t> data;
    };
    std::vector<Chunk> chunks;
    bool alpha = false;
    for (size_t at = 12; at + 8 <= f.size();) {
        const uint32_t size = le32(f.data() + at + 4);
        // A damaged chunk list cannot be rebuilt, so the file is returned as it came.
        if (size > f.size() - at - 8) return {f.begin(), f.end()};
        // The span points into f, so the picture data is copied only once, when the output is
        // built.
        Chunk c{std::string(reinterpret_cast<const char*>(f.data() + at), 4), f.subspan(at + 8, size)};
        if (c.type == "VP8X" && size >= 1) alpha = (c.data[0] & 0x10) != 0;
        if (c.type == "ALPH") alpha = true;
        // A lossless bitstream says in its header whether it uses alpha.
        if (c.type == "VP8L" && size >= 5) alpha = alpha || ((c.data[4] >> 4) & 1) != 0;
        if (c.type != "ICCP" && c.type != "EXIF" && c.type != "XMP ") chunks.push_back(c);
        at += 8 + size + size % 2;
    }
    uint8_t flags = alpha ? 0x10 : 0;
    std::vector<uint8_t> vp8x;
    for (const Chunk& c : chunks)
        if (c.type == "VP8X") {
            vp8x.assign(c.data.begin(), c.data.end());
            flags = uint8_t(vp8x[0] | flags);
        }
    if (vp8x.size() < 10) {
        vp8x.assign(10, 0);
        // The canvas is stored as size minus one in 24 bits, low byte first: a width of 400
        // becomes 399, bytes 0x8F, 0x01, 0x00.
        const uint32_t w = uint32_t(width - 1), h = uint32_t(height - 1);
        vp8x[4] = uint8_t(w), vp8x[5] = uint8_t(w >> 8), vp8x[6] = uint8_t(w >> 16);
        vp8x[7] = uint8_t(h), vp8x[8] = uint8_t(h >> 8), vp8x[9] = uint8_t(h >> 16);
    }
    if (!meta.icc.empty()) flags |= 0x20;
    if (!meta.exif.empty()) flags |= 0x08;
    if (!meta.xmp.empty()) flags |= 0x04;
    vp8x[0] = flags;

    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    auto put = [&](const char* type, std::span<const uint8_t> data) {
        out.insert(out.end(), type, type + 4);
        // Gives the size without the padding byte that may follow the data.
        putLe32(out, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() % 2 != 0) out.push_back(0);
    };
    // The container prescribes this order: VP8X first, the profile before the image data, Exif and
    // XMP after it.
    put("VP8X", vp8x);
    if (!meta.icc.empty()) put("ICCP", meta.icc);
    for (const Chunk& c : chunks)
        if (c.type != "VP8X") put(c.type.c_str(), c.data);
    if (!meta.exif.empty()) put("EXIF", meta.exif);
    if (!meta.xmp.empty())
        put("XMP ", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(meta.xmp.data()), meta.xmp.size()));
    // The total is known only now, so it replaces the four zeros put at the start. It leaves out
    // the 8 bytes of the tag and of the field itself.
    const uint32_t riff = uint32_t(out.size() - 8);
    out[4] = uint8_t(riff), out[5] = uint8_t(riff >> 8), out[6] = uint8_t(riff >> 16), out[7] = uint8_t(riff >> 24);
    return out;
}

// Exif is not copied as a block: make, model, orientation and original date are read from it and
// written as TIFF fields. XMP, IPTC and the profile go in whole.
std::vector<uint8_t> SpliceTiffMetadata(std::span<const uint8_t> f, const TPictureMetadata& meta, TTiffGap gap) {
    std::vector<TTiffField> fields;
    auto bytes = [](const std::string& s) {
        // Text fields in a TIFF end with a NUL that belongs to their length.
        std::vector<uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        return v;
    };
    std::vector<TTiffField> exifFields;
    if (!meta.exif.empty()) {
        if (const std::optional<TExifSummary> s = ReadExif(meta.exif)) {
            if (!s->make.empty()) fields.push_back({271, 2, bytes(s->make)});
            if (!s->model.empty()) fields.push_back({272, 2, bytes(s->model)});
            // A 16-bit value with the low byte first: orientation 6 becomes 6, 0. An orientation
            // of 0 means that none was found.
            if (s->orientation != 0) fields.push_back({274, 3, {uint8_t(s->orientation), 0}});
            if (!s->dateTimeOriginal.empty()) {
                exifFields.push_back({36864, 7, {'0', '2', '3', '2'}});  // ExifVersion
                exifFields.push_back({36867, 2, bytes(s->dateTimeOriginal)});
            }
        }
    }
    if (!meta.xmp.empty()) fields.push_back({700, 1, std::vector<uint8_t>(meta.xmp.begin(), meta.xmp.end())});
    if (!meta.iptc.empty()) {
        // Readers expect the record as LONG values: padded to a multiple of 4.
        std::vector<uint8_t> iptc = meta.iptc;
        // Rounds up with zeros: 10 bytes become 12, and 12 stay 12.
        iptc.resize((iptc.size() + 3) / 4 * 4, 0);
        fields.push_back({33723, 4, std::move(iptc)});
    }
    if (!meta.icc.empty()) fields.push_back({34675, 7, meta.icc});
    if (fields.empty() && exifFields.empty()) return {f.begin(), f.end()};
    std::vector<uint8_t> out = AddTiffFields(f, fields, exifFields, gap);
    // An empty result means the fields could not be added; the picture is then kept without them.
    return out.empty() ? std::vector<uint8_t>(f.begin(), f.end()) : out;
}

}  // namespace lumivance
