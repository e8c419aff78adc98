// SPDX-License-Identifier: GPL-3.0-or-later
// The abstract picture: TPersistent (assign / assign-to) and TGraphic, with
// the class objects through which the format registry creates graphics.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/Metadata.h"
#include "imaging/Types.h"

namespace lumivance {

class TBitmap;
class TCanvas;
class TGraphic;
class TStream;

inline constexpr const char* kMsgCannotAssign = "Impossible d'affecter %s à %s";

// Something that can be copied from or into another object.
class TPersistent : public TObject {
public:
    virtual const char* ClassName() const = 0;
    // Copies from source; by default asks source to convert itself (AssignTo),
    // which fails with "Impossible d'affecter %s à %s".
    virtual void Assign(const TPersistent* source);

protected:
    friend class TPicture;
    // Converts this object into dest; by default the assignment error.
    virtual void AssignTo(TPersistent* dest) const;
    [[noreturn]] void AssignError(const TPersistent* source) const;
};

// A graphic kind: its class name, its parent kind and a factory. The format
// registry keeps pointers to these objects; each kind has exactly one.
struct TGraphicClass {
    const char* name;
    const TGraphicClass* parent;
    std::unique_ptr<TGraphic> (*create)();

    bool InheritsFrom(const TGraphicClass& other) const {
        for (const TGraphicClass* c = this; c != nullptr; c = c->parent)
            if (c == &other) return true;
        return false;
    }
};

// Declares the class object of a graphic kind inside its class body.
#define LUMIVANCE_GRAPHIC_CLASS(Self)                                              \
public:                                                                            \
    static const ::lumivance::TGraphicClass& StaticClass();                       \
    const ::lumivance::TGraphicClass& ClassType() const override { return StaticClass(); }

// Defines it in the kind's .cpp: LUMIVANCE_DEFINE_GRAPHIC_CLASS(TBitmap, TGraphic)
#define LUMIVANCE_DEFINE_GRAPHIC_CLASS(Self, Parent)                                        \
    const ::lumivance::TGraphicClass& Self::StaticClass() {                                 \
        static const ::lumivance::TGraphicClass cls{                                        \
            #Self, &Parent::StaticClass(),                                                   \
            []() -> std::unique_ptr<::lumivance::TGraphic> { return std::make_unique<Self>(); }}; \
        return cls;                                                                          \
    }

// Identifiers of clipboard formats, as the clipboard registry pairs them with
// graphic kinds. Named formats get identifiers from RegisterClipboardFormat.
using TClipboardFormat = uint32_t;
inline constexpr TClipboardFormat CF_BITMAP = 2;
inline constexpr TClipboardFormat CF_METAFILEPICT = 3;
inline constexpr TClipboardFormat CF_DIB = 8;
inline constexpr TClipboardFormat CF_ENHMETAFILE = 14;
TClipboardFormat RegisterClipboardFormat(const std::string& name);

class TGraphic : public TPersistent {
public:
    static const TGraphicClass& StaticClass();
    virtual const TGraphicClass& ClassType() const = 0;
    const char* ClassName() const override { return ClassType().name; }

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual bool Empty() const = 0;

    bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool value);

    // The colours to use on palette displays; empty when the graphic has none.
    virtual std::vector<TRGBQuad> Palette() const { return {}; }
    // True once since the palette last changed (cleared by the reader).
    bool PaletteModified() const { return paletteModified_; }
    void SetPaletteModified(bool value) { paletteModified_ = value; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    // The EXIF, XMP, IPTC and ICC blocks the reader found (empty for a
    // picture made in memory). Copied with the pixels by assignments that
    // keep what the picture shows.
    const TPictureMetadata& Metadata() const { return metadata_; }
    void SetMetadata(TPictureMetadata value) { metadata_ = std::move(value); }

    // Draws the picture scaled into rect of the canvas.
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
    // True while an animation that a draw started is still playing (false
    // for every graphic that does not animate).
    virtual bool IsAnimating() const { return false; }
    // True when Draw into {0, 0, Width(), Height()} of a 24-bit bitmap that
    // size writes every pixel with an opaque colour, so the bitmap needs no
    // background first (false whenever that is not certain).
    virtual bool DrawPaintsEveryPixel() const { return false; }

    // For a caller that would draw this graphic once onto a 24-bit bitmap of
    // its size and then drop it: the 24-bit bitmap the graphic already holds
    // with exactly those pixels (opaque, same size), handed over instead of
    // copied; the graphic is left without it. Null when it holds none.
    virtual std::unique_ptr<TBitmap> TakeOpaqueBitmap();

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) const = 0;
    // Opens the file for reading ("Impossible d'ouvrir le fichier %s") and loads it.
    virtual void LoadFromFile(const std::string& fileName);
    // Saves safely: the previous file stays as it was when the save fails.
    virtual void SaveToFile(const std::string& fileName) const;

    virtual void LoadFromClipboardFormat(TClipboardFormat format, std::span<const uint8_t> data);
    virtual void SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data) const;

protected:
    // Marks the graphic modified and raises OnChange.
    virtual void Changed(TObject* sender);
    void Changed() { Changed(this); }
    void Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                  const std::string& message);
    // Copies the transparent flag without a notification (for assignments).
    void SetTransparentSilently(bool value) { transparent_ = value; }

private:
    bool transparent_ = false;
    bool paletteModified_ = false;
    TPictureMetadata metadata_;
};

}  // namespace lumivance
