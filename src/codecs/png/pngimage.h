// SPDX-License-Identifier: GPL-3.0-or-later
// TPNGObject: the PNG graphic kind. A picture is held as a list of chunk
// objects (header with the image store, palette, transparency, image data,
// end) and saved by framing each chunk in list order after the signature.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/Metadata.h"
#include "imaging/RowStream.h"
#include "runtime/Exception.h"

namespace lumivance {

class TPNGObject;
class TRowPool;
class TStream;

class EPngError : public Exception { using Exception::Exception; };
class EPNGHeaderNotPresent : public EPngError { using EPngError::EPngError; };

inline constexpr const char* kMsgPngHeaderNotPresent =
    "This operation is not valid because the current image contains no valid header.";
inline constexpr const char* kMsgPngChunksIncompatible = "The chunks must be compatible to be assigned.";
inline constexpr const char* kMsgPngNoSuchPaletteEntry = "There is no such palette entry.";
inline constexpr const char* kMsgPngEmptyBitmap = "The bitmap is empty";
inline constexpr const char* kMsgPngEmptyHeader = "L'en-tête de l'image PNG donne une largeur ou une hauteur nulle";
inline constexpr const char* kMsgPngStoreMismatch = "Les données de l'image PNG ne correspondent pas à son en-tête";
inline constexpr const char* kMsgPngRowsInterlaced =
    "Des lignes PNG données dans l'ordre ne peuvent s'écrire qu'en image non entrelacée";
inline constexpr const char* kMsgPngCannotWriteFormat =
    "Une image PNG de type de couleur %d à %d bits par échantillon ne peut pas être écrite";
inline constexpr const char* kMsgPngDeflateError = "Échec de la compression des données PNG (%s)";
inline constexpr const char* kMsgPngDeflateLevel = "Le niveau de compression PNG %d n'est pas entre 0 et 9";
inline constexpr const char* kMsgPngInvalidFile = "Fichier PNG incorrect : %s";

// PNG row filter types (PNG standard §9.2).
enum class TFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// A set of filter types, bit n for filter type n.
class TFilterSet {
public:
    constexpr TFilterSet() = default;
    constexpr TFilterSet(std::initializer_list<TFilter> filters) {
        for (TFilter f : filters) bits_ |= uint8_t(1u << static_cast<unsigned>(f));
    }
    static constexpr TFilterSet FromBits(uint8_t bits) {
        TFilterSet s;
        s.bits_ = bits & 0x1F;
        return s;
    }
    constexpr bool Contains(TFilter f) const { return (bits_ >> static_cast<unsigned>(f)) & 1u; }
    constexpr uint8_t Bits() const { return bits_; }
    constexpr bool Empty() const { return bits_ == 0; }
    friend constexpr bool operator==(TFilterSet, TFilterSet) = default;

private:
    uint8_t bits_ = 0;
};

enum class TInterlaceMethod : uint8_t { None = 0, Adam7 = 1 };

// PNG colour types (PNG standard §11.2.2).
inline constexpr uint8_t kColorGrayscale = 0;
inline constexpr uint8_t kColorRGB = 2;
inline constexpr uint8_t kColorPalette = 3;
inline constexpr uint8_t kColorGrayscaleAlpha = 4;
inline constexpr uint8_t kColorRGBAlpha = 6;

// One chunk: its four-letter type and its payload as last built or read.
class TChunk {
public:
    TChunk(TPNGObject* owner, const std::string& name);
    virtual ~TChunk() = default;
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The type of this kind ("IHDR"); a plain chunk keeps the type it was made with.
    virtual std::string KindName() const { return name_; }
    // Copies another chunk of the same kind; the header, palette and gamma kinds
    // refuse another kind with "The chunks must be compatible to be assigned.".
    virtual void Assign(const TChunk& source);
    // Frames the chunk onto the stream: length, type, data, CRC-32.
    virtual void SaveToStream(TStream& stream);

    const std::string& Name() const { return name_; }
    TPNGObject* Owner() const { return owner_; }
    std::vector<uint8_t>& Data() { return data_; }
    const std::vector<uint8_t>& Data() const { return data_; }

protected:
    TPNGObject* owner_;
    std::string name_;
    std::vector<uint8_t> data_;
};

// The header, which also owns the image store: rows bottom-up, each padded to
// a multiple of 4 bytes, in the store format of the colour type and depth.
class TChunkIHDR : public TChunk {
public:
    explicit TChunkIHDR(TPNGObject* owner) : TChunk(owner, "IHDR") {}
    std::string KindName() const override { return "IHDR"; }
    void Assign(const TChunk& source) override;
    void SaveToStream(TStream& stream) override;

    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 8;
    uint8_t ColorType = kColorRGB;
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;

    // Sizes the store (and the alpha and extra planes) for the fields above and
    // zeroes it; palette and grey images get their colour table. Checks the
    // size against the resource limit first.
    void PrepareImageStore();
    // The same for a 24-bit bitmap of the header's size, whose rows become
    // the store without a copy: they stay shared with the bitmap until the
    // store is written to.
    void ShareImageStore(const TBitmap& bitmap);

    bool HasPalette() const { return hasPalette_; }
    int StoreBitsPerPixel() const { return storeBitsPerPixel_; }
    size_t Stride() const { return stride_; }
    // Row r of the store, 0 = top row of the picture.
    uint8_t* StoreRow(uint32_t r) { return Store().data() + size_t(Height - 1 - r) * stride_; }
    const uint8_t* StoreRow(uint32_t r) const { return StoreBytes() + size_t(Height - 1 - r) * stride_; }
    // The store, bottom row first; writable access ends the sharing.
    std::vector<uint8_t>& Store();
    const uint8_t* StoreBytes() const;
    size_t StoreSize() const;
    std::vector<uint8_t>& AlphaPlane() { return alpha_; }
    std::vector<uint8_t>& ExtraPlane() { return extra_; }

    // The store's colour table (256 entries) and how many of them the image uses.
    std::array<TRGBQuad, 256>& ColorTable() { return colorTable_; }
    const std::array<TRGBQuad, 256>& ColorTable() const { return colorTable_; }
    int ColorCount() const { return colorCount_; }
    void SetColorCount(int count) { colorCount_ = count; }

private:
    void prepare(bool allocateStore);

    bool hasPalette_ = false;
    int storeBitsPerPixel_ = 24;
    size_t stride_ = 0;
    std::vector<uint8_t> store_;
    // When set, the store is this bitmap's pixels (store_ is then empty).
    std::shared_ptr<const TBitmap> sharedStore_;
    std::vector<uint8_t> alpha_;
    std::vector<uint8_t> extra_;
    std::array<TRGBQuad, 256> colorTable_{};
    int colorCount_ = 0;
};

class TChunkPLTE : public TChunk {
public:
    explicit TChunkPLTE(TPNGObject* owner) : TChunk(owner, "PLTE") {}
    std::string KindName() const override { return "PLTE"; }
    void Assign(const TChunk& source) override;
    void SaveToStream(TStream& stream) override;

    int Count() const { return count_; }
    void SetCount(int count) { count_ = count; }
    // Entry index of the header's colour table ("There is no such palette entry.").
    TRGBQuad Item(int index) const;

private:
    int count_ = 0;
};

class TChunktRNS : public TChunk {
public:
    explicit TChunktRNS(TPNGObject* owner) : TChunk(owner, "tRNS") {}
    std::string KindName() const override { return "tRNS"; }
    void Assign(const TChunk& source) override;
    void SaveToStream(TStream& stream) override;

    // Makes one colour fully transparent, in the layout of the header's colour type.
    void SetTransparentColor(TColor color);
    bool BitTransparency() const { return bitTransparency_; }
    std::array<uint8_t, 256>& AlphaValues() { return alpha_; }
    uint32_t DataSize() const { return dataSize_; }

private:
    std::array<uint8_t, 256> alpha_{};
    bool bitTransparency_ = false;
    uint32_t dataSize_ = 0;
};

// Writes the image data: converts, filters and compresses the store's rows into
// one zlib stream cut into IDAT chunks of the owner's IdatChunkLimit bytes.
class TChunkIDAT : public TChunk {
public:
    explicit TChunkIDAT(TPNGObject* owner) : TChunk(owner, "IDAT") {}
    std::string KindName() const override { return "IDAT"; }
    void SaveToStream(TStream& stream) override;
};

class TChunkIEND : public TChunk {
public:
    explicit TChunkIEND(TPNGObject* owner) : TChunk(owner, "IEND") {}
    std::string KindName() const override { return "IEND"; }
};

// Ancillary kinds: they only carry the data read with them and write it back as held.
class TChunkgAMA : public TChunk {
public:
    explicit TChunkgAMA(TPNGObject* owner) : TChunk(owner, "gAMA") {}
    std::string KindName() const override { return "gAMA"; }
    void Assign(const TChunk& source) override;
};
class TChunkpHYs : public TChunk {
public:
    explicit TChunkpHYs(TPNGObject* owner) : TChunk(owner, "pHYs") {}
    std::string KindName() const override { return "pHYs"; }
};
class TChunktIME : public TChunk {
public:
    explicit TChunktIME(TPNGObject* owner) : TChunk(owner, "tIME") {}
    std::string KindName() const override { return "tIME"; }
};
class TChunktEXt : public TChunk {
public:
    explicit TChunktEXt(TPNGObject* owner, const std::string& name = "tEXt") : TChunk(owner, name) {}
    std::string KindName() const override { return name_; }
};
class TChunkzTXt : public TChunktEXt {
public:
    explicit TChunkzTXt(TPNGObject* owner) : TChunktEXt(owner, "zTXt") {}
};

// A new chunk of the kind that bears name, or a plain TChunk of that name.
std::unique_ptr<TChunk> CreateChunk(TPNGObject* owner, const std::string& name);

// The ordered chunk list, owned by its graphic. Reading beyond the count yields
// nothing.
class TPNGList {
public:
    explicit TPNGList(TPNGObject* owner) : owner_(owner) {}
    TPNGObject* Owner() const { return owner_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TChunk* Item(int index) const {
        return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
    }
    TChunk* Add(std::unique_ptr<TChunk> chunk);
    void Clear() { items_.clear(); }
    // The first chunk of kind T, or null.
    template <class T>
    T* ItemFromClass() const {
        for (const auto& c : items_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }

private:
    TPNGObject* owner_;
    std::vector<std::unique_ptr<TChunk>> items_;
};

class TPNGObject : public TGraphic {
    LUMIVANCE_GRAPHIC_CLASS(TPNGObject)
public:
    static constexpr uint32_t kMinIdatChunkLimit = 65535;
    // The largest chunk length PNG allows (PNG standard §5.3).
    static constexpr uint32_t kMaxIdatChunkLimit = 0x7FFFFFFF;

    TPNGObject();
    ~TPNGObject() override;

    TFilterSet RowFilterSet() const { return rowFilterSet_; }
    void SetRowFilterSet(TFilterSet filters) { rowFilterSet_ = filters; }
    // Deflate level 0 to 9 (-1: 6); any other level fails the save with EPngError.
    int DeflateLevel() const { return deflateLevel_; }
    void SetDeflateLevel(int level) { deflateLevel_ = level; }
    TInterlaceMethod InterlaceKind() const { return interlaceKind_; }
    void SetInterlaceKind(TInterlaceMethod kind) { interlaceKind_ = kind; }
    // Size of the deflate output buffer and largest IDAT data length; values
    // below 65535 store 65535.
    uint32_t IdatChunkLimit() const { return idatChunkLimit_; }
    void SetIdatChunkLimit(uint32_t limit);

    TPNGList& Chunks() { return chunks_; }
    const TPNGList& Chunks() const { return chunks_; }
    // Sample value to written value, and back; the identity unless read with a gamma.
    std::array<uint8_t, 256>& EncodingMap() { return encodingMap_; }
    std::array<uint8_t, 256>& DecodingMap() { return decodingMap_; }
    const std::array<uint8_t, 256>& EncodingMap() const { return encodingMap_; }

    // The first chunk, which must be the header (EPNGHeaderNotPresent).
    TChunkIHDR& Header() const;

    int Width() const override;
    int Height() const override;
    // The size follows the header; it cannot be changed from outside.
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    bool Empty() const override { return chunks_.Count() == 0; }
    std::vector<TRGBQuad> Palette() const override;

    // Frees every chunk and sets both maps to the identity.
    void Clear();
    // Takes over a bitmap: header, palette, transparency, image data and end.
    // An empty bitmap is refused with "The bitmap is empty".
    void AssignFromBitmap(const TBitmap& bitmap, bool transparent, TColor transparentColor);

    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    void resetMaps();
    // The picture as a bitmap of the store's format.
    void copyToBitmap(TBitmap& bitmap) const;

    TFilterSet rowFilterSet_{TFilter::Sub};
    int deflateLevel_ = 7;
    TInterlaceMethod interlaceKind_ = TInterlaceMethod::None;
    uint32_t idatChunkLimit_ = kMinIdatChunkLimit;
    TPNGList chunks_;
    std::array<uint8_t, 256> encodingMap_{};
    std::array<uint8_t, 256> decodingMap_{};
};

// The PNG file signature (PNG standard §5.2).
inline constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// CRC-32 of the PNG standard over bytes, continuing from crc (0 to start).
uint32_t PngCrc32(uint32_t crc, const uint8_t* bytes, size_t count);
// The one chunk path: big-endian length, the four type bytes, the data and the
// CRC-32 over type and data.
// A PNG file read row by row, top row first, 3 bytes a pixel (alpha
// composited onto white): the rows the whole read gives, for a file that is
// not interlaced and has nothing but IEND after its image data (Open gives
// null otherwise, or when the file cannot be opened: the whole read then
// says what is wrong). The size passes the limit of streamed pictures;
// faults in the rows raise the whole read's EPngError.
class TPngRowReader : public TRowSource {
public:
    static std::unique_ptr<TPngRowReader> Open(const std::string& path);
    ~TPngRowReader() override;
    void Read(uint8_t* out, size_t stride, int count) override;
    // The blocks the whole read finds (all before the image data).
    const TPictureMetadata& Metadata() const { return metadata_; }

private:
    explicit TPngRowReader(const std::string& path);
    struct TDecode;
    std::unique_ptr<TStream> file_;
    std::unique_ptr<TDecode> decode_;
    TPictureMetadata metadata_;
    std::vector<uint8_t> rgba_;
    int next_ = 0;
};

void WritePngChunk(TStream& stream, const std::string& name, const uint8_t* data, size_t size);

// The pool the image data of large pictures is compressed on: the program's
// shared pool unless another is set (null returns to it). The bytes written
// do not depend on the pool.
void SetPngCompressionPool(TRowPool* pool);

// The IDAT chunks of an 8-bit RGB picture without interlace, exactly as a
// TPNGObject with these settings (filters, level, chunk limit, encoding map)
// writes them for a bitmap of the same pixels, from rows asked for once each
// in order, top row first: width × 3 bytes in blue, green, red order, as
// bitmaps store them. A row's bytes are read before the next one is asked
// for, so a producer may refill one buffer: a picture can be written while
// it is decoded or processed, band by band, never whole. The caller frames
// the file around it (signature, header chunk, then IEND).
void WritePngRgbRows(TStream& stream, uint32_t width, uint32_t height, const TPNGObject& settings,
                     const std::function<const uint8_t*(uint32_t row)>& row);

void RegisterPNGKind();

}  // namespace lumivance
