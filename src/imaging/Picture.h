// SPDX-License-Identifier: GPL-3.0-or-later
// TPicture, the picture holder, and the format and clipboard registries.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/Graphic.h"
#include "runtime/FileNames.h"

namespace lumivance {

class TBitmap;

inline constexpr const char* kMsgUnknownExtension = "Extension de fichier image inconnue (.%s)";
inline constexpr const char* kMsgEmptyFile = "Le fichier %s est vide : il ne contient aucune image";
inline constexpr const char* kMsgUnsupportedClipboardFormat = "Format de Presse-papiers non supporté";

// One row of the format registry.
struct TFileFormat {
    std::string extension;  // lower case, no dot
    std::string description;
    const TGraphicClass* kind;
};

// Extension → graphic kind, searched from the latest registration backwards.
class TFileFormatsList {
public:
    void Add(const std::string& extension, const std::string& description, const TGraphicClass& kind);
    // Lower-cases ext (without its dot) and returns the latest match, or null.
    const TGraphicClass* FindExt(const std::string& extension) const;
    // Removes every row whose kind is kind or derives from it.
    void Remove(const TGraphicClass& kind);
    const std::vector<TFileFormat>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

private:
    std::vector<TFileFormat> entries_;
};

struct TClipboardFormatEntry {
    TClipboardFormat format;
    const TGraphicClass* kind;
};

class TClipboardFormatsList {
public:
    void Add(TClipboardFormat format, const TGraphicClass& kind);
    const TGraphicClass* Find(TClipboardFormat format) const;
    void Remove(const TGraphicClass& kind);
    const std::vector<TClipboardFormatEntry>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

private:
    std::vector<TClipboardFormatEntry> entries_;
};

// The kind a file's content asks for instead of the one its extension
// names (null: the extension's), and the note that says so.
struct TKindChoice {
    const TGraphicClass* kind = nullptr;
    std::string note;
};
// Looks at a file's first bytes and its extension (with its dot, or empty).
using TContentRecogniser = std::function<TKindChoice(std::span<const uint8_t> head, const std::string& extension)>;
// Installed by the codecs layer (the format table); unset, extensions alone decide.
void SetContentRecogniser(TContentRecogniser recogniser);
// The kind of the registry for a file whose first bytes are head: the
// content's when it plainly says another format than the extension, else
// the extension's (null when unknown). note tells a misnamed file.
const TGraphicClass* ChooseKind(std::span<const uint8_t> head, const std::string& fileName, std::string& note);

// The program-wide registries. They start with the four built-in rows (wmf,
// emf, ico, bmp) and the three built-in clipboard pairs; RegisterPictureKinds()
// appends the rest.
TFileFormatsList& FileFormats();
TClipboardFormatsList& ClipboardFormats();
// Back to the four built-in rows (tests).
void ResetPictureRegistries();

class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    const char* ClassName() const override { return "TPicture"; }

    TGraphic* Graphic() const { return graphic_.get(); }
    // Installs a copy of graphic (a new graphic of its kind assigned from it),
    // or empties the holder when null. One change notification.
    void SetGraphic(const TGraphic* graphic);
    // Takes an already built graphic as it is. One change notification.
    void TakeGraphic(std::unique_ptr<TGraphic> graphic);
    // Detaches the held graphic's notifications from this holder.
    void DetachGraphicNotifications();

    int Width() const;
    int Height() const;

    // The held bitmap; when the holder holds something else, that is released
    // and a new empty TBitmap installed (one change notification).
    TBitmap* Bitmap();

    void Assign(const TPersistent* source) override;

    // Loads through the format registry, the kind chosen by the file's
    // content with the extension breaking ties (ChooseKind). On failure the
    // holder keeps what it held and the error passes on.
    void LoadFromFile(const std::string& fileName);
    // The same, with beforeLoad given the new graphic before it reads the
    // file (a conversion tells a decoder the size it will be reduced to).
    void LoadFromFile(const std::string& fileName, const std::function<void(TGraphic&)>& beforeLoad);
    // Set by LoadFromFile when the content was another format than the
    // name says ("le nom dit .jpg, le contenu est WebP"); empty otherwise.
    const std::string& ContentNote() const { return contentNote_; }
    void SaveToFile(const std::string& fileName) const;
    void LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data);
    void SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data) const;

    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   const TGraphicClass& kind);
    static void RegisterClipboardFormat(TClipboardFormat format, const TGraphicClass& kind);
    static void UnregisterGraphicClass(const TGraphicClass& kind);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    void install(std::unique_ptr<TGraphic> graphic);
    void route(TGraphic& graphic);
    void changed(TObject* sender);

    std::unique_ptr<TGraphic> graphic_;
    std::string contentNote_;
};

}  // namespace lumivance
