// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/meta/Xmp.h"

#include <cctype>
#include <optional>

namespace lumivance {

namespace {

bool nameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
}
bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A qualified name prefix:local found in text.
struct Name {
    size_t begin, end;  // the whole name
};

// The next name at or after from whose local part starts with local (as
// "GPS") and whose prefix is a plain name.
std::optional<Name> nextName(const std::string& text, size_t from, const std::string& local) {
    for (size_t at = text.find(":" + local, from); at != std::string::npos; at = text.find(":" + local, at + 1)) {
        size_t begin = at;
        while (begin > 0 && nameChar(text[begin - 1])) --begin;
        if (begin == at) continue;
        // A namespace declaration (xmlns:GPSx="…") is not a property.
        if (text.compare(begin, at - begin, "xmlns") == 0) continue;
        size_t end = at + 1 + local.size();
        while (end < text.size() && nameChar(text[end])) ++end;
        return Name{begin, end};
    }
    return std::nullopt;
}

// The end (one past '>') of the tag whose name ends at from, quotes
// respected; npos when the tag never ends.
size_t tagEnd(const std::string& text, size_t from) {
    char quote = 0;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string::npos;
}

// The end of the element whose start tag opened at name (one past the '>'
// of its end tag); npos when it never closes.
size_t elementEnd(const std::string& text, const Name& name) {
    const std::string qname = text.substr(name.begin, name.end - name.begin);
    size_t at = tagEnd(text, name.end);
    if (at == std::string::npos) return at;
    if (text[at - 2] == '/') return at;  // <x:GPSFoo ... />
    int depth = 1;
    while (depth > 0) {
        const size_t open = text.find("<" + qname, at);
        const size_t close = text.find("</" + qname, at);
        if (close == std::string::npos) return std::string::npos;
        auto boundary = [&](size_t p, size_t skip) {
            return p + skip < text.size() && !nameChar(text[p + skip]);
        };
        if (open != std::string::npos && open < close && boundary(open, qname.size() + 1)) {
            const size_t end = tagEnd(text, open + 1 + qname.size());
            if (end == std::string::npos) return end;
            if (text[end - 2] != '/') ++depth;
            at = end;
            continue;
        }
        at = tagEnd(text, close + 2 + qname.size());
        if (at == std::string::npos) return at;
        if (boundary(close, qname.size() + 2)) --depth;
    }
    return at;
}

// What to do with one found name: remove [begin, end) and go on at begin,
// or keep it and go on after it.
struct Cut {
    size_t begin = 0, end = 0;
    bool remove = false;
    bool broken = false;  // an element that never closes
};

Cut judge(const std::string& text, const Name& name) {
    Cut cut;
    if (name.begin >= 1 && text[name.begin - 1] == '<') {
        const size_t end = elementEnd(text, name);
        if (end == std::string::npos) {
            cut.broken = true;
            return cut;
        }
        cut = {name.begin - 1, end, true, false};
        return cut;
    }
    if (name.begin >= 1 && space(text[name.begin - 1])) {
        size_t i = name.end;
        while (i < text.size() && space(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') return cut;
        ++i;
        while (i < text.size() && space(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return cut;
        const size_t close = text.find(text[i], i + 1);
        if (close == std::string::npos) {
            cut.broken = true;
            return cut;
        }
        size_t begin = name.begin;
        while (begin > 0 && space(text[begin - 1])) --begin;
        cut = {begin, close + 1, true, false};
    }
    return cut;
}

}  // namespace

bool XmpHasGps(const std::string& packet) {
    for (size_t from = 0;;) {
        const std::optional<Name> name = nextName(packet, from, "GPS");
        if (!name) return false;
        const Cut cut = judge(packet, *name);
        if (cut.remove || cut.broken) return true;
        from = name->end;
    }
}

namespace {

std::string stripOnce(const std::string& packet) {
    std::string text = packet;
    for (size_t from = 0;;) {
        const std::optional<Name> name = nextName(text, from, "GPS");
        if (!name) return text;
        const Cut cut = judge(text, *name);
        // A packet whose location cannot be cut out cleanly is dropped
        // whole rather than kept with the location in it.
        if (cut.broken) return {};
        if (cut.remove) {
            text.erase(cut.begin, cut.end - cut.begin);
            from = cut.begin;
        } else {
            from = name->end;
        }
    }
}

}  // namespace

std::string StripXmpGps(const std::string& packet) {
    // A cut can join the text around it into a new property (in a damaged
    // or crafted packet): passes go on until none is left, and a packet
    // that still has one after a few is dropped.
    std::string text = packet;
    for (int pass = 0; pass < 4; ++pass) {
        if (!XmpHasGps(text)) return text;
        text = stripOnce(text);
    }
    return XmpHasGps(text) ? std::string() : text;
}

std::string XmpOrientationToOne(const std::string& packet) { return XmpSetProperty(packet, "tiff:Orientation", "1"); }

std::string XmpSetProperty(const std::string& packet, const std::string& name, const std::string& value) {
    std::string text = packet;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + name.size())) {
        size_t i = at + name.size();
        if (i < text.size() && nameChar(text[i])) continue;
        if (at > 0 && (nameChar(text[at - 1]) || text[at - 1] == ':')) continue;  // part of a longer name
        if (at > 0 && text[at - 1] == '<') {
            // <tiff:Orientation>6</tiff:Orientation>
            const size_t open = tagEnd(text, i);
            if (open == std::string::npos || text[open - 2] == '/') continue;
            // Text only: the next markup is the element's own end tag.
            const size_t close = text.find('<', open);
            if (close == std::string::npos || text.compare(close, 2 + name.size(), "</" + name) != 0) continue;
            text.replace(open, close - open, value);
            continue;
        }
        while (i < text.size() && space(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && space(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
        const size_t close = text.find(text[i], i + 1);
        if (close == std::string::npos) continue;
        text.replace(i + 1, close - i - 1, value);
    }
    return text;
}

}  // namespace lumivance
