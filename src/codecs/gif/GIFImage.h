// SPDX-License-Identifier: GPL-3.0-or-later
// TGIFImage: a whole GIF87a/GIF89a file in memory (logical screen, colour
// tables, frames, extensions), its reader and the drawing of its frames.
// The animation painter is in codecs/gif/GifPainter.h.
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

namespace lumivance {

class TStream;
class TGIFImage;
class TGIFSubImage;
class TGIFExtension;
class TGIFPainter;
class TCanvas;

// ---- Messages (GIF texts are English) --------------------------------------
inline constexpr const char* kMsgGifPrematureEnd = "Premature end of data";
// The note kept when a frame's data stop before its last pixel.
inline constexpr const char* kNoteGifTruncated =
    "les données de l'image s'arrêtent avant son dernier pixel : le fichier est tronqué ou endommagé, "
    "l'image est incomplète";
inline constexpr const char* kMsgGifBadSignature = "Invalid GIF signature";
inline constexpr const char* kMsgGifUnknownBlock = "Unknown GIF block type";
inline constexpr const char* kMsgGifBadIntroducer = "Invalid extension introducer";
inline constexpr const char* kMsgGifUnknownExtension = "Unknown extension type";
inline constexpr const char* kMsgGifExtensionMismatch = "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* kMsgGifBadAppBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* kMsgGifInvalidData = "Invalid GIF data";
inline constexpr const char* kMsgGifImageExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* kMsgGifBadTrailer = "Invalid Image trailer";
inline constexpr const char* kMsgGifBadColorIndex = "Invalid color index";
inline constexpr const char* kMsgGifEmptyColorTable = "Color table is empty";
inline constexpr const char* kMsgGifBitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* kMsgGifCircularTable = "Circular decoder table entry";
inline constexpr const char* kMsgGifNoColorTable = "No global or local color table defined";
inline constexpr const char* kMsgGifDibAllocation = "Failed to allocate memory for GIF DIB";
inline constexpr const char* kMsgGifUnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* kMsgGifInvalidDimensions = "Invalid image dimensions";
inline constexpr const char* kMsgGifWritingUnsupported = "Writing GIF data is not supported";
inline constexpr const char* kMsgGifLoading = "Loading...";
inline constexpr const char* kMsgGifRendering = "Rendering...";
inline constexpr const char* kMsgGifCopying = "Copying...";

// Severity with which the image's warning callback receives the error that
// ended a threaded animation painter (such an error is never raised in the
// painter's own thread; the reader's warnings have severity 1).
inline constexpr int kPainterErrorSeverity = 2;

// Every error of this unit.
class GIFException : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

// ---- Draw flags: a 16-bit set, bit n for member n ----------------------------
enum GifDrawFlag : uint16_t {
    dfThreaded, dfTransparent, dfAnimate, dfLoop, dfLoopForever, dfCheckCanvas,
    dfDirectCanvas, dfClearOnLoop, dfTile, dfDither, dfAutoDither,
};

struct GifDrawFlags {
    uint16_t Bits = 0;
    constexpr bool Has(GifDrawFlag f) const { return (Bits >> f) & 1u; }
    constexpr GifDrawFlags With(GifDrawFlag f) const { return {uint16_t(Bits | (1u << f))}; }
    constexpr GifDrawFlags Without(GifDrawFlag f) const { return {uint16_t(Bits & ~(1u << f))}; }
    friend constexpr bool operator==(GifDrawFlags, GifDrawFlags) = default;
};

// {dfThreaded, dfTransparent, dfAnimate, dfLoop, dfDither, dfAutoDither}
inline constexpr GifDrawFlags kGifDefaultDrawFlags{0x060F};

enum class TGIFThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest };
enum class TColorReduction { rmNone, rmWindows20, rmWindows256, rmWindowsGray, rmMonochrome, rmGrayScale, rmNetscape, rmQuantize };
enum class TDitherMode { dmNearest, dmFloydSteinberg };
enum class TGIFEncoder { geNone, geLZW };

// True on a display of 8 or fewer bits per pixel: frames are then dithered
// to the 216-colour cube. False without a palette display; tests force it.
bool PaletteScreen();
void SetPaletteScreen(bool value);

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
    uint8_t AspectRatio() const { return descriptor_[6]; }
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
    bool MaskPending() const { return maskPending_; }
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
    bool UserInput() const { return (Bytes[1] & 0x02) != 0; }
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

// ---- The graphic -------------------------------------------------------------------
class TGIFImage : public TGraphic {
    LUMIVANCE_GRAPHIC_CLASS(TGIFImage)
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    int Width() const override { return header_.Width(); }
    int Height() const override { return header_.Height(); }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Empty() const override { return images_.Count() == 0; }
    std::vector<TRGBQuad> Palette() const override;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data) override;
    void Assign(const TPersistent* source) override;
    void Clear();

    TGIFHeader& Header() { return header_; }
    const TGIFHeader& Header() const { return header_; }
    TGIFImageList& Images() { return images_; }
    const TGIFImageList& Images() const { return images_; }
    TGIFColorMap& GlobalColorMap() { return header_.ColorMap(); }

    // Delivers a warning to OnGifWarning and keeps it, in French, among the
    // picture's metadata warnings (see AddLoadNote).
    virtual void ReportWarning(TObject* sender, int severity, const std::string& message);
    // Keeps a French note about the file in Metadata().warnings, once each;
    // nothing on a painter's thread.
    void AddLoadNote(const std::string& note);
    // The frames of one file share this budget (reset by every load).
    TPixelBudget& Budget() { return budget_; }
    // Progress through the graphic's progress notification.
    void NotifyProgress(TObject* sender, TProgressStage stage, int percent, const std::string& message);

    // Settings, taken from the module defaults by every new image.
    GifDrawFlags DrawFlags = kGifDefaultDrawFlags;
    int SpeedPercent = 100;
    TGIFThreadPriority PainterPriority = TGIFThreadPriority::tpNormal;
    std::optional<TColor> BackdropColor;  // none: the file's background colour
    TGIFWarningEvent OnGifWarning;
    TNotifyEvent OnPaintBegin, OnFrameShow, OnFrameShown, OnPassBegin, OnPaintFinish;
    TColorReduction ReductionMethod = TColorReduction::rmNetscape;
    int ReductionBits = 8;
    TDitherMode ConversionDither = TDitherMode::dmNearest;
    TGIFEncoder EncoderKind = TGIFEncoder::geLZW;

    // Rendering (frame caches, palettes, drawing).
    bool Dithering() const;
    // The image palette; "No global or local color table defined" when
    // frame 0 and the image ask each other.
    std::vector<TRGBQuad> ImagePalette();
    void RenderFrame(TGIFSubImage& frame);
    bool FrameHasMask(TGIFSubImage& frame);
    void DrawFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool transparent, bool tile);
    // An opaque frame drawn at its size onto a 24-bit bitmap canvas, inside
    // its clip, without dithering: expanded straight into the bitmap's rows.
    // False when the frame does not qualify (nothing done).
    bool drawFrameDirect(TGIFSubImage& frame, TCanvas& canvas, const TRect& target);
    TRect MapToScreen(const TGIFSubImage& frame, const TRect& rect) const;
    // The image as one bitmap of the logical screen (null for an empty image).
    TBitmap* BuildScreenBitmap();
    TBitmap* ScreenBitmap() const { return screenBitmap_.get(); }
    // Painters paint into the screen bitmap: callers that replace or drop it
    // stop them first (HaltPainter, HaltAllPainters).
    void DropScreenBitmap();
    void DropScreenPalette();

    // ---- Animation painters (GifPainter.cpp) ----
    // Makes a painter for (canvas, rect) with `flags`; none for an empty
    // image or rectangle. A threaded painter is returned suspended; without
    // dfThreaded the whole animation runs inside this call, the painter is
    // released at its end, its kept error is raised here, and null is returned.
    TGIFPainter* StartPainter(GifDrawFlags flags, TCanvas& canvas, const TRect& rect);
    static void LaunchPainter(TGIFPainter* painter);
    // Marks it terminated and wakes it so that it sees the mark at once.
    static void StopPainter(TGIFPainter* painter);
    // Stops CurrentPainter and waits until it is gone, then drops the screen bitmap.
    void HaltPainter();
    // Stops every painter and waits until the threaded ones are gone, then
    // drops the screen bitmap.
    void HaltAllPainters();
    // Painters in the list (counted under the painter lock).
    int PainterCount();

    // What painters are made with: the clock their delays are timed by and
    // the queue through which they paint on the main thread. Null: the system
    // clock and the process's queue. Tests put a manual clock or their own
    // queue here.
    const TClock* PainterClock = nullptr;
    TSynchronizeQueue* PainterQueue = nullptr;

    // The painter that the last draw started; changed under the painter lock.
    TGIFPainter* CurrentPainter = nullptr;
    // True while the painter of the last draw is running.
    bool IsAnimating() const override;
    // True when the draw takes the direct road for frame 0: one opaque frame
    // over the whole screen, no tiling, animation, dithering or progress
    // handler (a handler may abort the draw before a pixel is written).
    bool DrawPaintsEveryPixel() const override;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    friend class TGIFPainter;
    friend class TGIFSubImage;
    void drawScreenBitmap(TCanvas& canvas, const TRect& rect);
    void copyFrom(const TGIFImage& source);
    void drawAnimated(TCanvas& canvas, const TRect& rect);
    // True when a draw on this thread may start a painter: without
    // dfThreaded, or on the thread that serves the painters' queue.
    bool animationServed() const;
    void setScreenBitmap(std::unique_ptr<TBitmap> screen);
    // Reports a change of the screen bitmap's content as a change of the image.
    void screenChanged() { Changed(); }

    // Frees the painters whose runs have ended, joining their threads.
    void reapPainters();

    // Guards CurrentPainter and the painter list. Taken by the threads that
    // draw, halt and detach (the main thread in this program), never by a
    // painter's own thread, so a holder may serve the synchronise queue while
    // painters wait in it. Re-entrant: a painter detaches inside such a serve.
    mutable std::recursive_mutex PainterLock;
    // Living painters, oldest first; guarded by PainterLock.
    std::vector<TGIFPainter*> painters_;
    // Threaded painters detached after their run, whose threads may still be
    // finishing; guarded by PainterLock, freed by reapPainters.
    std::vector<TGIFPainter*> endedPainters_;
    // Guards the rendering caches (frame bitmaps, masks, palettes, the screen
    // bitmap pointer and ScreenPalette): a painter renders its next frame on
    // its own thread while the main thread draws.
    mutable std::recursive_mutex renderLock_;
    // Set on a painter's thread while it renders ahead: progress and warnings
    // are not delivered there, since their handlers belong to the main thread.
    static thread_local bool quietThread_;

    TGIFHeader header_;
    TGIFImageList images_;
    TPixelBudget budget_{1};
    std::unique_ptr<TBitmap> screenBitmap_;
    std::optional<std::vector<TRGBQuad>> screenPalette_;
    bool drawing_ = false;
    bool paletteBusy_ = false;
};

void RegisterGIFKind();
void UnregisterGIFKind();

}  // namespace lumivance
