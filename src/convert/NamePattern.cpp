// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/NamePattern.h"

#include <charconv>
#include <unordered_map>

#include "runtime/Exception.h"

namespace lumivance {

namespace {

// Compiles a name pattern into a list of parts, then joins those parts into a file name for each
// input. The constructor does the parsing and rejects malformed patterns, so Expand only has to
// fill in values and check the finished name. FindNameClash calls Expand on altered copies of the
// inputs to find names that could coincide before any picture is read. This helper builds the
// exception for the parsing errors.
EConvertError patternError(std::string_view pattern, const std::string& what) {
    return EConvertError("Motif de nom « " + std::string(pattern) + " » incorrect : " + what);
}

// The last path component of path, and its stem and extension.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For "/photos/2027/a.jpg" the folder is "/photos/2027" and the result "2027". Trailing slashes
// are dropped first so that "/photos//a.jpg" still gives "photos". A path with no folder, or
// directly under the root, gives an empty name.
std::string parentName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    std::string dir = path.substr(0, slash);
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    return baseName(dir);
}

// Only the last dot counts: "a.tar.gz" splits into "a.tar" and "gz". A dot in first place starts a
// hidden file's name, so ".profile" is all stem with no extension.
void splitName(const std::string& path, std::string& stem, std::string& ext) {
    const std::string base = baseName(path);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) {
        stem = base;
        ext.clear();
    } else {
        stem = base.substr(0, dot);
        ext = base.substr(dot + 1);
    }
}

std::string formatDate(std::time_t t, const std::string& format) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[256];
    // strftime returns 0 when the text does not fit the buffer, and the date is then empty; taking
    // n as the length keeps the unset buffer from being read.
    const size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
    return std::string(buffer, n);
}

}  // namespace

TNamePattern::TNamePattern(std::string_view pattern) : text_(pattern) {
    if (pattern.empty()) throw patternError(pattern, "il est vide");
    std::string literal;
    // Ordinary characters gather in literal until a field or the end of the pattern turns them
    // into one Text part. "{name}-{n:4}" thus becomes Name, Text "-" and Counter with 4 digits.
    auto flush = [&] {
        if (!literal.empty()) parts_.push_back({TPart::TKind::Text, literal});
        literal.clear();
    };
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Covers the literal text only, as fields are skipped over as a whole; a '/' coming from a
        // date format is caught by Expand.
        if (c == '/') throw patternError(pattern, "un nom ne peut pas contenir « / »");
        if (c == '}') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '}') {
                literal += '}';
                ++i;
                continue;
            }
            throw patternError(pattern, "accolade « } » sans « { »");
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        // The doubled brace is tested before a field is looked for. In "{{{n}}}" the first two
        // braces give "{", then comes the field {n}, and the last two give "}".
        if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
            literal += '{';
            ++i;
            continue;
        }
        const size_t close = pattern.find('}', i);
        if (close == std::string_view::npos) throw patternError(pattern, "accolade « { » non fermée");
        const std::string_view field = pattern.substr(i + 1, close - i - 1);
        // Splits at the first colon only, so {date:%H:%M} keeps "%H:%M" as its format.
        const size_t colon = field.find(':');
        const std::string_view key = field.substr(0, colon);
        const std::string_view arg = colon == std::string_view::npos ? std::string_view{} : field.substr(colon + 1);
        // Tells "{n:}", an error, from "{n}", which leaves digits at 0 and so pads nothing.
        const bool hasArg = colon != std::string_view::npos;
        flush();
        TPart part{TPart::TKind::Text, {}};
        if (key == "n") {
            part.kind = TPart::TKind::Counter;
            if (hasArg) {
                auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), part.digits);
                if (ec != std::errc() || end != arg.data() + arg.size() || part.digits < 1 || part.digits > 12)
                    throw patternError(pattern, "{n:…} attend un nombre de chiffres entre 1 et 12");
            }
        } else if (key == "date") {
            part.kind = TPart::TKind::Date;
            part.text = hasArg ? std::string(arg) : "%Y-%m-%d";
            if (part.text.empty()) throw patternError(pattern, "{date:…} attend un format");
            // The date taken comes from the picture, even though Expand can fall back on the
            // modification time.
            needsPicture_ = true;
        } else {
            static const std::unordered_map<std::string_view, TPart::TKind> plain = {
                {"name", TPart::TKind::Name},     {"ext", TPart::TKind::Ext},   {"width", TPart::TKind::Width},
                {"height", TPart::TKind::Height}, {"dir", TPart::TKind::Dir},   {"format", TPart::TKind::Format}};
            auto it = plain.find(key);
            if (it == plain.end()) throw patternError(pattern, "champ inconnu {" + std::string(field) + "}");
            if (hasArg) throw patternError(pattern, "le champ {" + std::string(key) + "} ne prend pas d'argument");
            part.kind = it->second;
            needsPicture_ |= part.kind == TPart::TKind::Width || part.kind == TPart::TKind::Height;
        }
        parts_.push_back(std::move(part));
        // Resumes at the closing brace, which the loop's ++i then steps over.
        i = close;
    }
    flush();
}

std::string TNamePattern::Expand(const TNameFields& f) const {
    std::string stem, ext, out;
    splitName(f.input, stem, ext);
    for (const TPart& p : parts_) {
        switch (p.kind) {
            case TPart::TKind::Text: out += p.text; break;
            case TPart::TKind::Name: out += stem; break;
            case TPart::TKind::Ext: out += ext; break;
            case TPart::TKind::Counter: {
                std::string n = std::to_string(f.index + 1);
                // Index 6 with {n:4} gives "7", then "0007". A number longer than the padding is
                // kept whole, never cut.
                if (static_cast<int>(n.size()) < p.digits) n.insert(0, size_t(p.digits) - n.size(), '0');
                out += n;
                break;
            }
            case TPart::TKind::Width: out += std::to_string(f.width); break;
            case TPart::TKind::Height: out += std::to_string(f.height); break;
            case TPart::TKind::Date: out += formatDate(f.taken.value_or(f.modified), p.text); break;
            case TPart::TKind::Dir: out += parentName(f.input); break;
            case TPart::TKind::Format: out += f.format; break;
        }
    }
    // The values can spoil a name that parsed well: {dir} alone is empty for an input at the root.
    if (out.empty() || out == "." || out == ".." || out.find('/') != std::string::npos ||
        out.find('\0') != std::string::npos)
        throw EConvertError("Le motif de nom « " + text_ + " » donne pour « " + f.input + " » un nom incorrect : « " +
                            out + " »");
    return out;
}

std::optional<TNameClash> FindNameClash(const TNamePattern& pattern, const std::vector<TNameFields>& inputs) {
    std::unordered_map<std::string, size_t> seen;
    for (size_t i = 0; i < inputs.size(); ++i) {
        TNameFields f = inputs[i];
        // Fields read from the picture could agree for any two inputs.
        f.width = f.height = 1;
        // A set value takes precedence over modified, so all dates come out equal whatever the
        // files' times.
        f.taken = 0;
        const std::string name = pattern.Expand(f);
        // A name holds no '/', so the last one in the key separates folder from name and different
        // pairs cannot share a key. emplace keeps the existing entry, which leaves the earlier
        // index in it->second.
        auto [it, fresh] = seen.emplace(f.outputFolder + '/' + name, i);
        if (!fresh) return TNameClash{it->second, i, name};
    }
    return std::nullopt;
}

}  // namespace lumivance
