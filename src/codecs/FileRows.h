// SPDX-License-Identifier: GPL-3.0-or-later
// A picture file opened by the row reader of the kind the whole read would
// take it as (TIFF, PNG, 24-bit BMP), for the conversions that stream.
#pragma once

#include <memory>
#include <string>

#include "imaging/Metadata.h"
#include "imaging/RowStream.h"

namespace lumivance {

struct TFileRows {
    std::unique_ptr<TRowSource> rows;
    TPictureMetadata metadata;  // the blocks the whole read finds
    std::string note;           // what the content says of a misnamed file
};

// The kind is chosen as the whole read chooses it (its content, its name
// breaking ties). Rows is null when that kind has no row reader, when the
// file is one its reader leaves to the whole read, or when opening fails:
// the whole read then says what is wrong.
TFileRows OpenFileRows(const std::string& path);

}  // namespace lumivance
