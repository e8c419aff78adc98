// SPDX-License-Identifier: GPL-3.0-or-later
// Graphic kinds the registry lists but no reader backs: each refuses to load
// with one message naming its format.
#pragma once

#include <string>

#include "imaging/Bitmap.h"
#include "runtime/Exception.h"

namespace lumivance {

inline constexpr const char* kMsgFormatNotReadable = "Les images au format %s ne peuvent pas être ouvertes";

[[noreturn]] inline void RefuseUnreadableFormat(const std::string& formatName) {
    throw EInvalidGraphic(FormatMessage(kMsgFormatNotReadable, {formatName}));
}

}  // namespace lumivance

// Declares a bitmap kind whose files cannot be read (yet); define it with
// LUMIVANCE_DEFINE_UNREADABLE_KIND in a .cpp.
#define LUMIVANCE_UNREADABLE_KIND(Self)                          \
    class Self : public ::lumivance::TBitmap {                   \
        LUMIVANCE_GRAPHIC_CLASS(Self)                            \
    public:                                                      \
        void LoadFromStream(::lumivance::TStream& stream) override; \
    };

#define LUMIVANCE_DEFINE_UNREADABLE_KIND(Self, FormatName)                                       \
    LUMIVANCE_DEFINE_GRAPHIC_CLASS(Self, ::lumivance::TBitmap)                                    \
    void Self::LoadFromStream(::lumivance::TStream&) { ::lumivance::RefuseUnreadableFormat(FormatName); }
