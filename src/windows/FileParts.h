// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the last chosen file name that the side windows show or
// propose: the folder, the name and the extension.
#pragma once

#include <string>

namespace lumivance {

struct TFileParts {
    // The text before the name, without its trailing separator unless it is
    // the root ("/" keeps its separator).
    std::string folder;
    // The text after the last separator.
    std::string name;
    // From the last "." of the name to its end, dot included; empty when the
    // name has none.
    std::string extension;
};

TFileParts SplitFileName(const std::string& fileName);

// The name part with its extension replaced (the proposal of a save dialog).
std::string ProposedFileName(const std::string& fileName, const std::string& extension);

}  // namespace lumivance
