// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the GIF container: header, block loop, extensions, image
// descriptors and trailer; copying an image; the graphic-kind registration.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "codecs/ByteReader.h"
#include "codecs/ByteWriter.h"
#include "codecs/gif/GIFImage.h"
#include "codecs/gif/GifPainter.h"
#include "codecs/gif/GifStreamIO.h"
#include "imaging/Picture.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

namespace lumivance {

using gif::ReadByte;
using gif::ReadExact;
using gif::Skip;
using gif::StepBack;
using gif::WriteByte;

namespace gif {

// Each sub-block becomes one line of its own, cut at its first zero byte: the block 'A' 'B' 0 'C'
// gives "AB". The loop ends at the zero size byte and also at the end of the stream, where
// ReadByte is negative. A size byte is at most 255, so the buffer fits.
void ReadSubBlockLines(TStream& stream, std::vector<std::string>& lines) {
    lines.clear();
    int size = ReadByte(stream);
    uint8_t buffer[255];
    while (size > 0) {
        ReadExact(stream, buffer, static_cast<size_t>(size));
        const auto* end = std::find(buffer, buffer + size, uint8_t{0});
        lines.emplace_back(reinterpret_cast<const char*>(buffer), static_cast<size_t>(end - buffer));
        size = ReadByte(stream);
    }
}

// Lines longer than one sub-block are split: 300 characters go out as blocks of 255 and 45, which
// ReadSubBlockLines returns as two lines. An empty line writes nothing, since its size byte of 0
// would end the chain.
void WriteSubBlockLines(TStream& stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        for (size_t at = 0; at < line.size(); at += 255) {
            size_t n = std::min<size_t>(255, line.size() - at);
            WriteByte(stream, static_cast<uint8_t>(n));
            stream.WriteBuffer(line.data() + at, n);
        }
    }
    // The zero size byte that ends the chain, written even when there are no lines.
    WriteByte(stream, 0);
}

}  // namespace gif

namespace {

// Bytes a colour table of the packed fields' size holds: 2^(n+1) entries.
int colorTableEntries(uint8_t packed) { return 2 << (packed & 7); }

// "GIF" in any letter case; a zero byte ends the text early.
// Accepted: the signature in any case.
bool isGifSignature(const uint8_t* sig) {
    static constexpr char kGif[] = "GIF";
    // The bytes are unsigned, so std::toupper gets a value in its permitted range.
    for (int i = 0; i < 3; ++i)
        if (sig[i] == 0 || std::toupper(sig[i]) != kGif[i]) return false;
    return true;
}

}  // namespace

// ---- Items ----------------------------------------------------------------------------

void TGIFItem::Warning(int severity, const std::string& message) {
    // An item without an image drops its warnings.
    if (image_ != nullptr) image_->ReportWarning(this, severity, message);
}

void TGIFItem::SaveToFile(const std::string& fileName) const {
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

void TGIFItem::LoadFromFile(const std::string& fileName) {
    std::unique_ptr<TStream> stream = OpenInputFile(fileName);
    LoadFromStream(*stream);
}

// ---- Colour tables -----------------------------------------------------------------------

void TGIFColorMap::Clear() {
    // A map that is already empty reports no change. TGIFHeader's constructor clears its map while
    // the image around it is still being built, and with an empty map this return keeps Changed
    // from calling into it.
    if (count_ == 0) return;
    count_ = 0;
    Reordered = false;
    Changed();
}

// `rgb` must hold three bytes, red first, for each entry kept. A count above 256 is cut to 256 and
// a negative one becomes 0. Changed runs in every case, so palettes made from the old colours are
// dropped.
void TGIFColorMap::SetFromBytes(const uint8_t* rgb, int count) {
    count_ = std::clamp(count, 0, 256);
    for (int i = 0; i < count_; ++i) std::memcpy(rgb_[i].data(), rgb + 3 * i, 3);
    Changed();
}

// An empty map is an error, but a bad index is survivable: index 200 in a map of 128 entries warns
// and gives the colour of entry 0.
TColor TGIFColorMap::Color(int index) const {
    if (count_ == 0) throw GIFException(kMsgGifEmptyColorTable);
    if (index < 0 || index >= count_) {
        Warning(1, kMsgGifBadColorIndex);
        index = 0;
    }
    return ColorAt(index);
}

std::vector<TRGBQuad> TGIFColorMap::MakePalette() const {
    std::vector<TRGBQuad> palette(static_cast<size_t>(count_));
    // The quad is filled blue first, so the stored bytes are taken in reverse: the entry 10, 20,
    // 30 becomes {30, 20, 10, 0}.
    for (int i = 0; i < count_; ++i) palette[i] = TRGBQuad{rgb_[i][2], rgb_[i][1], rgb_[i][0], 0};
    return palette;
}

void TGIFColorMap::Warning(int severity, const std::string& message) const {
    if (owner_ != nullptr) owner_->Warning(severity, message);
}

// The image's screen palette depends on the global colours, so each change of them drops it. A map
// without an owner, or whose owner has no image, has nothing to drop.
void TGIFGlobalColorMap::Changed() {
    if (Owner() != nullptr && Owner()->Image() != nullptr) Owner()->Image()->DropScreenPalette();
}

// A local map concerns one frame, so that frame's palette alone is dropped. The cast gives null
// for a missing or different owner.
void TGIFLocalColorMap::Changed() {
    if (auto* frame = dynamic_cast<TGIFSubImage*>(Owner())) frame->DropPalette();
}

// ---- Header -----------------------------------------------------------------------------

TGIFHeader::TGIFHeader(TGIFImage* image) : TGIFItem(image), colorMap_(this) { Clear(); }

// Zeroes the whole descriptor, so the logical screen is 0 by 0 until a load or the setters fill
// it.
void TGIFHeader::Clear() {
    descriptor_.fill(0);
    colorMap_.Clear();
}

// Stored low byte first, as the file has it: 300 (0x012C) becomes 0x2C, 0x01. Higher bits are
// dropped, so 65537 would be stored as 1.
void TGIFHeader::SetWidth(int value) {
    descriptor_[0] = uint8_t(value);
    descriptor_[1] = uint8_t(value >> 8);
}

void TGIFHeader::SetHeight(int value) {
    descriptor_[2] = uint8_t(value);
    descriptor_[3] = uint8_t(value >> 8);
}

// Reads the signature, the descriptor and the global colour table, in file order. Afterwards the
// stream stands on the first block, where TGIFImageList goes on. The descriptor is overwritten
// before its size is checked, so a refused header leaves its values behind.
void TGIFHeader::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t signature[6];
    ReadExact(stream, signature, 6);
    if (!isGifSignature(signature)) {
        // Accepted: a GIF stream behind a 4-byte prefix.
        stream.SetPosition(start + 4);
        // The first try took 6 bytes, so this one rereads the last two of them and ends at offset
        // 10, where the descriptor of a prefixed stream begins.
        ReadExact(stream, signature, 6);
        if (!isGifSignature(signature)) throw GIFException(kMsgGifBadSignature);
    }
    // The version bytes are not examined: "87a", "89a" and others read alike.
    ReadExact(stream, descriptor_.data(), descriptor_.size());
    // Checked before the colour table and any frame is read, so that an excessive screen size ends
    // the load early.
    CheckPictureSize(Width(), Height());
    if (PackedFields() & 0x80) {
        uint8_t table[256 * 3];
        // At most 2 << 7 = 256 entries, so the 768 bytes of `table` hold the largest table.
        int entries = colorTableEntries(PackedFields());
        ReadExact(stream, table, static_cast<size_t>(entries) * 3);
        colorMap_.SetFromBytes(table, entries);
    } else {
        // Without the flag the map is emptied, so that colours of an earlier load do not serve
        // this file.
        colorMap_.Clear();
    }
}

void TGIFHeader::SaveToStream(TStream& stream) const {
    // One frame with a version 2 extension is enough to make the whole file "GIF89a"; with no
    // frames, or plain ones, it stays "GIF87a".
    int version = 1;
    if (image_ != nullptr) {
        for (int i = 0; i < image_->Images().Count(); ++i)
            version = std::max(version, image_->Images()[i].Version());
    }
    stream.WriteBuffer(version >= 2 ? "GIF89a" : "GIF87a", 6);
    stream.WriteBuffer(descriptor_.data(), descriptor_.size());
    if (PackedFields() & 0x80) {
        // The packed field fixes the table's length in the file, whatever the map holds. With size
        // bits 2 it is 8 entries or 24 bytes: a map of 5 colours fills 15 and the other 9 stay
        // zero, while a longer map is cut.
        int entries = colorTableEntries(PackedFields());
        std::vector<uint8_t> table(static_cast<size_t>(entries) * 3, 0);
        std::memcpy(table.data(), colorMap_.RawBytes(), static_cast<size_t>(std::min(entries, colorMap_.Count())) * 3);
        stream.WriteBuffer(table.data(), table.size());
    }
}

// Copies the descriptor bytes and the colours but not the image the header belongs to.
// SetFromBytes also makes the target image drop its screen palette.
void TGIFHeader::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TGIFHeader*>(source);
    if (other == nullptr) return TGIFItem::Assign(source);
    descriptor_ = other->descriptor_;
    colorMap_.SetFromBytes(other->colorMap_.RawBytes(), other->colorMap_.Count());
    if (other->colorMap_.Count() == 0) colorMap_.Clear();
}

// ---- Pixels --------------------------------------------------------------------------------

void TGIFPixels::Allocate(size_t size, uint8_t fill) {
    // The old buffer goes before the new one is requested, so the two do not exist side by side. A
    // size of 0 ends here with no buffer at all.
    Reset();
    if (size == 0) return;
    // calloc returns zeroed memory, which is why only a fill value other than 0 needs the memset.
    auto* p = static_cast<uint8_t*>(std::calloc(size, 1));
    if (p == nullptr) throw EOutOfResources(kMsgOutOfMemory);
    data_.reset(p);
    size_ = size;
    if (fill != 0) std::memset(p, fill, size);
}

// ---- Frames ----------------------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* image) : TGIFItem(image), colorMap_(this), extensions_(this) {}

// The extensions must go in this body, while the frame's members still live: the graphic control's
// destructor writes to GraphicControl and HasTransparency.
TGIFSubImage::~TGIFSubImage() {
    // Extensions unlink themselves from GraphicControl as they go.
    extensions_.Clear();
}

// Brings the frame back to an empty state before a load or a copy. Separator keeps its value until
// one of them sets it.
void TGIFSubImage::Clear() {
    extensions_.Clear();
    colorMap_.Clear();
    pixels_.Reset();
    FreeCaches();
    left_ = top_ = width_ = height_ = 0;
    packed_ = 0;
    HasTransparency = false;
    GraphicControl = nullptr;
}

// Sets the geometry only. The pixel buffer is not resized, so the caller must allocate one that
// matches, as Assign does.
void TGIFSubImage::SetDescriptor(int left, int top, int width, int height, uint8_t packed) {
    // Caches depend on the frame's size, so a move or a change of the packed field keeps them.
    if (width != width_ || height != height_) FreeCaches();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    packed_ = packed;
}

// The colour index for pixels that carry no data of their own: the transparent index if the frame
// has one, else 0. Both conditions are tested because HasTransparency is a separate flag, which
// can be set while no control is linked.
uint8_t TGIFSubImage::FillValue() const {
    if (HasTransparency && GraphicControl != nullptr) return GraphicControl->TransparentColorIndex();
    return 0;
}

// The highest version among the extensions, 1 without any. TGIFHeader::SaveToStream derives the
// signature from it.
int TGIFSubImage::Version() const {
    int version = 1;
    for (int i = 0; i < extensions_.Count(); ++i) version = std::max(version, extensions_[i].Version());
    return version;
}

// The frame's own colours win over the global ones. With neither, the empty local map is returned,
// and asking it for a Color throws, so callers should look at Count first.
const TGIFColorMap& TGIFSubImage::ActiveColors() const {
    if (colorMap_.Count() > 0) return colorMap_;
    if (image_ != nullptr && image_->Header().ColorMap().Count() > 0) return image_->Header().ColorMap();
    return colorMap_;
}

namespace {

// Ends at the zero size byte or at the end of the stream, where ReadByte is negative.
void skipSubBlocks(TStream& stream) {
    for (int n; (n = ReadByte(stream)) > 0;) Skip(stream, n);
}

// The pixels of the frames from the stream's position (inside a frame's
// colour table's end, before its image data) to the trailer, read from the
// descriptors alone: what a refused file would have needed in all.
int64_t pixelsOfFramesLeft(TStream& stream, int screenWidth, int screenHeight) {
    // The stream is left wherever the count ends, which is harmless since the caller throws next.
    // Damaged or short data end the count early, and the sum so far is returned.
    int64_t pixels = 0;
    if (ReadByte(stream) < 0) return pixels;  // the minimum code size
    skipSubBlocks(stream);
    for (int b; (b = ReadByte(stream)) >= 0 && b != ';';) {
        if (b == 0) continue;
        // After the label byte, each extension is a chain of sub-blocks, its fixed part included,
        // so no kind needs to be known here.
        if (b == '!') {
            if (ReadByte(stream) < 0) break;
            skipSubBlocks(stream);
            continue;
        }
        if (b != ',') break;
        // The separator is already consumed, so width and height lie at offsets 4 and 6, one less
        // than in TGIFSubImage::LoadFromStream, whose buffer includes it.
        uint8_t d[9];
        if (stream.Read(d, sizeof d) != sizeof d) break;
        const TByteReader fields(d, kMsgGifPrematureEnd, gif::RaiseGifError);
        int64_t w = fields.Le16At(4), h = fields.Le16At(6);
        // The same replacement as in TGIFSubImage::LoadFromStream. Without it such frames would be
        // missing from the total.
        if (w == 0 || h == 0) w = screenWidth, h = screenHeight;
        // Summed in 64 bits: a single frame of 65535 by 65535 has 4294836225 pixels, more than 32
        // bits hold.
        pixels += w * h;
        // A local colour table takes 3 * 2^(n+1) bytes: size bits of 7 give 3 << 8 = 768.
        if (d[8] & 0x80) Skip(stream, int64_t{3} << ((d[8] & 7) + 1));
        if (ReadByte(stream) < 0) break;
        skipSubBlocks(stream);
    }
    return pixels;
}

}  // namespace

// Reads one frame: the extensions before it, its descriptor, its local colours and its pixels.
// Reading the extensions first also sets HasTransparency and GraphicControl before DecodePixels
// runs.
void TGIFSubImage::LoadFromStream(TStream& stream) {
    Clear();
    extensions_.LoadFromStream(stream, this);
    // Looks one byte ahead. At the end of the stream nothing was read, so there is nothing to step
    // back over, and the frame keeps its extensions without an image.
    int next = ReadByte(stream);
    if (next < 0) return;
    StepBack(stream);
    // A zero byte gets here when the extension list broke off on it. Both bytes stay in the
    // stream: TGIFImageList skips zeros and stops at ';'.
    if (next == ';' || next == 0) return;  // a frame of extensions only

    // Ten bytes: the separator, four 16-bit fields and the packed field. The separator was stepped
    // back over, so it is part of this read.
    uint8_t d[10];
    ReadExact(stream, d, sizeof d);
    const TByteReader fields(d, kMsgGifPrematureEnd, gif::RaiseGifError);
    Separator = d[0];  // kept, not checked
    left_ = fields.Le16At(1);
    top_ = fields.Le16At(3);
    width_ = fields.Le16At(5);
    height_ = fields.Le16At(7);
    packed_ = d[9];
    // Accepted: a zero-width or zero-height frame takes the logical screen's size.
    if (width_ == 0 || height_ == 0) {
        width_ = image_ != nullptr ? image_->Width() : 0;
        height_ = image_ != nullptr ? image_->Height() : 0;
        Warning(1, kMsgGifImageExceedsScreen);
    }
    // Without a local table the map stays empty from Clear, and ActiveColors falls back to the
    // global one.
    if (packed_ & 0x80) {
        uint8_t table[256 * 3];
        int entries = colorTableEntries(packed_);
        ReadExact(stream, table, static_cast<size_t>(entries) * 3);
        colorMap_.SetFromBytes(table, entries);
    }
    // Every frame of one file counts against one pixel budget before its
    // buffer exists.
    CheckPictureSize(width_, height_);
    // Tested before Take, so that the message can name the total. With a limit of 100 million, 90
    // taken, 20 for this frame and 30 in the frames behind it, it reports 140 million. Counting
    // those moves the stream on, which is why this branch must end in the throw.
    if (image_ != nullptr && image_->Budget().Left() < int64_t{width_} * height_) {
        // The frames together pass the limit: say how much they all need.
        const int64_t all = image_->Budget().Taken() + pixelsOfFramesLeft(stream, image_->Width(), image_->Height()) +
                            int64_t{width_} * height_;
        throw EPictureTooLarge(FormatMessage(kMsgFramesTooLarge,
                                             {std::to_string(all), std::to_string(image_->Budget().Limit())}));
    }
    if (image_ != nullptr) image_->Budget().Take(width_, height_);
    DecodePixels(*this, stream);
}

void TGIFSubImage::SaveToStream(TStream&) const { throw GIFException(kMsgGifWritingUnsupported); }

// A deep copy: pixels, colours, extensions and the bitmap are duplicated, so the two frames share
// nothing that either could free. The frame stays with its own image.
void TGIFSubImage::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TGIFSubImage*>(source);
    if (other == nullptr) return TGIFItem::Assign(source);
    if (other == this) return;
    Clear();
    // Nothing of an empty source is copied, not even its extensions; the target is left cleared.
    if (other->Empty()) return;
    Separator = other->Separator;
    SetDescriptor(other->left_, other->top_, other->width_, other->height_, other->packed_);
    HasTransparency = other->HasTransparency;
    // The fill value does not matter, since the copy overwrites every byte.
    pixels_.Allocate(other->pixels_.Size(), 0);
    std::memcpy(pixels_.Data(), other->pixels_.Data(), other->pixels_.Size());
    if (other->colorMap_.Count() > 0) colorMap_.SetFromBytes(other->colorMap_.RawBytes(), other->colorMap_.Count());
    // Extensions travel in their GIF form.
    TMemoryStream buffer;
    // Writing the extensions out and reading them back makes new objects tied to this frame, so
    // GraphicControl points to the frame's own control and not to the source's. The list has no
    // end mark: the reader stops at the end of the buffer.
    other->extensions_.SaveToStream(buffer);
    buffer.SetPosition(0);
    extensions_.LoadFromStream(buffer, this);
    // Set a second time because reading a transparent graphic control turns the flag on. If it was
    // off in the source despite such a control, it must be off here too.
    HasTransparency = other->HasTransparency;
    // The rendered bitmap is copied if the source has one, which spares this frame the rendering.
    if (other->bitmap_) {
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->Assign(other->bitmap_.get());
    }
}

// ---- Extension list ------------------------------------------------------------------------

TGIFExtensionList::~TGIFExtensionList() { Clear(); }

// The list owns its extensions; erasing one destroys it, and a graphic control then unlinks itself
// from the frame.
void TGIFExtensionList::Add(std::unique_ptr<TGIFExtension> extension) { items_.push_back(std::move(extension)); }

void TGIFExtensionList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

void TGIFExtensionList::Clear() {
    while (!items_.empty()) items_.pop_back();
}

// The list is not an item and has no image pointer, so it reaches the image through its frame. It
// passes itself as the sender.
void TGIFExtensionList::Warning(int severity, const std::string& message) {
    if (frame_ != nullptr && frame_->Image() != nullptr) frame_->Image()->ReportWarning(this, severity, message);
}

void TGIFExtensionList::SaveToStream(TStream& stream) const {
    for (const auto& item : items_) item->SaveToStream(stream);
}

// Reads extensions until a byte that begins no further one, and steps back so that the frame
// loader meets that byte. At the end of the stream it returns without a step back and keeps what
// it has read.
void TGIFExtensionList::LoadFromStream(TStream& stream, TGIFSubImage* parent) {
    int b = ReadByte(stream);
    if (b < 0) return;
    while (b != ',' && b != ';') {
        // Any other byte ends the list with a warning but not the load.
        // TGIFSubImage::LoadFromStream then takes it as the separator, unless it is 0.
        if (b != '!') {
            Warning(1, kMsgGifBadIntroducer);
            break;
        }
        const TGIFExtensionClass* kind = TGIFExtension::ResolveKind(stream);
        // A label without a registered kind fails the whole load, and so does a stream that ends
        // before the kind is known.
        if (kind == nullptr) throw GIFException(kMsgGifUnknownExtension);
        // ResolveKind leaves the stream at the label. One more byte back is the '!', which the
        // extension's readHead expects.
        StepBack(stream);
        std::unique_ptr<TGIFExtension> extension = kind->create(parent);
        extension->LoadFromStream(stream);
        // Added only once it is fully read. If reading throws, the extension is destroyed here,
        // and a graphic control unlinks itself from the frame.
        Add(std::move(extension));
        b = ReadByte(stream);
        if (b < 0) return;
    }
    StepBack(stream);
}

// ---- Extensions ----------------------------------------------------------------------------------

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame != nullptr ? frame->Image() : nullptr), frame_(frame) {}

void TGIFExtension::Warning(int severity, const std::string& message) { TGIFItem::Warning(severity, message); }

// Consumes the introducer and the label that the list has only looked at, and makes sure that the
// object matches the label.
void TGIFExtension::readHead(TStream& stream) {
    uint8_t head[2];
    ReadExact(stream, head, 2);
    if (head[0] != '!') throw GIFException(kMsgGifBadIntroducer);
    if (head[1] != KindLabel()) throw GIFException(kMsgGifExtensionMismatch);
}

void TGIFExtension::writeHead(TStream& stream) const {
    WriteByte(stream, '!');
    WriteByte(stream, KindLabel());
}

// Finds the kind of the extension whose label is next, without consuming anything. The label gives
// a first kind, which may refine itself until one returns itself. For a loop extension, 0xFF gives
// the application kind and "NETSCAPE2.0" the loop kind. That one is asked again with the stream at
// its payload, reads the size 3, which is no identity block, and returns itself.
const TGIFExtensionClass* TGIFExtension::ResolveKind(TStream& stream) {
    const int64_t start = stream.Position();
    int label = ReadByte(stream);
    if (label < 0) return nullptr;
    const TGIFExtensionClass* kind = ExtensionRegistry().Find(static_cast<uint8_t>(label));
    // Each refinement reads on from where the previous one stopped; they
    // only ever move forward, so the walk ends at the latest with the stream.
    while (kind != nullptr) {
        const TGIFExtensionClass* refined = kind->refineKind(*kind, stream);
        if (refined == kind) break;
        kind = refined;
    }
    // Back to the label on every way out of the loop, since the refinements may have read the
    // identity.
    stream.SetPosition(start);
    return kind;
}

namespace {

// For kinds that the label alone determines: the walk in ResolveKind ends in its first round.
const TGIFExtensionClass* refineAsItself(const TGIFExtensionClass& self, TStream&) { return &self; }

// The rule shared by the application kinds: a 10-byte block is an unknown
// application; an 11-byte identity picks its registered kind.
const TGIFExtensionClass* refineApplication(const TGIFExtensionClass& self, TStream& stream) {
    const int64_t start = stream.Position();
    int size = ReadByte(stream);
    // No size byte means no kind, which the extension list turns into an error.
    if (size < 0) return nullptr;
    uint8_t block[11];
    if (size == 10) {
        if (stream.Read(block, 10) == 10) return &TGIFUnknownAppExtension::StaticKind();
        return nullptr;
    }
    // A block that is cut short does not count as an identity and falls through to the base case
    // below.
    if (size == 11 && stream.Read(block, 11) == 11) {
        const TGIFExtensionClass* found = AppExtensionRegistry().Find(block);
        return found != nullptr ? found : &TGIFUnknownAppExtension::StaticKind();
    }
    stream.SetPosition(start);
    return &self;
}

template <class T>
std::unique_ptr<TGIFExtension> make(TGIFSubImage* frame) {
    // The new extension keeps the frame as a back pointer, while its ownership passes to the
    // caller.
    return std::make_unique<T>(frame);
}

// A block size of 12 or more resolves to the application base kind, which
// has no payload of its own: it is kept as an unknown application extension
// (the surplus of its block is skipped). Below 10 the load fails.
std::unique_ptr<TGIFExtension> makeApplication(TGIFSubImage* frame) {
    return std::make_unique<TGIFUnknownAppExtension>(frame);
}

}  // namespace

// A local static gives each kind a single object, so that kinds can be compared by address, as
// ResolveKind does. It is built at first use, so the registries do not depend on the order of
// static initialisation.
const TGIFExtensionClass& TGIFGraphicControlExtension::StaticKind() {
    static const TGIFExtensionClass kind{"TGIFGraphicControlExtension", 0xF9, refineAsItself,
                                         make<TGIFGraphicControlExtension>};
    return kind;
}
const TGIFExtensionClass& TGIFTextExtension::StaticKind() {
    static const TGIFExtensionClass kind{"TGIFTextExtension", 0x01, refineAsItself, make<TGIFTextExtension>};
    return kind;
}
const TGIFExtensionClass& TGIFCommentExtension::StaticKind() {
    static const TGIFExtensionClass kind{"TGIFCommentExtension", 0xFE, refineAsItself, make<TGIFCommentExtension>};
    return kind;
}
// The kind registered for the label 0xFF. The two application kinds below carry the same label but
// are reached through the identity.
const TGIFExtensionClass& TGIFApplicationExtension::StaticKind() {
    static const TGIFExtensionClass kind{"TGIFApplicationExtension", 0xFF, refineApplication, makeApplication};
    return kind;
}
const TGIFExtensionClass& TGIFAppExtNSLoop::StaticKind() {
    static const TGIFExtensionClass kind{"TGIFAppExtNSLoop", 0xFF, refineApplication, make<TGIFAppExtNSLoop>};
    return kind;
}
const TGIFExtensionClass& TGIFUnknownAppExtension::StaticKind() {
    static const TGIFExtensionClass kind{"TGIFUnknownAppExtension", 0xFF, refineApplication,
                                         make<TGIFUnknownAppExtension>};
    return kind;
}

// Searched from the back, so a kind added later takes precedence over an earlier one with the same
// label.
const TGIFExtensionClass* TExtensionList::Find(uint8_t label) const {
    for (auto it = kinds.rbegin(); it != kinds.rend(); ++it)
        if ((*it)->label == label) return *it;
    return nullptr;
}

// `identity` must point to 11 readable bytes, which are compared exactly, letter case included. As
// with labels, the latest entry wins.
const TGIFExtensionClass* TAppExtensionList::Find(const uint8_t* identity) const {
    for (auto it = kinds.rbegin(); it != kinds.rend(); ++it)
        if (std::memcmp(it->first.data(), identity, 11) == 0) return it->second;
    return nullptr;
}

namespace {
// The array type admits only literals of 11 characters plus their closing zero, so an identity of
// the wrong length does not compile. The zero is not copied.
std::array<uint8_t, 11> identityOf(const char (&text)[12]) {
    std::array<uint8_t, 11> id{};
    std::memcpy(id.data(), text, 11);
    return id;
}
}  // namespace

// Returned by reference, so further kinds can be added. The list has no lock of its own.
TExtensionList& ExtensionRegistry() {
    static TExtensionList list{{&TGIFTextExtension::StaticKind(), &TGIFGraphicControlExtension::StaticKind(),
                                &TGIFCommentExtension::StaticKind(), &TGIFApplicationExtension::StaticKind()}};
    return list;
}

// Both identities lead to the same loop kind. An extension read from a file keeps the identity it
// had there, so it is saved under the same name.
TAppExtensionList& AppExtensionRegistry() {
    static TAppExtensionList list{{{identityOf("NETSCAPE2.0"), &TGIFAppExtNSLoop::StaticKind()},
                                   {identityOf("ANIMEXTS1.0"), &TGIFAppExtNSLoop::StaticKind()}}};
    return list;
}

// The first graphic control of a frame is the one linked. Later ones stay in the extension list,
// without replacing it.
TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
    if (frame != nullptr && frame->GraphicControl == nullptr) frame->GraphicControl = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    // Only the linked control may reset the frame; the removal of a second one leaves the link
    // alone.
    if (frame_ != nullptr && frame_->GraphicControl == this) {
        frame_->GraphicControl = nullptr;
        if (Transparent()) frame_->HasTransparency = false;
    }
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
    readHead(stream);
    // Accepted: exactly 6 bytes, whatever the Block Size byte says.
    uint8_t bytes[6];
    // A control cut off by the end of the stream is kept with the values it was constructed with,
    // and the load goes on.
    if (stream.Read(bytes, 6) != 6) {
        Warning(1, kMsgGifPrematureEnd);
        return;
    }
    std::memcpy(Bytes.data(), bytes, 6);
    // This only turns the flag on; an opaque control does not reset what another one has set.
    if (Transparent() && frame_ != nullptr) frame_->HasTransparency = true;
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) const {
    writeHead(stream);
    // Bytes holds all that follows the label, the block size and the terminator included, so
    // nothing needs to be added.
    stream.WriteBuffer(Bytes.data(), Bytes.size());
}

void TGIFTextExtension::LoadFromStream(TStream& stream) {
    readHead(stream);
    // The fixed part is kept raw with its size byte in front, which is not checked. The text
    // follows as sub-blocks.
    ReadExact(stream, Bytes.data(), Bytes.size());
    gif::ReadSubBlockLines(stream, Lines);
}

void TGIFTextExtension::SaveToStream(TStream& stream) const {
    writeHead(stream);
    stream.WriteBuffer(Bytes.data(), Bytes.size());
    gif::WriteSubBlockLines(stream, Lines);
}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
    readHead(stream);
    // A comment has no fixed part: its sub-blocks begin right behind the label.
    gif::ReadSubBlockLines(stream, Lines);
}

void TGIFCommentExtension::SaveToStream(TStream& stream) const {
    writeHead(stream);
    gif::WriteSubBlockLines(stream, Lines);
}

// Where a size or ID byte is expected and the stream has ended, it reads as 0.
static int readByteOrZero(TStream& stream) { return std::max(0, ReadByte(stream)); }

// Reads what all application kinds share, then lets LoadPayload read the sub-blocks in the way of
// the concrete kind. Both steps rely on the stream standing exactly behind the identity block.
void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
    readHead(stream);
    int blockSize = readByteOrZero(stream);
    // A stream that has ended reads as size 0 and fails here as well.
    if (blockSize < 10) throw GIFException(kMsgGifBadAppBlockSize);
    // Eleven bytes are read even for a block of 10. The last one is then the size byte of the
    // first payload block, which LoadPayload reads again after the step back.
    ReadExact(stream, Identity.data(), Identity.size());
    // A 10-byte block: one byte back, so reading goes on right behind it;
    // a longer one: its surplus is skipped.
    Skip(stream, blockSize - 11);
    LoadPayload(stream);
}

void TGIFApplicationExtension::SaveToStream(TStream& stream) const {
    writeHead(stream);
    // The size is 11 whatever the file had, since Identity is written whole and a longer block's
    // surplus was not kept.
    WriteByte(stream, 11);
    stream.WriteBuffer(Identity.data(), Identity.size());
    SavePayload(stream);
}

// The identity for an extension made in code; loading replaces it with the one in the file.
TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
    std::memcpy(Identity.data(), "NETSCAPE2.0", 11);
}

// Reads sub-blocks up to the terminator or the end of the stream. Each size counts the ID byte
// too: 03 01 05 00 sets Repeats to 5, and the 00 after it ends the loop. If an ID occurs twice,
// the later value stays.
void TGIFAppExtNSLoop::LoadPayload(TStream& stream) {
    for (;;) {
        int size = readByteOrZero(stream);
        if (size == 0) break;
        int id = readByteOrZero(stream);
        uint8_t field[4];
        // Only the low three bits choose the field, so an ID of 9 reads like 1.
        switch (id & 7) {
            case 1:
                // A repeat block needs its ID and two bytes. A smaller size would also turn the
                // Skip below into a step backwards.
                if (size < 3) throw GIFException(kMsgGifInvalidData);
                ReadExact(stream, field, 2);
                Repeats = TByteReader(field, kMsgGifPrematureEnd, gif::RaiseGifError).Le16At(0);
                Skip(stream, size - 3);
                break;
            case 2:
                if (size < 5) throw GIFException(kMsgGifInvalidData);
                ReadExact(stream, field, 4);
                BufferHint = TByteReader(field, kMsgGifPrematureEnd, gif::RaiseGifError).Le32At(0);
                Skip(stream, size - 5);
                break;
            default:
                // The ID byte is already read, so one byte less than the size is left to pass
                // over.
                Skip(stream, size - 1);
                break;
        }
    }
}

// The repeat block is written even for 0 repeats, the buffer block only when there is a hint.
// Repeats of 5 alone gives 03 01 05 00 00.
void TGIFAppExtNSLoop::SavePayload(TStream& stream) const {
    std::vector<uint8_t> payload;
    TByteWriter out(payload);
    out.u8(3);
    out.u8(1);
    out.le16(Repeats);
    if (BufferHint != 0) {
        out.u8(5);
        out.u8(2);
        out.le32(BufferHint);
    }
    out.u8(0);
    stream.WriteBuffer(payload.data(), payload.size());
}

// The sub-blocks are kept as they are, with their boundaries, so that SavePayload can write them
// back unchanged. The end of the stream counts as the terminator.
void TGIFUnknownAppExtension::LoadPayload(TStream& stream) {
    Blocks.clear();
    for (;;) {
        int size = ReadByte(stream);
        if (size <= 0) break;
        TGIFBlock block;
        block.Data.resize(static_cast<size_t>(size));
        ReadExact(stream, block.Data.data(), block.Data.size());
        Blocks.push_back(std::move(block));
    }
}

void TGIFUnknownAppExtension::SavePayload(TStream& stream) const {
    for (const TGIFBlock& block : Blocks) {
        // A block must hold 1 to 255 bytes, as the loaded ones do: the size goes into one byte,
        // and 0 would end the chain.
        WriteByte(stream, static_cast<uint8_t>(block.Data.size()));
        stream.WriteBuffer(block.Data.data(), block.Data.size());
    }
    WriteByte(stream, 0);
}

// ---- Trailer and frame list -----------------------------------------------------------------------

void TGIFTrailer::LoadFromStream(TStream& stream) {
    int b = ReadByte(stream);
    // A wrong byte only warns, and a missing trailer passes without a word, so a file that ends
    // behind its last frame still loads.
    if (b >= 0 && b != ';') Warning(1, kMsgGifBadTrailer);
}

void TGIFTrailer::SaveToStream(TStream& stream) const { WriteByte(stream, ';'); }

void TGIFImageList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

void TGIFImageList::Warning(int severity, const std::string& message) {
    if (image_ != nullptr) image_->ReportWarning(this, severity, message);
}

void TGIFImageList::SaveToStream(TStream& stream) const {
    for (const auto& frame : items_) frame->SaveToStream(stream);
}

// Makes one frame out of each run of extensions and the image behind it. Extensions right before
// the trailer become a frame without pixels. The ';' is left for TGIFTrailer.
void TGIFImageList::LoadFromStream(TStream& stream, TGIFImage* parent) {
    // Accepted: zero bytes between blocks are skipped.
    auto nextBlockByte = [&stream] {
        int b;
        do b = ReadByte(stream);
        while (b == 0);
        return b;
    };
    int b = nextBlockByte();
    if (b < 0) return;
    while (b != ';') {
        // The frame reads its first byte itself, so the byte looked at here goes back.
        StepBack(stream);
        if (b != '!' && b != ',') {
            // The trailer check then meets this byte.
            Warning(1, kMsgGifUnknownBlock);
            return;
        }
        auto frame = std::make_unique<TGIFSubImage>(parent);
        frame->LoadFromStream(stream);
        // A frame joins the list only when it is complete. If one throws, the frames before it
        // stay in the image.
        Add(std::move(frame));
        if (parent != nullptr) {
            // Progress follows the position in the stream: 300 of 1200 bytes is 25 percent. A
            // stream without a size reports 100.
            int64_t size = stream.Size();
            parent->NotifyProgress(this, TProgressStage::psRunning,
                                   size > 0 ? static_cast<int>(stream.Position() * 100 / size) : 100, kMsgGifLoading);
        }
        b = nextBlockByte();
        if (b < 0) return;
    }
    StepBack(stream);
}

// ---- The image --------------------------------------------------------------------------------------

LUMIVANCE_DEFINE_GRAPHIC_CLASS(TGIFImage, TGraphic)

TGIFImage::TGIFImage() : header_(this), images_(this) { Clear(); }

TGIFImage::~TGIFImage() {
    HaltAllPainters();
    {
        // Only painters without a thread can still be listed here: their run
        // is further up this thread's stack (one of their callbacks frees the
        // image). They must not reach back to it.
        std::lock_guard guard(PainterLock);
        for (TGIFPainter* painter : painters_) painter->image_ = nullptr;
        painters_.clear();
        CurrentPainter = nullptr;
    }
    images_.Clear();
}

void TGIFImage::Clear() {
    // Painters read the frames and paint into the screen bitmap.
    HaltAllPainters();
    // The frames and the header's colours go below, so what was derived from them goes first, once
    // no painter uses it.
    DropScreenPalette();
    images_.Clear();
    header_.Clear();
    // LoadFromStream begins with Clear, so each file starts with a full budget and an earlier one
    // does not count against it.
    budget_ = TPixelBudget(1);  // frames are held as one colour index a pixel
}

void TGIFImage::SetWidth(int value) {
    // An unchanged value returns before the halt, so that setting the same size does not stop a
    // running animation.
    if (value == Width()) return;
    HaltAllPainters();  // also drops the screen bitmap they paint into
    // This is the logical screen's size only; the frames keep their own size and position.
    header_.SetWidth(value);
    Changed();
}

void TGIFImage::SetHeight(int value) {
    if (value == Height()) return;
    HaltAllPainters();  // also drops the screen bitmap they paint into
    header_.SetHeight(value);
    Changed();
}

// The handler gets every warning as it is, while the note kept with the picture is a French text
// and is stored once. With quietThread_ set, neither happens.
void TGIFImage::ReportWarning(TObject* sender, int severity, const std::string& message) {
    if (quietThread_) return;
    if (OnGifWarning) OnGifWarning(sender, severity, message);
    // Kept with the picture, once each, so that whoever converts it can say
    // that the pixels are not all the file's (a cut file shows black below
    // where its data stop).
    const std::string note = message == kMsgGifPrematureEnd
                           ? std::string(kNoteGifTruncated)
                       : message == kMsgGifBitBufferUnderrun
                           ? "données d'image GIF endommagées : l'image est peut-être incomplète"
                           : "avertissement du lecteur GIF : " + message;
    AddLoadNote(note);
}

void TGIFImage::AddLoadNote(const std::string& note) {
    if (quietThread_) return;
    // The metadata is copied, extended and set again as a whole. The search before it means that
    // the same warning from 500 frames leaves a single note.
    TPictureMetadata metadata = Metadata();
    if (std::find(metadata.warnings.begin(), metadata.warnings.end(), note) != metadata.warnings.end()) return;
    metadata.warnings.push_back(note);
    SetMetadata(std::move(metadata));
}

void TGIFImage::NotifyProgress(TObject* sender, TProgressStage stage, int percent, const std::string& message) {
    if (quietThread_) return;
    // Clamped before the cast, since 300 would otherwise wrap to 44 in eight bits.
    Progress(sender, stage, static_cast<uint8_t>(std::clamp(percent, 0, 100)), false, TRect{}, message);
}

// Replaces the contents with the file's: header, frames, trailer. The old picture is cleared
// before the signature is read, so a failed load does not bring it back, and parts of the new file
// may remain.
void TGIFImage::LoadFromStream(TStream& stream) {
    NotifyProgress(this, TProgressStage::psStarting, 0, kMsgGifLoading);
    Clear();
    // The buffered reader may take more from the stream than the GIF needs, so the position has to
    // be set explicitly: back to this start after an error, just behind the trailer after success.
    const int64_t start = stream.Position();
    try {
        // The reader steps back one byte at a time and takes the image data
        // in sub-blocks of at most 255 bytes; it reads through a block buffer
        // so that a file stream is read in large pieces, and only as far as
        // the trailer (whatever follows is never read).
        TBufferedReadStream in(stream);
        try {
            header_.LoadFromStream(in);
            images_.LoadFromStream(in, this);
            TGIFTrailer trailer(this);
            trailer.LoadFromStream(in);
        } catch (...) {
            stream.SetPosition(start);
            throw;
        }
        // Nothing after the trailer is read.
        stream.SetPosition(in.Position());
    } catch (...) {
        // Listeners that were told of the start also get an end when reading fails, with 0 percent
        // in place of 100.
        NotifyProgress(this, TProgressStage::psEnding, 0, kMsgGifLoading);
        throw;
    }
    NotifyProgress(this, TProgressStage::psEnding, 100, kMsgGifLoading);
}

void TGIFImage::SaveToStream(TStream&) const { throw GIFException(kMsgGifWritingUnsupported); }

void TGIFImage::LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data) {
    // The name must match the one in RegisterGIFKind, since the format's number comes from it.
    // Other formats are left to the base class.
    if (format != RegisterClipboardFormat("GIF Image")) return TGraphic::LoadFromClipboardFormat(format, data);
    TMemoryStream stream(std::vector<uint8_t>(data.begin(), data.end()));
    LoadFromStream(stream);
}

void TGIFImage::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TGIFImage*>(source)) {
        // Assigning an image to itself must do nothing: copyFrom starts with Clear, which would
        // empty the source as well.
        if (other != this) copyFrom(*other);
        return;
    }
    TGraphic::Assign(source);
}

// Lends the source's progress and warning handlers to this image for the time of the copy, and
// removes them on both ways out. The painting handlers stay. After an error the image may hold the
// settings and the frames copied so far.
void TGIFImage::copyFrom(const TGIFImage& source) {
    Clear();
    OnProgress = source.OnProgress;
    OnGifWarning = source.OnGifWarning;
    NotifyProgress(this, TProgressStage::psStarting, 0, kMsgGifCopying);
    try {
        header_.Assign(&source.header_);
        PainterPriority = source.PainterPriority;
        BackdropColor = source.BackdropColor;
        DrawFlags = source.DrawFlags;
        ReductionMethod = source.ReductionMethod;
        ConversionDither = source.ConversionDither;
        OnPaintBegin = source.OnPaintBegin;
        OnFrameShow = source.OnFrameShow;
        OnFrameShown = source.OnFrameShown;
        OnPassBegin = source.OnPassBegin;
        OnPaintFinish = source.OnPaintFinish;
        const int count = source.images_.Count();
        // The source's painters may be rendering its frames meanwhile.
        std::lock_guard sourceFrames(source.renderLock_);
        for (int i = 0; i < count; ++i) {
            auto frame = std::make_unique<TGIFSubImage>(this);
            frame->Assign(&source.images_[i]);
            images_.Add(std::move(frame));
            // The handler runs while the source's renderLock_ is held, so it must not wait for
            // anything that needs this lock. With 4 frames it reports 25, 50, 75 and 100.
            NotifyProgress(this, TProgressStage::psRunning, (i + 1) * 100 / count, kMsgGifCopying);
        }
    } catch (...) {
        NotifyProgress(this, TProgressStage::psEnding, 0, kMsgGifCopying);
        OnProgress = nullptr;
        OnGifWarning = nullptr;
        throw;
    }
    NotifyProgress(this, TProgressStage::psEnding, 100, kMsgGifCopying);
    OnProgress = nullptr;
    OnGifWarning = nullptr;
    // Reported after the temporary handlers are gone, and only for a complete copy.
    Changed();
}

void TGIFImage::AssignTo(TPersistent* dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        // BuildScreenBitmap is not const, hence the cast: converting an image may change its
        // internal state. A null result empties the target bitmap.
        TBitmap* screen = const_cast<TGIFImage*>(this)->BuildScreenBitmap();
        if (screen == nullptr)
            bitmap->Assign(nullptr);
        else
            bitmap->Assign(screen);
        return;
    }
    TGraphic::AssignTo(dest);
}

// ---- Registration ------------------------------------------------------------------------------------

void RegisterGIFKind() {
    // Ties the file extension and the clipboard format to the same class, so that TPicture can
    // create a TGIFImage for either.
    TPicture::RegisterFileFormat("gif", "GIF Image", TGIFImage::StaticClass());
    TPicture::RegisterClipboardFormat(RegisterClipboardFormat("GIF Image"), TGIFImage::StaticClass());
}

void UnregisterGIFKind() { TPicture::UnregisterGraphicClass(TGIFImage::StaticClass()); }

}  // namespace lumivance
