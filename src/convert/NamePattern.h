// SPDX-License-Identifier: GPL-3.0-or-later
// Output names of a batch made from a pattern: "{name}-{n:4}" and the like.
// The pattern gives the file name without its extension; the output kind's
// extension follows. Fields:
//   {name}   the input's name without its extension
//   {ext}    the input's extension, without the dot
//   {n}      the input's place in the whole batch (1, 2, …), the same in
//            every shard; {n:4} pads it with zeros to 4 digits
//   {width}, {height}   the output picture's size in pixels
//   {date}   the date the picture was taken, else the input's modification
//            time, as 2027-01-02; {date:FORMAT} with strftime's FORMAT
//   {dir}    the name of the input's folder (empty at the root)
//   {format} the output format's name (png, jpeg…)
// "{{" and "}}" stand for braces. A name never holds a '/' and is never
// empty, "." or "..".
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivance {

// What a name may be made of, for one input.
struct TNameFields {
    std::string input;                 // the input's path, absolute (for {dir})
    int64_t index = 0;                 // 0-based place in the whole batch's input order
    int width = 0, height = 0;         // the output's size
    std::optional<std::time_t> taken;  // the date taken, when the picture says it
    std::time_t modified = 0;          // the input's modification time
    std::string format;                // the output format's name
    std::string outputFolder;          // where the output goes (names clash only in one folder)
};

class TNamePattern {
public:
    // Reads pattern; a malformed one raises EConvertError naming what is
    // wrong ("champ inconnu {taille}", "accolade non fermée", a '/').
    explicit TNamePattern(std::string_view pattern);

    // The name for one input, without extension; dates in local time.
    // EConvertError when the result is not a usable file name.
    std::string Expand(const TNameFields& fields) const;

    // The pattern uses a field only known once the picture is read
    // ({width}, {height}, {date}).
    bool NeedsPicture() const { return needsPicture_; }
    const std::string& Text() const { return text_; }

private:
    struct TPart {
        enum class TKind { Text, Name, Ext, Counter, Width, Height, Date, Dir, Format } kind;
        std::string text;  // Text: the literal; Date: the strftime format
        int digits = 0;    // Counter: zero padding
    };
    std::string text_;
    std::vector<TPart> parts_;
    bool needsPicture_ = false;
};

// Two inputs that can get one name: the first pair (in input order) whose
// names agree when the fields only known from the picture are taken to
// agree as well (as two pictures of one size taken the same day would).
struct TNameClash {
    size_t first = 0, second = 0;  // indices into the inputs given
    std::string name;
};
std::optional<TNameClash> FindNameClash(const TNamePattern& pattern, const std::vector<TNameFields>& inputs);

}  // namespace lumivance
