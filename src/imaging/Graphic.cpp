// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Graphic.h"

#include <map>
#include <mutex>

#include "imaging/Bitmap.h"
#include "runtime/Exception.h"
#include "runtime/SafeFile.h"
#include "runtime/Stream.h"

namespace lumivance {

// Provides the base behaviour graphics inherit or override, plus a process-wide table of clipboard
// format names. Assignment is a double dispatch: the destination asks the source to convert
// itself, and a source that does not override that step ends in EConvertError. File loading and
// saving only open or wrap a stream and leave the format to the virtual stream methods. State
// changes reach the owner through callbacks, which may be unset.
void TPersistent::Assign(const TPersistent* source) {
    if (source != nullptr) {
        source->AssignTo(this);
        return;
    }
    AssignError(nullptr);
}

// The roles swap here: dest raises the error, so the message names this object as the source and
// dest as the target.
void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
    std::string sourceName = source != nullptr ? source->ClassName() : "nil";
    throw EConvertError(FormatMessage(kMsgCannotAssign, {sourceName, ClassName()}));
}

const TGraphicClass& TGraphic::StaticClass() {
    // The null parent ends the InheritsFrom walk, and the null factory means create must not be
    // called on this class object.
    static const TGraphicClass cls{"TGraphic", nullptr, nullptr};
    return cls;
}

std::unique_ptr<TBitmap> TGraphic::TakeOpaqueBitmap() { return nullptr; }

void TGraphic::SetTransparent(bool value) {
    if (value == transparent_) return;
    transparent_ = value;
    Changed(this);
}

void TGraphic::Changed(TObject* sender) {
    // The handler receives this graphic, whatever sender was passed in.
    if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                        const std::string& message) {
    if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, rect, message);
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    // A FIFO or device arrives copied into memory, so every reader may ask a
    // stream its size and step back in it.
    std::unique_ptr<TStream> stream = OpenInputFile(fileName);
    LoadFromStream(*stream);
}

void TGraphic::SaveToFile(const std::string& fileName) const {
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

void TGraphic::LoadFromClipboardFormat(TClipboardFormat, std::span<const uint8_t>) {
    throw EInvalidGraphic("Format de Presse-papiers non supporté");
}

void TGraphic::SaveToClipboardFormat(TClipboardFormat&, std::vector<uint8_t>&) const {
    throw EInvalidGraphic("Format de Presse-papiers non supporté");
}

namespace {

std::mutex clipboardNamesLock;
std::map<std::string, TClipboardFormat>& clipboardNames() {
    static std::map<std::string, TClipboardFormat> names;
    return names;
}

}  // namespace

TClipboardFormat RegisterClipboardFormat(const std::string& name) {
    // Held across both lookup and insertion, so threads registering the same name at once get the
    // same identifier.
    std::lock_guard guard(clipboardNamesLock);
    auto& names = clipboardNames();
    auto it = names.find(name);
    if (it != names.end()) return it->second;
    // Registered names get identifiers from 0xC000 up, as on the desktop this format list comes from.
    TClipboardFormat id = 0xC000 + static_cast<TClipboardFormat>(names.size());
    // The identifier uses the size before insertion: the first name gets 0xC000, the second
    // 0xC001. Entries are never erased, so identifiers don't repeat.
    names.emplace(name, id);
    return id;
}

}  // namespace lumivance
