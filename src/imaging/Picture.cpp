// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Picture.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include "imaging/Bitmap.h"
#include "imaging/Icon.h"
#include "runtime/Exception.h"
#include "runtime/Stream.h"

namespace lumivance {

namespace {

// The parameter is unsigned char because std::tolower is undefined for negative values, which the
// bytes of accented letters have where char is signed.
std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Fills empty lists, at first use and again after a reset. Both lists are searched from the back,
// so a row registered later for "bmp" takes precedence over the one added here.
void addBuiltInRows(TFileFormatsList& formats, TClipboardFormatsList& clipboard) {
    formats.Add("wmf", "Métafichiers", TMetafile::StaticClass());
    formats.Add("emf", "Métafichiers évolués", TMetafile::StaticClass());
    formats.Add("ico", "Icônes", TIcon::StaticClass());
    formats.Add("bmp", "Bitmaps", TBitmap::StaticClass());
    clipboard.Add(CF_METAFILEPICT, TMetafile::StaticClass());
    clipboard.Add(CF_ENHMETAFILE, TMetafile::StaticClass());
    clipboard.Add(CF_BITMAP, TBitmap::StaticClass());
}

struct Registries {
    TFileFormatsList formats;
    TClipboardFormatsList clipboard;
    Registries() { addBuiltInRows(formats, clipboard); }
};

// Built on the first call, so code that registers a format during static initialisation already
// finds the built-in rows in place.
Registries& registries() {
    static Registries r;
    return r;
}

}  // namespace

// Only the address of kind is kept, so the class object must outlive the list. A second row for
// the same extension is not refused; it hides the earlier one.
void TFileFormatsList::Add(const std::string& extension, const std::string& description, const TGraphicClass& kind) {
    entries_.push_back(TFileFormat{lowerCase(extension), description, &kind});
}

// Accepts the extension with or without its dot and in either case: ".BMP" becomes "bmp". The
// newest matching row wins, and null means that no row matches.
const TGraphicClass* TFileFormatsList::FindExt(const std::string& extension) const {
    std::string ext = lowerCase(extension);
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->extension == ext) return it->kind;
    return nullptr;
}

// Rows of classes derived from kind go as well, so removing a base class takes out its whole
// family.
void TFileFormatsList::Remove(const TGraphicClass& kind) {
    std::erase_if(entries_, [&](const TFileFormat& f) { return f.kind->InheritsFrom(kind); });
}

void TClipboardFormatsList::Add(TClipboardFormat format, const TGraphicClass& kind) {
    entries_.push_back(TClipboardFormatEntry{format, &kind});
}

const TGraphicClass* TClipboardFormatsList::Find(TClipboardFormat format) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->format == format) return it->kind;
    return nullptr;
}

void TClipboardFormatsList::Remove(const TGraphicClass& kind) {
    std::erase_if(entries_, [&](const TClipboardFormatEntry& e) { return e.kind->InheritsFrom(kind); });
}

TFileFormatsList& FileFormats() { return registries().formats; }

namespace {
TContentRecogniser& contentRecogniser() {
    static TContentRecogniser recogniser;
    return recogniser;
}
}  // namespace

void SetContentRecogniser(TContentRecogniser recogniser) { contentRecogniser() = std::move(recogniser); }

// The content decides before the extension does: a recognised kind is returned even when the file
// name says otherwise. The note is cleared first, so it is non-empty only if the recogniser chose
// the kind and had something to say. The result is null when neither way finds a kind.
const TGraphicClass* ChooseKind(std::span<const uint8_t> head, const std::string& fileName, std::string& note) {
    const std::string ext = ExtractFileExt(fileName);
    note.clear();
    if (contentRecogniser()) {
        TKindChoice choice = contentRecogniser()(head, ext);
        if (choice.kind != nullptr) {
            note = std::move(choice.note);
            return choice.kind;
        }
    }
    return FileFormats().FindExt(ext);
}
TClipboardFormatsList& ClipboardFormats() { return registries().clipboard; }

// The lists are emptied and refilled in place, so references obtained from FileFormats or
// ClipboardFormats stay valid. Rows registered since the start are lost.
void ResetPictureRegistries() {
    auto& r = registries();
    r.formats.Clear();
    r.clipboard.Clear();
    addBuiltInRows(r.formats, r.clipboard);
}

TPicture::TPicture() = default;

// The graphic is destroyed after this body, so its callbacks, which capture this holder, are cut
// first.
TPicture::~TPicture() {
    if (graphic_) {
        graphic_->OnChange = nullptr;
        graphic_->OnProgress = nullptr;
    }
}

void TPicture::changed(TObject*) {
    if (OnChange) OnChange(this);
}

// The callbacks capture this, so they must be cleared before the graphic leaves the holder, as
// install and the destructor do. A change is passed on with the holder as sender, progress with
// the graphic's own sender.
void TPicture::route(TGraphic& graphic) {
    graphic.OnChange = [this](TObject* sender) { changed(sender); };
    graphic.OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& r,
                                const std::string& msg) {
        if (OnProgress) OnProgress(sender, stage, percent, redraw, r, msg);
    };
}

// Every replacement of the graphic ends here. A null graphic empties the holder and is notified
// like any other change.
void TPicture::install(std::unique_ptr<TGraphic> graphic) {
    // The previous graphic is released after the new one is in place, so a
    // notification it raises while dying cannot reach this holder.
    std::unique_ptr<TGraphic> previous = std::move(graphic_);
    if (previous) {
        previous->OnChange = nullptr;
        previous->OnProgress = nullptr;
    }
    graphic_ = std::move(graphic);
    if (graphic_) route(*graphic_);
    previous.reset();
    // Comes last, so that OnChange handlers already find the new graphic in the holder.
    changed(this);
}

// The copy is made in the graphic's own class and completed before install. If Assign throws, the
// holder keeps what it had, and passing the graphic already held works because it is released only
// afterwards.
void TPicture::SetGraphic(const TGraphic* graphic) {
    if (graphic == nullptr) {
        install(nullptr);
        return;
    }
    std::unique_ptr<TGraphic> copy = graphic->ClassType().create();
    copy->Assign(graphic);
    copy->SetMetadata(graphic->Metadata());  // the copy is the same picture, told the same things
    install(std::move(copy));
}

// Takes ownership without copying, unlike SetGraphic.
void TPicture::TakeGraphic(std::unique_ptr<TGraphic> graphic) { install(std::move(graphic)); }

// The graphic stays in the holder but is silent; the next install connects its successor again.
void TPicture::DetachGraphicNotifications() {
    if (graphic_) {
        graphic_->OnChange = nullptr;
        graphic_->OnProgress = nullptr;
    }
}

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }
int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

// Any other kind of graphic, or none, is replaced by a new bitmap. The previous picture is then
// lost and OnChange runs, so this is not a mere getter.
TBitmap* TPicture::Bitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return bitmap;
    install(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(graphic_.get());
}

void TPicture::Assign(const TPersistent* source) {
    if (source == nullptr) {
        SetGraphic(nullptr);
    } else if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
        // Assigning a picture to itself ends here, without a copy or a notification.
        if (picture == this) return;
        SetGraphic(picture->Graphic());
    } else if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(source);
    }
}

// Copies only if the held graphic is of the destination's class or one derived from it. An icon is
// therefore not converted into a bitmap; that case, like an empty holder, ends in AssignError.
void TPicture::AssignTo(TPersistent* dest) const {
    if (auto* graphic = dynamic_cast<TGraphic*>(dest)) {
        if (graphic_ && graphic_->ClassType().InheritsFrom(graphic->ClassType())) {
            graphic->Assign(graphic_.get());
            return;
        }
    }
    dest->AssignError(this);
}

void TPicture::LoadFromFile(const std::string& fileName) { LoadFromFile(fileName, {}); }

// The file is read into a separate graphic that is installed only once complete. beforeLoad
// receives that graphic before any of its data is read.
void TPicture::LoadFromFile(const std::string& fileName, const std::function<void(TGraphic&)>& beforeLoad) {
    std::string ext = ExtractFileExt(fileName);
    // The first bytes of a regular file choose its kind; anything else (a
    // FIFO, a device) is read once, by its extension.
    std::string note;
    const TGraphicClass* kind = nullptr;
    if (IsRegularFile(fileName)) {
        std::vector<uint8_t> head = ReadFileHead(fileName, 64);
        kind = ChooseKind(head, fileName, note);
    } else {
        kind = FileFormats().FindExt(ext);
    }
    // Checked before the file size, so an empty file of an unknown kind is reported as an unknown
    // extension.
    if (kind == nullptr) throw EInvalidGraphic(FormatMessage(kMsgUnknownExtension, {ext}));
    // An empty file is not a damaged picture of its kind.
    struct stat st {};
    // If stat fails, this test is passed over and the graphic's own LoadFromFile meets the
    // problem.
    if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        throw EInvalidGraphic(FormatMessage(kMsgEmptyFile, {fileName}));
    std::unique_ptr<TGraphic> graphic = kind->create();
    // Only progress is connected during loading, so changes made by the reader do not reach
    // OnChange; install then connects both.
    graphic->OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& r,
                                 const std::string& msg) {
        if (OnProgress) OnProgress(sender, stage, percent, redraw, r, msg);
    };
    if (beforeLoad) beforeLoad(*graphic);
    graphic->LoadFromFile(fileName);  // on failure the holder keeps its graphic
    install(std::move(graphic));
    // Stored only after success, so a failed load leaves the note belonging to the picture still
    // held.
    contentNote_ = std::move(note);
}

// Without a graphic no file is written and no error is raised.
void TPicture::SaveToFile(const std::string& fileName) const {
    if (graphic_) graphic_->SaveToFile(fileName);
}

// The data is decoded before install, so an unsupported format or a failed read leaves the held
// graphic in place.
void TPicture::LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data) {
    const TGraphicClass* kind = ClipboardFormats().Find(format);
    if (kind == nullptr) throw EInvalidGraphic(kMsgUnsupportedClipboardFormat);
    std::unique_ptr<TGraphic> graphic = kind->create();
    graphic->LoadFromClipboardFormat(format, data);
    install(std::move(graphic));
}

// With an empty holder, format and data are left as the caller passed them.
void TPicture::SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data) const {
    if (graphic_) graphic_->SaveToClipboardFormat(format, data);
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const TGraphicClass& kind) {
    FileFormats().Add(extension, description, kind);
}

void TPicture::RegisterClipboardFormat(TClipboardFormat format, const TGraphicClass& kind) {
    ClipboardFormats().Add(format, kind);
}

void TPicture::UnregisterGraphicClass(const TGraphicClass& kind) {
    FileFormats().Remove(kind);
    ClipboardFormats().Remove(kind);
}

}  // namespace lumivance
