// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the GIF unit (its reading errors have fixed English texts;
// its other messages and its notes to the user are French) and the one
// exception class it raises.
#pragma once

#include "runtime/Exception.h"

namespace lumivance {

// ---- Messages ---------------------------------------------------------------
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
// GIF files are written by the GIF export, never from the model a GIF was read into.
inline constexpr const char* kMsgGifWritingUnsupported =
    "Une image GIF ouverte ne s'enregistre pas telle quelle : elle s'exporte en GIF par l'export GIF";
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

}  // namespace lumivance
