// SPDX-License-Identifier: GPL-3.0-or-later
// Text taken from metadata fields, made safe to show and to write into a
// JSON report or a window.
#pragma once

#include <string>

namespace lumivance {

// raw as valid UTF-8 without control characters: kept as it is when it is
// UTF-8, else read as Latin-1 (what older cameras write); controls dropped.
std::string CleanFieldText(const std::string& raw);

}  // namespace lumivance
