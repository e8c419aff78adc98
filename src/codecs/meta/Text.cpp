// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/meta/Text.h"

namespace lumivance {

namespace {

// Turns raw field bytes into text fit to show. One malformed sequence makes CleanFieldText read
// the whole string as Latin-1, and controls are filtered last, on either result.
bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t more = 0;
        if (c < 0x80) more = 0;
        else if (c >= 0xc2 && c <= 0xdf) more = 1;
        else if (c >= 0xe0 && c <= 0xef) more = 2;
        else if (c >= 0xf0 && c <= 0xf4) more = 3;
        else return false;
        // i is below s.size(), so this cannot wrap; a sequence cut short fails before s[i + k] is
        // read.
        if (more > s.size() - i - 1) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

std::string CleanFieldText(const std::string& raw) {
    std::string text;
    if (validUtf8(raw)) {
        text = raw;
    } else {
        for (const char ch : raw) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                text += ch;
            } else {
                // The top two bits, then the low six: 0xE9 becomes 0xC3 0xA9.
                text += char(0xc0 | (c >> 6));
                text += char(0x80 | (c & 0x3f));
            }
        }
    }
    std::string out;
    for (const char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) out += ch;
    return out;
}

}  // namespace lumivance
