// SPDX-License-Identifier: GPL-3.0-or-later
// The format table: everything the program knows about a file format, in
// one row. Every list of formats reads it: the twin's --to, --help and
// output extensions, content recognition of inputs, the save dialogs'
// filters, the batch window's list, size prediction and the JSON report.
//
// Adding a format:
//   1. its codec in src/codecs/<format>/, with a writer
//      `void WriteXxx(const TBitmap&, TStream&, const TExportOptions&)`
//      (none for a format only read) and its graphic kind registered in
//      RegisterPictureKinds();
//   2. one entry in TExportKind (Export.h) and one row in FormatTable.cpp.
// The table test then checks it is offered everywhere it should be.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/Export.h"

namespace lumivance {

class TGraphicClass;
struct TAnimation;

// One setting of the output a format honours, as the twin's option that
// sets it names it.
struct TFormatOption {
    const char* option;   // "--quality", "--lossless", "--speed", "" (set by the window only)
    const char* field;    // what it sets: "quality", "lossless", "speed", "iconSize"
    int low, high;        // the values allowed (0, 1 for a flag)
    int defaultValue;
};

// Whether the first bytes of a file are this format's.
using TRecogniser = bool (*)(std::span<const uint8_t> head);
using TStillWriter = void (*)(const TBitmap& picture, TStream& out, const TExportOptions& options);
using TAnimationWriter = void (*)(const TAnimation& animation, TStream& out, const TExportOptions& options);

struct TFormatRow {
    TExportKind id;
    const char* name;                     // "PNG": the "Exporter sous…" filter's name
    std::vector<std::string> extensions;  // lower case, no dot; the first is proposed for outputs
    // The signature of the format, or null when it has none (the extension
    // alone names it). strong: distinctive enough to open a misnamed file.
    TRecogniser recognise;
    bool strong;
    // Reading: the extensions the registry opens this format by (the
    // graphic kind is the registry's row for them).
    std::vector<std::string> readExtensions;
    bool readsAnimation;                  // may hold several frames the twin can export
    // Writing (null: read only).
    TStillWriter write;
    TAnimationWriter writeAnimation;      // null: the format holds one picture
    std::vector<TFormatOption> options;
    const char* label;                    // "Images Portable Network Graphic": the export button's dialog
    const char* listLabel;                // "PNG": the batch window's list
    const char* dialogPattern;            // "*.png"
    bool exportButton;                    // the main window has a button (and a size prediction) for it
};

// Every row: the writable formats first, in the order every list shows them.
const std::vector<TFormatRow>& Formats();
// The writable rows, in order.
std::vector<const TFormatRow*> WritableFormats();
// The row of a writable format.
const TFormatRow& FormatOf(TExportKind kind);
// The writable row an output extension (case-insensitive, with or without
// its dot) names, or null.
const TFormatRow* FindExportFormat(const std::string& extension);
// The row whose reading extensions hold extension, or null.
const TFormatRow* FindReadFormat(const std::string& extension);
// The row the first bytes of a file belong to, or null (strong signatures
// first, then weak ones).
const TFormatRow* RecogniseContent(std::span<const uint8_t> head);
// How many first bytes RecogniseContent looks at, at most.
inline constexpr size_t kRecogniseBytes = 64;

// "bmp, jpg, pcx, png, tga, tif, ico, webp ou avif": the first extension of
// every writable format (every extension when all is set; ".bmp, .jpg…"
// when dotted).
std::string WritableExtensionList(bool all, bool dotted = false);

// The option row of kind for field, or null.
const TFormatOption* FindFormatOption(const TFormatRow& row, const std::string& field);

// Writes picture as kind into out (every encoder writes to a stream).
void WritePicture(TExportKind kind, const TBitmap& picture, TStream& out, const TExportOptions& options = {});
// The file kind would write, in memory (size prediction).
std::vector<uint8_t> EncodePicture(TExportKind kind, const TBitmap& picture, const TExportOptions& options = {});

// Installs the content recognition of the picture registry (called by
// RegisterPictureKinds).
void InstallContentRecognition();

}  // namespace lumivance
