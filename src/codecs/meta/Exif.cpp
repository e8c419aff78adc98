// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/meta/Exif.h"

#include <algorithm>
#include <cstring>

#include "codecs/meta/Text.h"

namespace lumivance {

namespace {

constexpr uint16_t kTagMake = 271;
constexpr uint16_t kTagModel = 272;
constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagGpsIfd = 34853;
constexpr uint16_t kTagInteropIfd = 40965;
constexpr uint16_t kTagDateTimeOriginal = 36867;
constexpr uint16_t kTagPixelX = 40962;
constexpr uint16_t kTagPixelY = 40963;
constexpr uint16_t kTagMakerNote = 37500;

constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;

// The chain IFD0 → IFD1 → … is short in every camera file; a longer one is
// damage (or a loop built to make a reader spin).
constexpr int kMaxChainedIfds = 8;
// IFD0 → EXIF IFD → interoperability IFD is the deepest nesting read.
constexpr int kMaxDepth = 3;
// An IFD of more entries than this is damage: the richest camera IFDs hold
// a few hundred.
constexpr uint32_t kMaxEntries = 2048;
// Longest text read from a field.
constexpr size_t kMaxText = 256;

uint32_t typeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

struct Entry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    size_t at = 0;           // offset of the 12-byte entry
    size_t value = 0;        // offset of its value (inline or not)
    uint64_t size = 0;       // bytes of the value
    bool inRange = false;    // the value lies within the block
};

struct Ifd {
    size_t at = 0;           // offset of the entry count
    std::vector<Entry> entries;
    uint32_t next = 0;
    const Entry* find(uint16_t tag) const {
        for (const Entry& e : entries)
            if (e.tag == tag) return &e;
        return nullptr;
    }
};

class Parser {
public:
    explicit Parser(std::span<const uint8_t> block) : b_(block) {}

    std::span<const uint8_t> b_;
    bool little = true;
    std::string error;
    std::vector<size_t> visited;

    Ifd ifd0;
    std::optional<Ifd> exif, gps, interop;

    bool has(uint64_t offset, uint64_t n) const { return offset <= b_.size() && n <= b_.size() - offset; }
    uint16_t u16(size_t o) const {
        return little ? uint16_t(b_[o] | b_[o + 1] << 8) : uint16_t(b_[o] << 8 | b_[o + 1]);
    }
    uint32_t u32(size_t o) const {
        return little ? uint32_t(b_[o]) | uint32_t(b_[o + 1]) << 8 | uint32_t(b_[o + 2]) << 16 | uint32_t(b_[o + 3]) << 24
                      : uint32_t(b_[o]) << 24 | uint32_t(b_[o + 1]) << 16 | uint32_t(b_[o + 2]) << 8 | uint32_t(b_[o + 3]);
    }

    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }

    bool readIfd(uint64_t offset, Ifd& out) {
        if (offset < 8 || !has(offset, 2)) return fail("IFD hors du bloc (décalage " + std::to_string(offset) + ")");
        if (std::find(visited.begin(), visited.end(), size_t(offset)) != visited.end())
            return fail("IFD rencontré deux fois (boucle au décalage " + std::to_string(offset) + ")");
        visited.push_back(size_t(offset));
        const uint32_t n = u16(size_t(offset));
        if (n > kMaxEntries) return fail("IFD de " + std::to_string(n) + " entrées");
        if (!has(offset + 2, uint64_t(n) * 12)) return fail("table d'entrées coupée au décalage " + std::to_string(offset));
        out.at = size_t(offset);
        out.entries.clear();
        out.entries.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = size_t(offset) + 2 + size_t(i) * 12;
            Entry e;
            e.at = at;
            e.tag = u16(at);
            e.type = u16(at + 2);
            e.count = u32(at + 4);
            const uint32_t unit = typeSize(e.type);
            e.size = uint64_t(unit) * e.count;
            if (unit != 0) {
                e.value = e.size <= 4 ? at + 8 : size_t(std::min<uint64_t>(u32(at + 8), b_.size()));
                e.inRange = e.size <= 4 || has(u32(at + 8), e.size);
            }
            out.entries.push_back(e);
        }
        // The next-IFD offset is sometimes left out after the last IFD.
        const uint64_t nextAt = offset + 2 + uint64_t(n) * 12;
        out.next = has(nextAt, 4) ? u32(size_t(nextAt)) : 0;
        return true;
    }

    bool readPointed(const Ifd& from, uint16_t tag, std::optional<Ifd>& out) {
        const Entry* e = from.find(tag);
        if (e == nullptr) return true;
        // A second pointer of the same kind would give readers two answers
        // (and an editor one copy to miss).
        if (std::count_if(from.entries.begin(), from.entries.end(), [&](const Entry& x) { return x.tag == tag; }) > 1)
            return fail("pointeur d'IFD " + std::to_string(tag) + " répété");
        if ((e->type != kTypeLong && e->type != kTypeIfd) || e->count != 1)
            return fail("pointeur d'IFD " + std::to_string(tag) + " de type incorrect");
        out.emplace();
        return readIfd(u32(e->value), *out);
    }

    bool parse() {
        if (b_.size() < 8) return fail("bloc trop court");
        if (b_[0] == 'I' && b_[1] == 'I') little = true;
        else if (b_[0] == 'M' && b_[1] == 'M') little = false;
        else return fail("marque d'ordre des octets absente");
        if (u16(2) != 42) return fail("en-tête TIFF incorrect");
        if (!readIfd(u32(4), ifd0)) return false;
        // Depth: IFD0 (1) → EXIF and GPS IFDs (2) → interoperability IFD (3).
        static_assert(kMaxDepth == 3);
        if (!readPointed(ifd0, kTagExifIfd, exif) || !readPointed(ifd0, kTagGpsIfd, gps)) return false;
        if (exif && !readPointed(*exif, kTagInteropIfd, interop)) return false;
        // The chain after IFD0 (the thumbnail's IFD1): walked only to find
        // loops and overruns, which would trouble any later reader.
        uint32_t next = ifd0.next;
        for (int i = 1; next != 0; ++i) {
            if (i >= kMaxChainedIfds) return fail("chaîne d'IFD trop longue");
            Ifd chained;
            if (!readIfd(next, chained)) return false;
            next = chained.next;
        }
        return true;
    }

    std::string text(const Entry* e) const {
        if (e == nullptr || !e->inRange || typeSize(e->type) != 1) return {};
        const size_t n = size_t(std::min<uint64_t>(e->size, kMaxText));
        std::string raw(reinterpret_cast<const char*>(b_.data() + e->value), n);
        if (const size_t nul = raw.find('\0'); nul != std::string::npos) raw.resize(nul);
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
        return CleanFieldText(raw);
    }

    int shortValue(const Entry* e) const {
        if (e == nullptr || e->count < 1 || !e->inRange) return -1;
        if (e->type == kTypeShort) return u16(e->value);
        if (e->type == kTypeLong) return int(std::min<uint32_t>(u32(e->value), 0x7fffffff));
        return -1;
    }
};

void put16(std::vector<uint8_t>& b, size_t o, bool little, uint16_t v) {
    if (little) { b[o] = uint8_t(v); b[o + 1] = uint8_t(v >> 8); }
    else { b[o] = uint8_t(v >> 8); b[o + 1] = uint8_t(v); }
}
void put32(std::vector<uint8_t>& b, size_t o, bool little, uint32_t v) {
    if (little) { b[o] = uint8_t(v); b[o + 1] = uint8_t(v >> 8); b[o + 2] = uint8_t(v >> 16); b[o + 3] = uint8_t(v >> 24); }
    else { b[o] = uint8_t(v >> 24); b[o + 1] = uint8_t(v >> 16); b[o + 2] = uint8_t(v >> 8); b[o + 3] = uint8_t(v); }
}

// A dimension field set to value: SHORT when it fits and the field was
// SHORT, else LONG (both hold one value inline).
void setDimension(std::vector<uint8_t>& out, const Parser& p, const Ifd& ifd, uint16_t tag, int value) {
    const Entry* e = ifd.find(tag);
    if (e == nullptr || value <= 0 || e->count != 1 || (e->type != kTypeShort && e->type != kTypeLong)) return;
    if (e->type == kTypeShort && value <= 0xffff) {
        put16(out, e->value, p.little, uint16_t(value));
        return;
    }
    put16(out, e->at + 2, p.little, kTypeLong);
    put32(out, e->at + 8, p.little, uint32_t(value));
}

}  // namespace

std::optional<TExifSummary> ReadExif(std::span<const uint8_t> block, std::string* why) {
    Parser p(block);
    if (!p.parse()) {
        if (why != nullptr) *why = p.error;
        return std::nullopt;
    }
    TExifSummary s;
    s.make = p.text(p.ifd0.find(kTagMake));
    s.model = p.text(p.ifd0.find(kTagModel));
    if (p.exif) s.dateTimeOriginal = p.text(p.exif->find(kTagDateTimeOriginal));
    const int o = p.shortValue(p.ifd0.find(kTagOrientation));
    s.orientation = o >= 1 && o <= 8 ? o : 0;
    s.hasGps = p.gps && !p.gps->entries.empty();
    return s;
}

std::vector<uint8_t> EditExif(std::span<const uint8_t> block, const TExifEdit& edit) {
    Parser p(block);
    if (!p.parse()) return {};
    std::vector<uint8_t> out(block.begin(), block.end());
    if (edit.orientationToOne) {
        // Read as SHORT or LONG (some writers use LONG): set in the type found.
        if (const Entry* e = p.ifd0.find(kTagOrientation); e != nullptr && e->count == 1) {
            if (e->type == kTypeShort) put16(out, e->value, p.little, 1);
            if (e->type == kTypeLong) put32(out, e->value, p.little, 1);
        }
    }
    if (p.exif && edit.pixelWidth > 0 && edit.pixelHeight > 0) {
        setDimension(out, p, *p.exif, kTagPixelX, edit.pixelWidth);
        setDimension(out, p, *p.exif, kTagPixelY, edit.pixelHeight);
    }
    // A damaged writer (or a crafted block) may repeat the pointer: every
    // copy goes, each read afresh from the block as the last pass left it.
    for (int pass = 0; edit.dropGps && pass < 16; ++pass) {
        Parser q(out);
        if (!q.parse()) return {};
        if (q.ifd0.find(kTagGpsIfd) == nullptr) break;
        if (q.gps) {
            // The location's bytes are cleared, not only unlinked: a reader
            // scanning the block finds nothing of them.
            for (const Entry& e : q.gps->entries)
                if (e.inRange && e.size > 4) std::fill_n(out.begin() + ptrdiff_t(e.value), size_t(e.size), 0);
            std::fill_n(out.begin() + ptrdiff_t(q.gps->at), 2 + q.gps->entries.size() * 12, 0);
        }
        // The pointer leaves IFD0: the entries after it move up one place
        // (their order is kept), and the next-IFD offset with them.
        const Ifd& ifd = q.ifd0;
        const size_t n = ifd.entries.size();
        size_t index = 0;
        while (ifd.entries[index].tag != kTagGpsIfd) ++index;
        const size_t table = ifd.at + 2;
        const size_t tail = table + n * 12;  // start of the next-IFD offset
        const size_t tailBytes = q.has(tail, 4) ? 4 : 0;
        std::memmove(out.data() + table + index * 12, out.data() + table + (index + 1) * 12,
                     (n - index - 1) * 12 + tailBytes);
        std::fill_n(out.begin() + ptrdiff_t(tail + tailBytes - 12), 12, 0);
        put16(out, ifd.at, q.little, uint16_t(n - 1));
        if (pass == 15) return {};
    }
    // In a crafted block whose IFDs overlap, a value written in place can
    // land in another IFD's structure: such an edit drops the block.
    if (!Parser(out).parse()) return {};
    return out;
}

std::vector<uint8_t> ExifOfTiffFile(std::span<const uint8_t> file) {
    Parser p(file);
    // The file's own chain of pages and sub-IFDs is the TIFF reader's
    // business: only IFD0 and the EXIF IFD are read here.
    if (file.size() < 8) return {};
    if (file[0] == 'I' && file[1] == 'I') p.little = true;
    else if (file[0] == 'M' && file[1] == 'M') p.little = false;
    else return {};
    if (p.u16(2) != 42 || !p.readIfd(p.u32(4), p.ifd0)) return {};
    if (!p.readPointed(p.ifd0, kTagExifIfd, p.exif)) return {};

    struct Out {
        uint16_t tag, type;
        uint32_t count;
        std::span<const uint8_t> value;
    };
    auto pick = [&](const Ifd& ifd, auto keep) {
        std::vector<Out> list;
        for (const Entry& e : ifd.entries)
            if (e.inRange && typeSize(e.type) != 0 && keep(e.tag))
                list.push_back({e.tag, e.type, e.count, file.subspan(e.value, size_t(e.size))});
        std::sort(list.begin(), list.end(), [](const Out& a, const Out& b) { return a.tag < b.tag; });
        return list;
    };
    std::vector<Out> first = pick(p.ifd0, [](uint16_t t) {
        return t == 270 || t == kTagMake || t == kTagModel || t == kTagOrientation || t == 305 || t == 306 ||
               t == 315 || t == 33432;
    });
    // A maker note's offsets point into the file it came from; the
    // interoperability pointer is not carried.
    std::vector<Out> second;
    if (p.exif) second = pick(*p.exif, [](uint16_t t) { return t != kTagMakerNote && t != kTagInteropIfd; });
    if (first.empty() && second.empty()) return {};
    if (!second.empty()) first.push_back({kTagExifIfd, kTypeLong, 1, {}});
    std::sort(first.begin(), first.end(), [](const Out& a, const Out& b) { return a.tag < b.tag; });

    std::vector<uint8_t> out(8, 0);
    out[0] = out[1] = p.little ? 'I' : 'M';
    put16(out, 2, p.little, 42);
    put32(out, 4, p.little, 8);
    // Writes an IFD and its out-of-line values at the end; returns the
    // position of the EXIF pointer's value when the list has one.
    auto writeIfd = [&](const std::vector<Out>& list) {
        const size_t at = out.size();
        out.resize(at + 2 + list.size() * 12 + 4, 0);
        put16(out, at, p.little, uint16_t(list.size()));
        size_t pointer = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const size_t e = at + 2 + i * 12;
            put16(out, e, p.little, list[i].tag);
            put16(out, e + 2, p.little, list[i].type);
            put32(out, e + 4, p.little, list[i].count);
            if (list[i].tag == kTagExifIfd && list[i].value.empty()) {
                pointer = e + 8;
            } else if (list[i].value.size() <= 4) {
                std::copy(list[i].value.begin(), list[i].value.end(), out.begin() + ptrdiff_t(e + 8));
            } else {
                if (out.size() % 2 != 0) out.push_back(0);
                put32(out, e + 8, p.little, uint32_t(out.size()));
                out.insert(out.end(), list[i].value.begin(), list[i].value.end());
            }
        }
        if (out.size() % 2 != 0) out.push_back(0);
        return pointer;
    };
    const size_t pointer = writeIfd(first);
    if (!second.empty()) {
        put32(out, pointer, p.little, uint32_t(out.size()));
        writeIfd(second);
    }
    return out;
}

std::vector<uint8_t> TiffFieldBytes(std::span<const uint8_t> file, uint16_t tag) {
    Parser p(file);
    if (file.size() < 8) return {};
    if (file[0] == 'I' && file[1] == 'I') p.little = true;
    else if (file[0] == 'M' && file[1] == 'M') p.little = false;
    else return {};
    if (p.u16(2) != 42 || !p.readIfd(p.u32(4), p.ifd0)) return {};
    const Entry* e = p.ifd0.find(tag);
    if (e == nullptr || !e->inRange || e->size == 0) return {};
    // LONG-typed blobs (IPTC is often written so) are taken as their bytes.
    return {file.begin() + ptrdiff_t(e->value), file.begin() + ptrdiff_t(e->value + e->size)};
}

std::vector<uint8_t> AddTiffFields(std::span<const uint8_t> file, const std::vector<TTiffField>& fields,
                                   const std::vector<TTiffField>& exifFields, TTiffGap gap) {
    Parser p(file);
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I' || p.u16(2) != 42) return {};
    // Offsets of the whole file; the bytes given lack the gap's.
    const uint64_t first = p.u32(4);
    if (first >= gap.at && first < gap.at + gap.length) return {};
    if (!p.readIfd(first >= gap.at + gap.length ? first - gap.length : first, p.ifd0)) return {};
    auto offsetOf = [&](size_t at) { return uint64_t(at) + (at >= gap.at ? gap.length : 0); };
    struct Row {
        uint16_t tag;
        std::vector<uint8_t> raw;  // 12 bytes, value or offset still to set
        const TTiffField* field;   // null: an existing entry, copied as it is
    };
    std::vector<Row> rows;
    auto replaced = [&](uint16_t tag) {
        if (tag == kTagExifIfd && !exifFields.empty()) return true;
        for (const TTiffField& f : fields)
            if (f.tag == tag) return true;
        return false;
    };
    for (const Entry& e : p.ifd0.entries)
        if (!replaced(e.tag))
            rows.push_back({e.tag, std::vector<uint8_t>(file.begin() + ptrdiff_t(e.at), file.begin() + ptrdiff_t(e.at + 12)), nullptr});
    for (const TTiffField& f : fields) rows.push_back({f.tag, {}, &f});
    const TTiffField exifPointer{kTagExifIfd, kTypeLong, {0, 0, 0, 0}};
    if (!exifFields.empty()) rows.push_back({kTagExifIfd, {}, &exifPointer});
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.tag < b.tag; });

    std::vector<uint8_t> out(file.begin(), file.end());
    auto align = [&] {
        if (offsetOf(out.size()) % 2 != 0) out.push_back(0);
    };
    // Values that do not fit an entry go first; then the entries.
    auto entryOf = [&](const TTiffField& f) {
        std::vector<uint8_t> raw(12, 0);
        const uint32_t unit = typeSize(f.type);
        const uint32_t count = unit == 0 ? 0 : uint32_t(f.value.size() / unit);
        put16(raw, 0, true, f.tag);
        put16(raw, 2, true, f.type);
        put32(raw, 4, true, count);
        if (f.value.size() <= 4) {
            std::copy(f.value.begin(), f.value.end(), raw.begin() + 8);
        } else {
            align();
            put32(raw, 8, true, uint32_t(offsetOf(out.size())));
            out.insert(out.end(), f.value.begin(), f.value.end());
        }
        return raw;
    };
    size_t exifPointerAt = 0;
    for (Row& r : rows)
        if (r.field != nullptr) r.raw = entryOf(*r.field);
    align();
    if (offsetOf(out.size()) > 0xfffffff0u) return {};
    const size_t ifd = out.size();
    out.resize(ifd + 2 + rows.size() * 12 + 4, 0);
    put16(out, ifd, true, uint16_t(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        std::copy(rows[i].raw.begin(), rows[i].raw.end(), out.begin() + ptrdiff_t(ifd + 2 + i * 12));
        if (rows[i].field == &exifPointer) exifPointerAt = ifd + 2 + i * 12 + 8;
    }
    put32(out, ifd + 2 + rows.size() * 12, true, p.ifd0.next);
    if (!exifFields.empty()) {
        std::vector<TTiffField> sorted = exifFields;
        std::sort(sorted.begin(), sorted.end(), [](const TTiffField& a, const TTiffField& b) { return a.tag < b.tag; });
        std::vector<std::vector<uint8_t>> raws;
        for (const TTiffField& f : sorted) raws.push_back(entryOf(f));
        align();
        const size_t sub = out.size();
        out.resize(sub + 2 + raws.size() * 12 + 4, 0);
        put16(out, sub, true, uint16_t(raws.size()));
        for (size_t i = 0; i < raws.size(); ++i)
            std::copy(raws[i].begin(), raws[i].end(), out.begin() + ptrdiff_t(sub + 2 + i * 12));
        put32(out, exifPointerAt, true, uint32_t(offsetOf(sub)));
    }
    if (offsetOf(out.size()) > 0xffffffffu) return {};
    put32(out, 4, true, uint32_t(offsetOf(ifd)));
    return out;
}

}  // namespace lumivance
