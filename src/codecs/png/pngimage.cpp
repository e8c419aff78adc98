// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/png/pngimage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/ByteWriter.h"
#include "codecs/png/DeflateLibrary.h"
#include "imaging/Canvas.h"
#include "imaging/Picture.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

namespace lumivance {

// Holds a PNG picture as an ordered list of chunk objects, takes it over from a bitmap or another
// PNG object, and writes it back out as a bitmap or a PNG stream. The header chunk comes first and
// owns the pixel rows, alpha plane and colour table. The palette and transparency chunks reach it
// through their owner, so it must be in the list and prepared before they are used. Saving follows
// list order: a chunk brings its payload up to date where its kind needs that, then frames it
// through WritePngChunk. Rows taken from a 24-bit bitmap may stay shared with it until writable
// access makes a private copy.
LUMIVANCE_DEFINE_GRAPHIC_CLASS(TPNGObject, TGraphic)

namespace {

// The vector value-initialises its elements, so byte planes start at 0 and rows need no separate
// clearing of their padding.
template <class T>
std::vector<T> allocateZeroed(size_t count) {
    return CatchOutOfMemory([&] { return std::vector<T>(count); });
}

// Bit depths PNG allows for each colour type (PNG standard §11.2.2).
bool validColorTypeAndDepth(uint8_t colorType, uint8_t depth) {
    // prepare() relies on this check: a depth of 0 would leave a single grey level there and a
    // division by zero.
    switch (colorType) {
        case kColorGrayscale: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case kColorPalette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case kColorRGB:
        case kColorGrayscaleAlpha:
        case kColorRGBAlpha: return depth == 8 || depth == 16;
        default: return false;
    }
}

}  // namespace

// libdeflate's crc32 is the CRC of PNG standard §5.5 (reflected polynomial
// 0xEDB88320, preset and final complement), with the processor's carry-less
// multiply where it has one. (Given no bytes it would restart at 0, as
// zlib's does: an empty piece leaves the CRC as it is.)
uint32_t PngCrc32(uint32_t crc, const uint8_t* bytes, size_t count) {
    return count == 0 ? crc : Deflate().libdeflate_crc32(crc, bytes, count);
}

// The name must have at least four characters, of which the first four are written. The size limit
// also makes the cast to 32 bits lossless.
void WritePngChunk(TStream& stream, const std::string& name, const uint8_t* data, size_t size) {
    if (size > TPNGObject::kMaxIdatChunkLimit) throw EPngError(FormatMessage(kMsgPngInvalidFile, {"bloc trop long"}));
    std::vector<uint8_t> head;
    TByteWriter out(head);
    out.be32(static_cast<uint32_t>(size));  // data length
    for (size_t i = 0; i < 4; ++i) out.u8(static_cast<uint8_t>(name[i]));  // chunk type
    stream.WriteBuffer(head.data(), head.size());
    // An empty payload may come with a null pointer, so it is not passed on. Such a chunk takes 12
    // bytes: 4 of length, 4 of type and 4 of CRC.
    if (size != 0) stream.WriteBuffer(data, size);
    // The offset of 4 skips the length field, which the PNG CRC does not cover. The second call
    // continues from this value over the data.
    uint32_t crc = PngCrc32(0, head.data() + 4, 4);  // CRC over type and data
    crc = PngCrc32(crc, data, size);
    head.clear();
    out.be32(crc);
    stream.WriteBuffer(head.data(), head.size());
}

// ---- chunks -------------------------------------------------------------

TChunk::TChunk(TPNGObject* owner, const std::string& name) : owner_(owner), name_(name) {}

// Copies the payload alone; name and owner stay those of this chunk. There is no check of the kind
// here, so overrides that need one make it before calling this.
void TChunk::Assign(const TChunk& source) { data_ = source.data_; }

// Writes data_ as it stands. Kinds whose payload depends on the header or the maps rebuild data_
// first and then call this.
void TChunk::SaveToStream(TStream& stream) { WritePngChunk(stream, name_, data_.data(), data_.size()); }

// The match is exact and case-sensitive. A name without a class of its own still gives a chunk
// that carries its payload and writes it back under that name.
std::unique_ptr<TChunk> CreateChunk(TPNGObject* owner, const std::string& name) {
    if (name == "IHDR") return std::make_unique<TChunkIHDR>(owner);
    if (name == "PLTE") return std::make_unique<TChunkPLTE>(owner);
    if (name == "tRNS") return std::make_unique<TChunktRNS>(owner);
    if (name == "IDAT") return std::make_unique<TChunkIDAT>(owner);
    if (name == "IEND") return std::make_unique<TChunkIEND>(owner);
    if (name == "gAMA") return std::make_unique<TChunkgAMA>(owner);
    if (name == "pHYs") return std::make_unique<TChunkpHYs>(owner);
    if (name == "tIME") return std::make_unique<TChunktIME>(owner);
    if (name == "tEXt") return std::make_unique<TChunktEXt>(owner);
    if (name == "zTXt") return std::make_unique<TChunkzTXt>(owner);
    return std::make_unique<TChunk>(owner, name);
}

// The returned pointer stays valid when the list grows, because the vector moves the owning
// pointers and not the chunks. It ends with Clear().
TChunk* TPNGList::Add(std::unique_ptr<TChunk> chunk) {
    items_.push_back(std::move(chunk));
    return items_.back().get();
}

void TChunkIHDR::Assign(const TChunk& source) {
    // The kind is tested before anything is copied, so a refused assignment leaves this header as
    // it was.
    const auto* other = dynamic_cast<const TChunkIHDR*>(&source);
    if (other == nullptr) throw EPngError(kMsgPngChunksIncompatible);
    TChunk::Assign(source);
    Width = other->Width;
    Height = other->Height;
    BitDepth = other->BitDepth;
    ColorType = other->ColorType;
    CompressionMethod = other->CompressionMethod;
    FilterMethod = other->FilterMethod;
    InterlaceMethod = other->InterlaceMethod;
    hasPalette_ = other->hasPalette_;
    storeBitsPerPixel_ = other->storeBitsPerPixel_;
    stride_ = other->stride_;
    store_ = other->store_;
    // Copies the pointer, not the pixels: both headers then read the same bitmap, and each makes
    // its own copy when its Store() is called. The other planes are copied in full.
    sharedStore_ = other->sharedStore_;
    alpha_ = other->alpha_;
    extra_ = other->extra_;
    colorTable_ = other->colorTable_;
    colorCount_ = other->colorCount_;
}

// Copy on write: the first writable access copies the shared rows and drops the sharing. The
// non-const StoreRow() comes through here too, so even reading through it on a non-const header
// makes the copy. Pointers taken from StoreBytes() before that no longer refer to the store.
std::vector<uint8_t>& TChunkIHDR::Store() {
    if (sharedStore_) {
        const uint8_t* bits = sharedStore_->Bits();
        // Allocation comes before any member changes, so running out of memory leaves the sharing
        // intact. The length copied assumes that the shared bitmap's stride equals stride_.
        std::vector<uint8_t> own = allocateZeroed<uint8_t>(stride_ * Height);
        std::memcpy(own.data(), bits, own.size());
        store_ = std::move(own);
        sharedStore_.reset();
    }
    return store_;
}

const uint8_t* TChunkIHDR::StoreBytes() const { return sharedStore_ ? sharedStore_->Bits() : store_.data(); }

size_t TChunkIHDR::StoreSize() const {
    return sharedStore_ ? sharedStore_->Stride() * size_t(sharedStore_->Height()) : store_.size();
}

// The caller must also ensure that the bitmap's stride equals the header's, as AssignFromBitmap
// does. A mismatch found here throws before the current store is touched.
void TChunkIHDR::ShareImageStore(const TBitmap& bitmap) {
    if (bitmap.BitsPerPixel() != 24 || uint32_t(bitmap.Width()) != Width || uint32_t(bitmap.Height()) != Height ||
        (ColorType != kColorRGB && ColorType != kColorRGBAlpha) || BitDepth != 8)
        throw EPngError(kMsgPngStoreMismatch);
    // Has to come before sharedStore_ is set, since it resets that pointer along with the other
    // planes.
    prepare(/*allocateStore=*/false);
    auto shared = std::make_shared<TBitmap>();
    shared->SharePixelsWith(bitmap);
    sharedStore_ = std::move(shared);
}

void TChunkIHDR::PrepareImageStore() { prepare(/*allocateStore=*/true); }

void TChunkIHDR::prepare(bool allocateStore) {
    // Both checks come before the resets, so a refused header keeps its old planes, and no memory
    // is asked for before the size has been accepted.
    if (!validColorTypeAndDepth(ColorType, BitDepth))
        throw EPngError(FormatMessage(kMsgPngInvalidFile, {"type de couleur et profondeur incompatibles"}));
    CheckPictureSize(Width, Height);
    sharedStore_.reset();
    store_.clear();
    alpha_.clear();
    extra_.clear();
    colorTable_ = {};
    colorCount_ = 0;

    hasPalette_ = ColorType == kColorGrayscale || ColorType == kColorPalette || ColorType == kColorGrayscaleAlpha;
    if (ColorType == kColorRGB || ColorType == kColorRGBAlpha)
        storeBitsPerPixel_ = 24;  // blue, green, red
    else
        storeBitsPerPixel_ = BitDepth == 2 ? 4 : BitDepth == 16 ? 8 : BitDepth;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes and give a stride of 16. Depth
    // 2 is stored at 4 bits and 16-bit grey at 8, so the stride follows the store's depth and not
    // BitDepth.
    stride_ = BytesPerScanline(Width, storeBitsPerPixel_);
    // Widening before the multiplication keeps the product from wrapping at 32 bits. The alpha
    // plane has one byte per pixel and no row padding, so its rows are Width bytes apart, not
    // stride_.
    const size_t pixels = size_t(Width) * Height;
    if (ColorType == kColorGrayscaleAlpha || ColorType == kColorRGBAlpha) alpha_ = allocateZeroed<uint8_t>(pixels);
    if (BitDepth == 16) extra_ = allocateZeroed<uint8_t>(stride_ * Height);

    if (hasPalette_) {
        colorCount_ = 1 << storeBitsPerPixel_;
        if (ColorType == kColorPalette) {
            // Entries the picture does not set keep the halftone colours.
            const auto& halftone = HalftonePalette();
            for (int i = 0; i < colorCount_ && i < static_cast<int>(halftone.size()); ++i) colorTable_[i] = halftone[i];
        } else {
            // At 16 bits the store keeps 8 bits per sample, hence 256 levels.
            const int entries = BitDepth == 16 ? 256 : 1 << BitDepth;
            const auto& decode = owner_->DecodingMap();
            for (int n = 0; n < entries; ++n) {
                // Spreads the levels over 0 to 255, rounding to nearest. With 16 entries, n = 1
                // gives (255 + 7) / 15 = 17; with 4 entries it gives (255 + 1) / 3 = 85; with 256
                // entries each level maps to itself.
                auto level = uint8_t((n * 255 + (entries - 1) / 2) / (entries - 1));
                // The table holds decoded levels, so the owner's decoding map must be set before
                // the store is prepared.
                level = decode[level];
                colorTable_[n] = TRGBQuad{level, level, level, 0};
            }
        }
    }
    if (allocateStore) store_ = allocateZeroed<uint8_t>(stride_ * Height);
}

void TChunkIHDR::SaveToStream(TStream& stream) {
    if (Width == 0 || Height == 0) throw EPngError(kMsgPngEmptyHeader);
    // The store holds 2-bit images at 4 bits, and the data written follows it.
    if (BitDepth == 2) BitDepth = 4;
    // The payload is rebuilt from the fields on each save; without the clear a second save would
    // append another 13 bytes.
    data_.clear();
    TByteWriter out(data_);
    out.be32(Width);
    out.be32(Height);
    out.u8(BitDepth);
    out.u8(ColorType);
    out.u8(CompressionMethod);
    out.u8(FilterMethod);
    // The interlace byte comes from the owner's setting, not from this header's InterlaceMethod
    // field.
    out.u8(static_cast<uint8_t>(owner_->InterlaceKind()));
    TChunk::SaveToStream(stream);
}

void TChunkPLTE::Assign(const TChunk& source) {
    const auto* other = dynamic_cast<const TChunkPLTE*>(&source);
    if (other == nullptr) throw EPngError(kMsgPngChunksIncompatible);
    TChunk::Assign(source);
    // The count is all there is to copy besides the payload: the colours live in the header's
    // table and travel with the header's own Assign.
    count_ = other->count_;
}

// The bound is this chunk's count, not the header's, so until a count is set or a save fills it
// in, any index throws.
TRGBQuad TChunkPLTE::Item(int index) const {
    if (index < 0 || index >= count_) throw EPngError(kMsgPngNoSuchPaletteEntry);
    return owner_->Header().ColorTable()[static_cast<size_t>(index)];
}

void TChunkPLTE::SaveToStream(TStream& stream) {
    const TChunkIHDR& header = owner_->Header();
    // A count of 0 means "as many as the header uses" and is kept for later calls. The clamp below
    // holds the payload to the 256 entries that the table has.
    if (count_ == 0) count_ = header.ColorCount();
    const int count = std::clamp(count_, 0, 256);
    const auto& map = owner_->EncodingMap();
    data_.resize(size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
        const TRGBQuad& q = header.ColorTable()[size_t(i)];
        // Values pass through the encoding map, the counterpart of the decoding map used for grey
        // tables, and go out in red, green, blue order, so 16 entries give 48 bytes.
        data_[3 * i] = map[q.rgbRed];
        data_[3 * i + 1] = map[q.rgbGreen];
        data_[3 * i + 2] = map[q.rgbBlue];
    }
    TChunk::SaveToStream(stream);
}

void TChunktRNS::Assign(const TChunk& source) {
    // Unlike the header, palette and gamma kinds, a source of another kind is not refused: its
    // payload is copied and the transparency fields stay as they are.
    TChunk::Assign(source);
    if (const auto* other = dynamic_cast<const TChunktRNS*>(&source)) {
        alpha_ = other->alpha_;
        bitTransparency_ = other->bitTransparency_;
        dataSize_ = other->dataSize_;
    }
}

// Reads the header's colour type and, for palette images, its colour table, so both must be filled
// in beforehand. Earlier transparency is wiped first.
void TChunktRNS::SetTransparentColor(TColor color) {
    const TChunkIHDR& header = owner_->Header();
    alpha_.fill(0);
    bitTransparency_ = true;
    dataSize_ = 0;
    switch (header.ColorType) {
        case kColorGrayscale:  // one 16-bit grey level
            // PNG stores these samples as big-endian 16-bit values, so the 8-bit level goes into
            // the second byte and the first stays 0. A red component of 200 gives the bytes 0,
            // 200; green and blue are not looked at.
            alpha_[1] = GetRValue(color);
            dataSize_ = 2;
            break;
        case kColorRGB:  // 16-bit red, green and blue
            alpha_[1] = GetRValue(color);
            alpha_[3] = GetGValue(color);
            alpha_[5] = GetBValue(color);
            dataSize_ = 6;
            break;
        case kColorPalette:  // opaque up to the first entry of that colour
            for (int i = 0; i < header.ColorCount() && i < 256; ++i) {
                const TRGBQuad& q = header.ColorTable()[size_t(i)];
                // The mask drops the top byte of the colour, leaving the three components to
                // compare. A match at entry 2 leaves alpha 255, 255, 0 and a size of 3; PNG takes
                // entries past the end of the chunk as opaque.
                if (ColorOf(q) == (color & 0xFFFFFF)) {
                    dataSize_ = uint32_t(i) + 1;
                    break;
                }
                alpha_[size_t(i)] = 255;
            }
            // With no match the loop has left 255s behind. They are wiped, and the size of 0 makes
            // SaveToStream write no chunk.
            if (dataSize_ == 0) alpha_.fill(0);
            break;
        // The types with an alpha channel end here with size 0, as PNG does not allow tRNS for
        // them.
        default: break;
    }
}

void TChunktRNS::SaveToStream(TStream& stream) {
    // An empty tRNS chunk is invalid for every colour type; a colour that
    // matched nothing leaves the image opaque.
    if (dataSize_ == 0) return;
    if (dataSize_ <= alpha_.size()) data_.assign(alpha_.begin(), alpha_.begin() + dataSize_);
    TChunk::SaveToStream(stream);
}

void TChunkgAMA::Assign(const TChunk& source) {
    if (dynamic_cast<const TChunkgAMA*>(&source) == nullptr) throw EPngError(kMsgPngChunksIncompatible);
    TChunk::Assign(source);
}

// ---- the graphic --------------------------------------------------------

TPNGObject::TPNGObject() : chunks_(this) { resetMaps(); }
TPNGObject::~TPNGObject() = default;

void TPNGObject::SetIdatChunkLimit(uint32_t limit) {
    // A limit of 1000 becomes 65535. The upper bound is the largest length WritePngChunk accepts,
    // so data cut to this limit is not refused there.
    idatChunkLimit_ = std::clamp(limit, kMinIdatChunkLimit, kMaxIdatChunkLimit);
}

void TPNGObject::resetMaps() {
    for (int i = 0; i < 256; ++i) encodingMap_[size_t(i)] = decodingMap_[size_t(i)] = uint8_t(i);
}

// Pointers and references to chunks, including one from Header(), dangle after this. The filter,
// level, interlace and chunk limit settings are kept.
void TPNGObject::Clear() {
    chunks_.Clear();
    resetMaps();
}

TChunkIHDR& TPNGObject::Header() const {
    // Item(0) is null for an empty list and the cast of null is null, so an empty picture and a
    // list that starts with another chunk raise the same error.
    auto* header = dynamic_cast<TChunkIHDR*>(chunks_.Item(0));
    if (header == nullptr) throw EPNGHeaderNotPresent(kMsgPngHeaderNotPresent);
    return *header;
}

int TPNGObject::Width() const {
    // Reports 0 where Header() would throw, so the size can be asked of an empty picture.
    auto* header = dynamic_cast<TChunkIHDR*>(chunks_.Item(0));
    return header != nullptr ? static_cast<int>(header->Width) : 0;
}

int TPNGObject::Height() const {
    auto* header = dynamic_cast<TChunkIHDR*>(chunks_.Item(0));
    return header != nullptr ? static_cast<int>(header->Height) : 0;
}

std::vector<TRGBQuad> TPNGObject::Palette() const {
    auto* header = dynamic_cast<TChunkIHDR*>(chunks_.Item(0));
    if (header == nullptr || !header->HasPalette()) return {};
    return {header->ColorTable().begin(), header->ColorTable().begin() + header->ColorCount()};
}

void TPNGObject::AssignFromBitmap(const TBitmap& bitmap, bool transparent, TColor transparentColor) {
    // PNG has no 0-pixel images (PNG standard §11.2.2).
    if (bitmap.Empty()) throw EPngError(kMsgPngEmptyBitmap);
    const int bpp = bitmap.BitsPerPixel();
    Clear();

    auto header = std::make_unique<TChunkIHDR>(this);
    header->Width = static_cast<uint32_t>(bitmap.Width());
    header->Height = static_cast<uint32_t>(bitmap.Height());
    // Bitmaps of 16 bits and more become 8-bit RGB; lower depths keep their indices and become
    // palette images of the same depth.
    if (bpp >= 16) {
        header->BitDepth = 8;
        header->ColorType = kColorRGB;
    } else {
        header->BitDepth = static_cast<uint8_t>(bpp);
        header->ColorType = kColorPalette;
    }
    TChunkIHDR& h = *static_cast<TChunkIHDR*>(chunks_.Add(std::move(header)));
    // A 24-bit bitmap's rows are already the store's rows.
    const bool share = bpp == 24 && bitmap.Stride() == BytesPerScanline(bitmap.Width(), 24);
    try {
        if (share)
            h.ShareImageStore(bitmap);
        else
            h.PrepareImageStore();
    } catch (...) {
        // Without this a failed allocation or size check would leave a list with just an
        // unprepared header, which Empty() would report as a picture.
        Clear();
        throw;
    }

    if (h.ColorType == kColorRGB) {
        if (!share) {
            for (uint32_t r = 0; r < h.Height; ++r) bitmap.DecodeRowBGR(int(r), h.StoreRow(r));
        }
    } else {
        // The smaller stride keeps the copy inside both rows when they are padded differently.
        const size_t rowBytes = std::min(h.Stride(), bitmap.Stride());
        for (uint32_t r = 0; r < h.Height; ++r) std::memcpy(h.StoreRow(r), bitmap.ScanLineRead(int(r)), rowBytes);
        const auto& table = bitmap.ColorTable();
        for (size_t i = 0; i < table.size() && i < 256; ++i) {
            h.ColorTable()[i] = table[i];
            h.ColorTable()[i].rgbReserved = 0;
        }
    }

    if (h.HasPalette()) {
        auto palette = std::make_unique<TChunkPLTE>(this);
        palette->SetCount(1 << bpp);
        // Keeps the header's count equal to the palette chunk's: a 4-bit bitmap gives 16 in both.
        h.SetColorCount(1 << bpp);
        chunks_.Add(std::move(palette));
    }
    if (transparent) {
        auto trns = std::make_unique<TChunktRNS>(this);
        // Must follow the copying of the colour table above, because a palette image looks the
        // colour up there.
        trns->SetTransparentColor(transparentColor);
        chunks_.Add(std::move(trns));
    }
    // Added with no payload; the rows stay in the header's store until saving. PNG wants the
    // palette and transparency before the image data and IEND last, and the list order becomes the
    // file order.
    chunks_.Add(std::make_unique<TChunkIDAT>(this));
    chunks_.Add(std::make_unique<TChunkIEND>(this));
    Changed();
}

void TPNGObject::Assign(const TPersistent* source) {
    if (source == nullptr) {
        Clear();
        Changed();
        return;
    }
    if (const auto* other = dynamic_cast<const TPNGObject*>(source)) {
        // Without this test Clear() would destroy the very chunks about to be copied.
        if (other == this) return;
        rowFilterSet_ = other->rowFilterSet_;
        deflateLevel_ = other->deflateLevel_;
        interlaceKind_ = other->interlaceKind_;
        idatChunkLimit_ = other->idatChunkLimit_;
        Clear();
        // Comes after Clear(), which resets both maps to the identity.
        encodingMap_ = other->encodingMap_;
        decodingMap_ = other->decodingMap_;
        for (int i = 0; i < other->chunks_.Count(); ++i) {
            const TChunk& from = *other->chunks_.Item(i);
            // The copy is made with this object as owner, so its palette and transparency chunks
            // consult the new header and not the source's.
            auto chunk = CreateChunk(this, from.Name());
            chunk->Assign(from);
            chunks_.Add(std::move(chunk));
        }
        Changed();
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        AssignFromBitmap(*bitmap, bitmap->Transparent(), bitmap->TransparentColor());
        return;
    }
    TGraphic::Assign(source);
}

// Reads through StoreBytes(), so a shared store stays shared and the bitmap gets its own copy of
// the bytes. The alpha and extra planes are not carried over.
void TPNGObject::copyToBitmap(TBitmap& bitmap) const {
    const TChunkIHDR& h = Header();
    if (h.StoreBitsPerPixel() == 24) {
        bitmap.SetImage(pf24bit, int(h.Width), int(h.Height),
                        std::vector<uint8_t>(h.StoreBytes(), h.StoreBytes() + h.StoreSize()));
        return;
    }
    const TPixelFormat format = h.StoreBitsPerPixel() == 1 ? pf1bit : h.StoreBitsPerPixel() == 4 ? pf4bit : pf8bit;
    std::vector<TRGBQuad> table(h.ColorTable().begin(), h.ColorTable().begin() + h.ColorCount());
    bitmap.SetImage(format, int(h.Width), int(h.Height),
                    std::vector<uint8_t>(h.StoreBytes(), h.StoreBytes() + h.StoreSize()), std::move(table));
}

void TPNGObject::AssignTo(TPersistent* dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        if (Empty()) {
            bitmap->Assign(nullptr);
            return;
        }
        copyToBitmap(*bitmap);
        return;
    }
    TGraphic::AssignTo(dest);
}

void TPNGObject::Draw(TCanvas& canvas, const TRect& rect) {
    if (Empty()) return;
    // A temporary bitmap is built on each draw, and since it comes from copyToBitmap the picture
    // is drawn without its alpha plane.
    TBitmap bitmap;
    copyToBitmap(bitmap);
    canvas.StretchBitmap(rect, bitmap, TRect{0, 0, bitmap.Width(), bitmap.Height()});
}

void TPNGObject::SaveToStream(TStream& stream) const {
    stream.WriteBuffer(kPngSignature.data(), kPngSignature.size());
    // Although this method is const, the chunks may change as they are written. The header comes
    // first, so its switch from depth 2 to 4 has taken effect before later chunks are saved.
    for (int i = 0; i < chunks_.Count(); ++i) chunks_.Item(i)->SaveToStream(stream);
}

void RegisterPNGKind() {
    TPicture::RegisterFileFormat("png", "Portable Network Graphics", TPNGObject::StaticClass());
}

}  // namespace lumivance
