// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF file model: the items of a GIF87a/GIF89a file (header and
// colour tables, frames and their pixels, extensions, trailer), each
// reading and writing its own bytes, and the frames' LZW decoder.
//
// What the reader accepts beyond the letter of GIF87a/GIF89a, so that the
// files other programs write in the wild open (each place in the code is
// marked "Accepted:"):
//   1. A GIF stream behind a 4-byte prefix, and a signature in any case
//      (GifParser.cpp, the header).
//   2. A frame of zero width or height takes the logical screen's size
//      (GifParser.cpp, the image descriptor).
//   3. Zero bytes between blocks are skipped (GifParser.cpp, the block loop).
//   4. A graphic control extension is always 6 bytes, whatever its Block
//      Size byte says; fewer left is a warning, not an error.
//   5. A minimum code size above 11 ends its frame at once with the fill
//      value, its data skipped, so the blocks after it read normally
//      (GifLzw.cpp).
//   6. Image data that do not start with a clear code decode as if they did
//      (GifLzw.cpp, both roads).
//   7. Codes above the next free code are taken as the code being defined,
//      so damaged data decode into pixels instead of failing (GifLzw.cpp).
//   8. A data sub-block cut short by the end of the file is a warning, and
//      data that stop before a frame's last pixel leave the rest at the fill
//      value; both are kept as a note among the picture's metadata warnings.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "imaging/Bitmap.h"
#include "runtime/Clock.h"
#include "runtime/Event.h"
#include "runtime/Exception.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Synchronize.h"
#include "runtime/Thread.h"

#include "codecs/gif/GifMessages.h"
#include "codecs/gif/GifRendering.h"

namespace lumivance {

class TStream;
class TGIFImage;
class TGIFSubImage;
class TGIFExtension;
class TGIFPainter;
class TCanvas;

// (sender, severity, message); the reader always reports severity 1, an
// animation painter severity kPainterErrorSeverity for the error that ended it.
using TGIFWarningEvent = std::function<void(TObject* sender, int severity, const std::string& message)>;

// ---- Items ------------------------------------------------------------------
class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGIFImage* image) : image_(image) {}
    TGIFImage* Image() const { return image_; }
    // GIF version the item needs when written: 1 = "87a", 2 = "89a".
    virtual int Version() const { return 1; }
    virtual void Warning(int severity, const std::string& message);
    virtual void SaveToStream(TStream& stream) const = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void SaveToFile(const std::string& fileName) const;
    void LoadFromFile(const std::string& fileName);

protected:
    TGIFImage* image_;
};

// Up to 256 colours, red-green-blue as in the file.
class TGIFColorMap : public TPersistent {
public:
    explicit TGIFColorMap(TGIFItem* owner) : owner_(owner) {}
    int Count() const { return count_; }
    bool Reordered = false;
    void Clear();
    // Count entries from raw file bytes (3 per entry).
    void SetFromBytes(const uint8_t* rgb, int count);
    // 0x00BBGGRR; out-of-range index: warning "Invalid color index", index 0.
    TColor Color(int index) const;
    TColor ColorAt(int index) const { return RGB(rgb_[index][0], rgb_[index][1], rgb_[index][2]); }
    // One palette entry per table entry.
    std::vector<TRGBQuad> MakePalette() const;
    const uint8_t* RawBytes() const { return rgb_[0].data(); }
    virtual void Warning(int severity, const std::string& message) const;
    // Drops the palette cached from this table.
    virtual void Changed() {}
    TGIFItem* Owner() const { return owner_; }

private:
    TGIFItem* owner_;
    std::array<std::array<uint8_t, 3>, 256> rgb_{};
    int count_ = 0;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    using TGIFColorMap::TGIFColorMap;
    const char* ClassName() const override { return "TGIFGlobalColorMap"; }
    void Changed() override;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    using TGIFColorMap::TGIFColorMap;
    const char* ClassName() const override { return "TGIFLocalColorMap"; }
    void Changed() override;
};

// Logical Screen Descriptor (GIF89a §18) and global colour table.
class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* image);
    const char* ClassName() const override { return "TGIFHeader"; }
    void Clear();
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Assign(const TPersistent* source) override;

    int Width() const { return descriptor_[0] | (descriptor_[1] << 8); }
    int Height() const { return descriptor_[2] | (descriptor_[3] << 8); }
    void SetWidth(int value);
    void SetHeight(int value);
    uint8_t PackedFields() const { return descriptor_[4]; }
    uint8_t BackgroundColorIndex() const { return descriptor_[5]; }
    TGIFGlobalColorMap& ColorMap() { return colorMap_; }
    const TGIFGlobalColorMap& ColorMap() const { return colorMap_; }

private:
    std::array<uint8_t, 7> descriptor_{};
    TGIFGlobalColorMap colorMap_;
};

// Frame pixels: width × height colour indices, top row first. Allocated with
// calloc so that a frame the data never reaches costs no touched memory.
class TGIFPixels {
public:
    void Allocate(size_t size, uint8_t fill);
    void Reset() { data_.reset(); size_ = 0; }
    uint8_t* Data() const { return data_.get(); }
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

private:
    struct Free { void operator()(uint8_t* p) const { std::free(p); } };
    std::unique_ptr<uint8_t, Free> data_;
    size_t size_ = 0;
};

class TGIFGraphicControlExtension;
class TGIFSubImage;

// Owns its extensions, in file order.
class TGIFExtensionList : public TPersistent {
public:
    explicit TGIFExtensionList(TGIFSubImage* frame) : frame_(frame) {}
    ~TGIFExtensionList() override;
    const char* ClassName() const override { return "TGIFExtensionList"; }
    int Count() const { return static_cast<int>(items_.size()); }
    TGIFExtension& operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }
    void Add(std::unique_ptr<TGIFExtension> extension);
    void Delete(int index);
    void Clear();
    virtual void Warning(int severity, const std::string& message);
    virtual void SaveToStream(TStream& stream) const;
    virtual void LoadFromStream(TStream& stream, TGIFSubImage* parent);

private:
    TGIFSubImage* frame_;
    std::vector<std::unique_ptr<TGIFExtension>> items_;
};

// Image Descriptor (GIF89a §20), local colour table, extensions and pixels.
class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* image);
    ~TGIFSubImage() override;
    const char* ClassName() const override { return "TGIFSubImage"; }
    void Clear();
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Assign(const TPersistent* source) override;
    int Version() const override;

    // Image Descriptor fields as read.
    uint8_t Separator = ',';
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint8_t PackedFields() const { return packed_; }
    bool Interlaced() const { return (packed_ & 0x40) != 0; }
    void SetDescriptor(int left, int top, int width, int height, uint8_t packed);
    bool Empty() const { return pixels_.Empty() || width_ == 0 || height_ == 0; }

    TGIFLocalColorMap& ColorMap() { return colorMap_; }
    const TGIFLocalColorMap& ColorMap() const { return colorMap_; }
    // The local table when it has entries, else the global one when it has
    // entries, else the (empty) local table.
    const TGIFColorMap& ActiveColors() const;
    TGIFExtensionList& Extensions() { return extensions_; }
    const TGIFExtensionList& Extensions() const { return extensions_; }
    TGIFGraphicControlExtension* GraphicControl = nullptr;  // not owned
    bool HasTransparency = false;
    // 0 unless HasTransparency: then the Transparent Color Index.
    uint8_t FillValue() const;

    TGIFPixels& Pixels() { return pixels_; }
    const TGIFPixels& Pixels() const { return pixels_; }
    uint8_t* ScanLine(int row) const { return pixels_.Data() + static_cast<size_t>(row) * static_cast<size_t>(width_); }

    // Rendering caches, made on first use.
    TBitmap* Bitmap() const { return bitmap_.get(); }
    TBitmap* Mask() const { return mask_.get(); }
    // Drops frame bitmap, mask and palette (the mask becomes pending again).
    void FreeCaches();
    // The frame palette: rules of the rendering unit.
    std::vector<TRGBQuad> FramePalette();
    void SetFramePalette(std::vector<TRGBQuad> palette);
    void DropPalette() { palette_.reset(); }

private:
    friend class TGIFImage;
    friend class TGIFRenderer;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    uint8_t packed_ = 0;
    TGIFLocalColorMap colorMap_;
    TGIFExtensionList extensions_;
    TGIFPixels pixels_;
    std::unique_ptr<TBitmap> bitmap_;
    std::unique_ptr<TBitmap> mask_;
    bool maskPending_ = true;
    // Drawn straight onto a bitmap, its rendering progress already told:
    // the frame bitmap, made later on demand, is made silently.
    bool drawnDirect_ = false;
    std::optional<std::vector<TRGBQuad>> palette_;
};

// ---- Extensions ---------------------------------------------------------------
// The class-level side of an extension kind: its label, its refinement rule
// and its factory. ResolveKind walks these.
struct TGIFExtensionClass {
    const char* name;
    uint8_t label;
    // Answers this kind, another kind, or null ("no kind").
    const TGIFExtensionClass* (*refineKind)(const TGIFExtensionClass& self, TStream& stream);
    std::unique_ptr<TGIFExtension> (*create)(TGIFSubImage* frame);
};

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    TGIFSubImage* Frame() const { return frame_; }
    int Version() const override { return 2; }
    virtual const TGIFExtensionClass& Kind() const = 0;
    uint8_t KindLabel() const { return Kind().label; }
    // The kind of the extension whose label follows in the stream (just
    // behind its '!'), or null; the stream is put back behind the '!'.
    static const TGIFExtensionClass* ResolveKind(TStream& stream);
    void Warning(int severity, const std::string& message) override;

protected:
    // '!' and the label: "Invalid extension introducer" or the mismatch error.
    void readHead(TStream& stream);
    void writeHead(TStream& stream) const;
    TGIFSubImage* frame_;
};

// Graphic Control Extension (GIF89a §23): the 6 bytes as read.
class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    static const TGIFExtensionClass& StaticKind();
    const TGIFExtensionClass& Kind() const override { return StaticKind(); }
    const char* ClassName() const override { return "TGIFGraphicControlExtension"; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    std::array<uint8_t, 6> Bytes{4, 0, 0, 0, 0, 0};
    bool Transparent() const { return (Bytes[1] & 0x01) != 0; }
    int Disposal() const { return (Bytes[1] >> 2) & 7; }
    int Delay() const { return Bytes[2] | (Bytes[3] << 8); }  // centiseconds
    uint8_t TransparentColorIndex() const { return Bytes[4]; }
};

// Plain Text Extension (GIF89a §25): kept, never rendered.
class TGIFTextExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    static const TGIFExtensionClass& StaticKind();
    const TGIFExtensionClass& Kind() const override { return StaticKind(); }
    const char* ClassName() const override { return "TGIFTextExtension"; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    std::array<uint8_t, 13> Bytes{12};
    std::vector<std::string> Lines;
};

// Comment Extension (GIF89a §24).
class TGIFCommentExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    static const TGIFExtensionClass& StaticKind();
    const TGIFExtensionClass& Kind() const override { return StaticKind(); }
    const char* ClassName() const override { return "TGIFCommentExtension"; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    std::vector<std::string> Lines;
};

// Application Extension (GIF89a §26): identity, then a payload per kind.
class TGIFApplicationExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    static const TGIFExtensionClass& StaticKind();
    const char* ClassName() const override { return "TGIFApplicationExtension"; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    virtual void SavePayload(TStream& stream) const = 0;
    virtual void LoadPayload(TStream& stream) = 0;

    std::array<uint8_t, 11> Identity{};  // Application Identifier + Authentication Code
};

// "NETSCAPE2.0" / "ANIMEXTS1.0" looping extension.
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    static const TGIFExtensionClass& StaticKind();
    const TGIFExtensionClass& Kind() const override { return StaticKind(); }
    const char* ClassName() const override { return "TGIFAppExtNSLoop"; }
    void SavePayload(TStream& stream) const override;
    void LoadPayload(TStream& stream) override;

    uint16_t Repeats = 0;  // 0: without end
    uint32_t BufferHint = 0;
};

// One raw data sub-block (1 to 255 bytes).
struct TGIFBlock {
    std::vector<uint8_t> Data;
};

// Any other application extension: its data sub-blocks kept raw.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    static const TGIFExtensionClass& StaticKind();
    const TGIFExtensionClass& Kind() const override { return StaticKind(); }
    const char* ClassName() const override { return "TGIFUnknownAppExtension"; }
    void SavePayload(TStream& stream) const override;
    void LoadPayload(TStream& stream) override;

    std::vector<TGIFBlock> Blocks;
};

// The ';' that ends a GIF; made only for the check at the end of a load.
class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    const char* ClassName() const override { return "TGIFTrailer"; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
};

// The two extension registries (label → kind, application identity → kind),
// searched from the last registration back.
struct TExtensionList {
    std::vector<const TGIFExtensionClass*> kinds;
    const TGIFExtensionClass* Find(uint8_t label) const;
};
struct TAppExtensionList {
    std::vector<std::pair<std::array<uint8_t, 11>, const TGIFExtensionClass*>> kinds;
    const TGIFExtensionClass* Find(const uint8_t* identity) const;
};
TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();

// Owns the frames of an image.
class TGIFImageList : public TPersistent {
public:
    explicit TGIFImageList(TGIFImage* image) : image_(image) {}
    const char* ClassName() const override { return "TGIFImageList"; }
    int Count() const { return static_cast<int>(items_.size()); }
    TGIFSubImage& operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }
    void Add(std::unique_ptr<TGIFSubImage> frame) { items_.push_back(std::move(frame)); }
    void Delete(int index);
    void Clear() { items_.clear(); }
    virtual void Warning(int severity, const std::string& message);
    virtual void SaveToStream(TStream& stream) const;
    virtual void LoadFromStream(TStream& stream, TGIFImage* parent);

private:
    TGIFImage* image_;
    std::vector<std::unique_ptr<TGIFSubImage>> items_;
};

// ---- LZW (GIF89a §22, appendix F) ------------------------------------------------
// Reads the frame's table-based image data at the stream position (the LZW
// minimum code size, then the data sub-blocks) into its Pixels.
void DecodePixels(TGIFSubImage& frame, TStream& stream);

}  // namespace lumivance
