// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/FileNames.h"

namespace lumivance {

// Takes file names apart and puts them together purely as text, without touching the file system.
// The extract and replace functions all go through this split, so they agree on where folder, name
// and extension begin. For example, "a//b.tar.gz" gives folder "a", name "b.tar.gz" and extension
// ".gz". The dot is sought in the name alone, so "v1.2/readme" has no extension, while ".profile"
// is all extension.
TFileParts SplitFileName(const std::string& fileName) {
    TFileParts parts;
    const size_t slash = fileName.find_last_of('/');
    if (slash == std::string::npos) {
        parts.name = fileName;
    } else {
        parts.name = fileName.substr(slash + 1);
        // Separators that end the folder go, except the one of the root.
        size_t end = slash;
        while (end > 0 && fileName[end - 1] == '/') --end;
        parts.folder = end == 0 ? "/" : fileName.substr(0, end);
    }
    const size_t dot = parts.name.find_last_of('.');
    if (dot != std::string::npos) parts.extension = parts.name.substr(dot);
    return parts;
}

std::string ExtractFileDir(const std::string& fileName) { return SplitFileName(fileName).folder; }

std::string ExtractFileName(const std::string& fileName) { return SplitFileName(fileName).name; }

std::string ExtractFileExt(const std::string& fileName) {
    const std::string extension = SplitFileName(fileName).extension;
    return extension.empty() ? extension : extension.substr(1);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension) {
    const TFileParts parts = SplitFileName(fileName);
    // The extension is always the tail of the whole name, so cutting its length off the end leaves
    // folder and separators untouched: "d//p.jpg" with ".png" gives "d//p.png".
    return fileName.substr(0, fileName.size() - parts.extension.size()) + extension;
}

std::string ProposedFileName(const std::string& fileName, const std::string& extension) {
    const TFileParts parts = SplitFileName(fileName);
    return parts.name.substr(0, parts.name.size() - parts.extension.size()) + extension;
}

std::string JoinFileName(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string ShellQuote(const std::string& word) {
    auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.' || c == '/' || c == ',' || c == ':' || c == '@' || c == '%' || c == '+' ||
               c == '=';
    };
    // An empty word must become '' or the shell would drop the argument.
    bool bare = !word.empty();
    for (unsigned char c : word) bare = bare && plain(c);
    // A leading "=" or "-" is harmless here, but "~" and "#" would not be: neither is plain.
    if (bare) return word;
    std::string quoted = "'";
    for (char c : word) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace lumivance
