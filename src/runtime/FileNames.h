// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of a file name, one set of rules for every window and for the
// command-line twin: the folder never keeps a trailing separator (except
// the root "/"), the name is what follows the last separator, and the
// extension starts at the name's last dot.
#pragma once

#include <string>

namespace lumivance {

struct TFileParts {
    // The text before the name without its trailing separators; "/" for a
    // name in the root; empty when there is no separator.
    std::string folder;
    // The text after the last separator.
    std::string name;
    // From the last "." of the name to its end, dot included; empty when the
    // name has none.
    std::string extension;
};

TFileParts SplitFileName(const std::string& fileName);

// The folder part (see TFileParts::folder).
std::string ExtractFileDir(const std::string& fileName);
// The name part.
std::string ExtractFileName(const std::string& fileName);
// The extension of the name part without its dot; empty when there is none.
std::string ExtractFileExt(const std::string& fileName);
// fileName with the extension of its name part replaced by extension (dot
// included), or extension appended when the name has none.
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);
// The name part with its extension replaced (the proposal of a save dialog).
std::string ProposedFileName(const std::string& fileName, const std::string& extension);
// folder and name joined by one separator ("" folder: name alone).
std::string JoinFileName(const std::string& folder, const std::string& name);

// A word for a POSIX shell: kept bare when it holds only characters no
// shell treats specially, else single-quoted (a quote inside becomes '\'').
std::string ShellQuote(const std::string& word);

}  // namespace lumivance
