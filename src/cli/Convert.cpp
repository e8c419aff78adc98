// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Convert.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <thread>

#include "codecs/ByteReader.h"
#include "codecs/AnimationFrames.h"
#include "codecs/Export.h"
#include "codecs/FormatTable.h"
#include "codecs/RegisterPictureKinds.h"
#include "codecs/meta/Blocks.h"
#include "codecs/meta/Photo.h"
#include "codecs/webp/WebPImage.h"
#include "convert/ConvertJob.h"
#include "convert/GeometryOptions.h"
#include "convert/NamePattern.h"
#include "convert/Preset.h"
#include "convert/QualitySearch.h"
#include "convert/Effects.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/FileNames.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

#ifndef LUMIVANCE_VERSION
// Only used when the build defines no version itself; whichever value holds is what --version
// prints after the program's name.
#define LUMIVANCE_VERSION "1.2"
#endif

namespace lumivance {

namespace {

// The usage text, the version line and the messages on standard error all take the name from here,
// so a change of name stays consistent between them.
constexpr const char* kProgram = "lumivance-convert";

// Where a UTF-8 sequence starts at s[i]: its length, 0 when the bytes there
// are not one (a lone continuation byte, an overlong form, a surrogate, a
// cut sequence).
size_t utf8Length(const unsigned char* s, size_t i, size_t n) {
    // s[i] is read before n is looked at, so the caller must pass an i below n. Both callers loop
    // while i < n, which also covers empty text.
    const unsigned char c = s[i];
    if (c < 0x80) return 1;
    // C0 and C1 could only start overlong forms and F5 to FF would go past U+10FFFF, so they get
    // length 0, as do the continuation bytes 80 to BF. A lead of E2, for example, announces three
    // bytes.
    const size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // The announced length is held against n before any continuation byte is read, so a name that
    // ends in the middle of a sequence is not read past its end.
    if (len == 0 || i + len > n) return 0;
    for (size_t k = 1; k < len; ++k)
        if ((s[i + k] & 0xC0) != 0x80) return 0;
    if (len == 3) {
        // Two bytes are enough to decide: the limits lie on multiples of 64, so the last six bits
        // cannot change the answer. E0 9F gives 0x7C0, below 0x800 and so overlong; ED A0 gives
        // 0xD800, the first surrogate.
        const unsigned cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    }
    if (len == 4) {
        // Same shortcut for four bytes, with the last twelve bits left out. F0 8F gives 0xF000, an
        // overlong form, and F4 90 gives 0x110000, just past the last code point; both are
        // refused.
        const unsigned cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12);
        if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    }
    return len;
}

// A message line as it may reach a terminal: file names hold any byte, so
// control characters (C0, DEL, the C1 range) become \n, \t, \r or \xHH,
// bytes that are not UTF-8 become \xHH, and a backslash is doubled. No
// name can then start a line of its own or send an escape sequence.
std::string terminalSafe(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // Writes one byte as \x and two upper-case hex digits: the escape character 1B becomes \x1B.
    auto byte = [&](unsigned char b) {
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 15];
    };
    // There is no step in the loop header: the branches that handle a single byte fall through to
    // ++i at the bottom, and the two that handle a whole sequence move i themselves and continue.
    // A new branch must do one or the other.
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        const size_t len = utf8Length(s, i, n);
        if (c == '\\') {
            // The doubling keeps the output unambiguous: a name that really contains the four
            // characters \x1B shows as \\x1B, while a raw 1B byte shows as \x1B.
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F || len == 0) {
            // An invalid sequence gives up one byte only, and reading starts afresh at the next. A
            // cut E2 82 before an "a" becomes \xE2\x82a. This test must stay ahead of the copying
            // branch, where a length of 0 would append nothing and leave i where it is forever.
            byte(c);
        } else if (len == 2 && c == 0xC2 && s[i + 1] < 0xA0) {
            byte(c), byte(s[i + 1]);  // U+0080 to U+009F: the C1 controls
            i += 2;
            continue;
        } else {
            // Printable ASCII and valid sequences are copied whole, so accented file names stay
            // readable in messages.
            out.append(text, i, len);
            i += len;
            continue;
        }
        ++i;
    }
    return out;
}

// One message line on standard error: the program's name, then the text
// made safe for a terminal.
void printMessage(std::ostream& err, const std::string& text) { err << kProgram << ": " << terminalSafe(text) << "\n"; }

// Set through SetConvertProgressTerminal and read once when a batch starts; a change during a run
// does not affect that run. Either this or --progress is enough to show the progress line.
bool progressTerminal = false;

// "(.bmp, .jpg/.jpeg (qualité 80), …, .ico en 32 × 32, …)." from the format table.
std::string outputFormatsHelp() {
    // Built from the format table, so a new writable format or a changed default appears in --help
    // without touching this text.
    std::string text = "(";
    const auto rows = WritableFormats();
    for (size_t r = 0; r < rows.size(); ++r) {
        const TFormatRow& row = *rows[r];
        if (r > 0) text += ", ";
        for (size_t e = 0; e < row.extensions.size(); ++e) text += (e ? "/." : ".") + row.extensions[e];
        // Settings are gathered apart from the name so that the parentheses appear only when there
        // is something to put in them. The icon size is the exception: it goes straight into text,
        // in front of them. A field not named below adds nothing.
        std::string settings;
        for (const auto& o : row.options) {
            const std::string field = o.field;
            const std::string value = std::to_string(o.defaultValue);
            if (field == "iconSize") text += " en " + value + " × " + value;
            else if (field == "quality") settings += (settings.empty() ? "" : ", ") + ("qualité " + value);
            else if (field == "speed") settings += (settings.empty() ? "" : ", ") + ("vitesse " + value);
            else if (field == "colors") settings += (settings.empty() ? "" : ", ") + (value + " couleurs au plus");
        }
        if (!settings.empty()) text += " (" + settings + ")";
    }
    return text + ").";
}

// Text cut into lines of at most 80 characters (counted in code points) at spaces.
std::string wrapped(const std::string& text) {
    // Continuation bytes are not counted, so "é", two bytes long, has a width of 1. Counting bytes
    // would break lines with French accents too early.
    auto width = [](const std::string& s) {
        size_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        if (space == std::string::npos) space = text.size();
        const std::string word = text.substr(at, space - at);
        // The break is made only when the line already holds something, so a word longer than 80
        // gets a line of its own instead of producing an empty one. The 1 is the space that would
        // join them.
        if (!line.empty() && width(line) + 1 + width(word) > 80) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // After the last word space equals text.size(), so at ends one past it and the loop stops.
        // The unfinished line is then returned without a line end, which printUsage adds.
        at = space + 1;
    }
    return out + line;
}

// What was printed on standard output must have reached it (a full disk or
// a closed descriptor is a failure to write, not a success).
int checkWritten(std::ostream& out, std::ostream& err) {
    // The flush has to come before the test: a write to a full disk may only fail when the buffer
    // is emptied. A failure from an earlier write also shows here, because a stream stays in its
    // failed state.
    out.flush();
    if (out) return kConvertDone;
    err << kProgram << ": sortie standard: " << kMsgStreamWriteError << "\n";
    return kConvertOutputFailed;
}

// The text may quote an argument as the user typed it, so it goes through printMessage. The caller
// returns the status given here, and standard output is left untouched.
int usageError(std::ostream& err, const std::string& what) {
    printMessage(err, what);
    err << "Essayez « " << kProgram << " --help » pour plus d'informations.\n";
    return kConvertUsage;
}

// Accepts a whole decimal number and nothing after it: "12" passes, "12px" does not. from_chars
// takes no leading plus sign, hence the step over it, and it reports numbers too large for an int.
// After a false result value may already hold the leading digits, so it counts only when the
// result is true.
bool parseInt(const std::string& text, int& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end;
}

// Reads a positive whole number with an optional unit in powers of 1024. "512MiB" leaves the unit
// "MiB", cut to "M", so the result is 512 shifted by 20, or 536870912. bytes is written only on
// success.
bool parseSize(const std::string& text, int64_t& bytes) {
    if (text.empty()) return false;
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin || value <= 0) return false;
    std::string unit(ptr, end);
    // The byte letter goes first, then the "i", which makes K, Ki, KB, KiB and Kio the same unit
    // of 1024. Swapping the two steps would leave the "i" of "KiB" in place and refuse it.
    if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'o')) unit.pop_back();
    if (!unit.empty() && unit.back() == 'i') unit.pop_back();
    int shift = 0;
    if (unit.empty()) shift = 0;
    else if (unit == "K" || unit == "k") shift = 10;
    else if (unit == "M") shift = 20;
    else if (unit == "G") shift = 30;
    else if (unit == "T") shift = 40;
    else return false;
    // The limit is shifted down rather than the value up, because an overflowing signed shift
    // could not be checked afterwards. With T the largest number accepted is 8388607.
    if (value > (INT64_MAX >> shift)) return false;
    bytes = value << shift;
    return true;
}

// What --info tells of a picture: its kind, size and bytes (a regular
// file's from the file system; a FIFO or device has none to look up, so its
// size is what was read from it), whether it animates, the note of a
// misnamed file and the blocks beside its pixels.
struct TInfoFacts {
    // loadForInfo fills this structure by position for a WebP, so the order of the fields matters:
    // two neighbours of the same type could be swapped without the compiler noticing.
    std::string kind;  // the graphic's class name
    int width = 0, height = 0;
    long long bytes = -1;
    bool animated = false;
    std::string note;
    TPictureMetadata metadata;
};

// Collects what both forms of --info print from a loaded picture. The size in bytes comes from the
// caller, which alone knows whether the file system or the stream gave it. The facts are held by
// value, so the picture may go as soon as this returns.
TInfoFacts factsOf(const TPicture& picture, long long bytes, const std::string& input) {
    TInfoFacts facts;
    facts.kind = picture.Graphic()->ClassName();
    facts.width = picture.Width();
    facts.height = picture.Height();
    facts.bytes = bytes;
    facts.animated = IsAnimatedPicture(*picture.Graphic(), input);
    facts.note = picture.ContentNote();
    facts.metadata = picture.Graphic()->Metadata();
    return facts;
}

// Takes one of three ways: a regular WebP file is described from its headers, another regular file
// is loaded like any picture, and whatever is not a regular file is read through a single stream.
// Failures leave as exceptions, which loadInfo turns into a message.
TInfoFacts loadForInfo(const std::string& input) {
    CheckInputExists(input);
    const std::string ext = ExtractFileExt(input);
    struct stat st {};
    // stat follows symbolic links, so a link to an ordinary file counts as that file and its
    // target's size is reported.
    if (::stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::string note;
        const TGraphicClass* kind = ChooseKind(ReadFileHead(input, kRecogniseBytes), input, note);
        // Compared by address, which also works when no kind was found: a null kind is simply not
        // equal and the file goes on to LoadFromFile below.
        if (kind == &TWebPGraphic::StaticClass()) {
            // A WebP's size is in its headers: a few bytes may describe a
            // canvas of gigabytes, which is not decoded to be measured.
            std::unique_ptr<TStream> stream = OpenInputFile(input);
            const std::vector<uint8_t> bytes = ReadStreamForDecoding(*stream, kMsgInvalidWebP);
            const TWebPHeader header = ReadWebPHeader(bytes);
            TInfoFacts facts{TWebPGraphic::StaticClass().name, header.width, header.height,
                             static_cast<long long>(st.st_size), header.animated, note, ReadWebPMetadata(bytes)};
            return facts;
        }
        TPicture picture;
        picture.LoadFromFile(input);
        return factsOf(picture, static_cast<long long>(st.st_size), input);
    }
    std::unique_ptr<TStream> stream = OpenInputFile(input);
    // Read once into memory: its first bytes choose the kind as for a file.
    uint8_t head[kRecogniseBytes];
    // A FIFO gives its bytes only once, so the file cannot be opened a second time after its kind
    // is chosen. The head is read from the same stream that is decoded later, and the position
    // goes back to 0 so that the decoder sees those bytes too. got may be smaller than the buffer
    // for a tiny input.
    const size_t got = stream->Read(head, sizeof head);
    stream->SetPosition(0);
    std::string note;
    const TGraphicClass* kind = ChooseKind(std::span<const uint8_t>(head, got), input, note);
    // Must stay ahead of create(), since kind is null when neither the first bytes nor the name
    // led to a picture kind.
    if (kind == nullptr) throw EInvalidGraphic(FormatMessage(kMsgUnknownExtension, {ext}));
    std::unique_ptr<TGraphic> graphic = kind->create();
    graphic->LoadFromStream(*stream);
    const long long bytes = static_cast<long long>(stream->Size());
    TPicture picture;
    // The picture takes over the graphic, and graphic is empty from here on. That is why the
    // stream's size and the loading were dealt with before.
    picture.TakeGraphic(std::move(graphic));
    TInfoFacts facts = factsOf(picture, bytes, input);
    // This picture was handed a finished graphic instead of loading a file, so the note is the one
    // ChooseKind gave above and replaces what factsOf took from the picture.
    facts.note = note;
    return facts;
}

// loadForInfo with every failure (running out of memory included) told on
// err; false when the input could not be read.
bool loadInfo(const std::string& input, TInfoFacts& facts, std::ostream& err) {
    try {
        facts = loadForInfo(input);
        return true;
    } catch (...) {
        // A failure may come with an empty message; then nothing is printed, but the result is
        // still false and the caller still ends with its failure status.
        const std::string message = FailureMessage(std::current_exception());
        if (!message.empty()) printMessage(err, input + ": " + message);
        return false;
    }
}

// The facts go to out and failures to err, so a script reading standard output gets either the
// description or nothing. A read failure returns before anything is written.
int runInfo(const std::string& input, std::ostream& out, std::ostream& err) {
    TInfoFacts info;
    if (!loadInfo(input, info, err)) return kConvertInputFailed;
    out << input << ": " << info.width << " × " << info.height << " pixels, " << info.kind << ", " << info.bytes
        << " octets" << (info.note.empty() ? "" : " (" + info.note + ")") << "\n";
    // The photo's facts, each on its own line when the file has it.
    const TPhotoFacts facts = PhotoFacts(info.metadata);
    if (!facts.camera.empty()) out << "  Appareil : " << facts.camera << "\n";
    if (!facts.dateTaken.empty()) out << "  Prise de vue : " << facts.dateTaken << "\n";
    // An orientation of 0 counts as absent, so the line is left out.
    if (facts.orientation != 0) out << "  Orientation EXIF : " << facts.orientation << "\n";
    if (!facts.profile.empty()) out << "  Profil de couleurs : " << facts.profile << "\n";
    // Tells only that the file carries a position; the coordinates themselves are not printed.
    if (facts.location) out << "  Position GPS : présente\n";
    for (const std::string& w : facts.warnings) out << "  Attention : " << w << "\n";
    return checkWritten(out, err);
}

// Turns the phase a picture failed in into the exit status. runBatch keeps the largest status of
// all its pictures, so the numeric order of these constants decides which failure a batch reports:
// 4 for an effect wins over 3 for writing and 2 for reading. None gives 0 and so never raises a
// status.
int phaseStatus(TConvertPhase phase) {
    switch (phase) {
        case TConvertPhase::Read: return kConvertInputFailed;
        case TConvertPhase::Effect: return kConvertEffectFailed;
        case TConvertPhase::Write: return kConvertOutputFailed;
        case TConvertPhase::None: break;
    }
    return kConvertDone;
}

// Relies on ParseConvertArguments having accepted exactly two files. The command line is turned
// into one job, RunConvertJob does the work, and the outcome is translated into messages and an
// exit status.
int runSingle(const TConvertArguments& a, std::ostream& err) {
    const std::string& input = a.files[0];
    const std::string& output = a.files[1];
    // In this mode there is no --to, so the output's extension alone names the format. An unknown
    // one is a usage error, reported before the input is opened.
    const TFormatRow* format = FindExportFormat(ExtractFileExt(output));
    if (format == nullptr) {
        return usageError(err, output + ": extension de sortie inconnue (" + WritableExtensionList(true, true) + ")");
    }
    if (a.batch.maxBytes > 0 && !KindHasQuality(format->id))
        return usageError(err, "--max-bytes ne vaut que pour JPEG, WebP, AVIF, HEIF et JPEG XL");
    TConvertJob job;
    job.input = input;
    // The recipe is taken from the batch settings, as options are parsed into the same place for
    // both modes. The format has to be set after this line, or the recipe would keep the kind that
    // belongs to --to.
    job.recipe = RecipeOf(a.batch);
    job.recipe.format = format->id;  // the output's extension names it
    job.output = output;  // the TGA question is answered OK
    const TConvertOutcome outcome = RunConvertJob(job);
    for (const auto& w : outcome.warnings) printMessage(err, input + ": avertissement : " + w);
    // Both remarks below still end in success. keptInput is looked at first because in that case
    // no file was written, and a remark about the size of the output would be misleading.
    if (outcome.failedPhase == TConvertPhase::None) {
        if (outcome.keptInput)
            printMessage(err, output + " : non écrite, elle serait plus grande que " + input);
        else if (outcome.overBudget)
            printMessage(err, output + " : plus grande que --max-bytes même à la qualité " +
                                  std::to_string(outcome.quality));
        return kConvertDone;
    }
    // Names the file to blame: the input for a failure to read or to apply an effect, and for a
    // failure to write the file the job reported, or the output when it reported none.
    const std::string& file = outcome.failedPhase != TConvertPhase::Write ? input
                              : outcome.failedFile.empty()                 ? output
                                                                           : outcome.failedFile;
    // Even with no message to show, the status below tells the shell that the conversion failed.
    if (!outcome.message.empty()) printMessage(err, file + ": " + outcome.message);
    return phaseStatus(outcome.failedPhase);
}

// --- Batch report -------------------------------------------------------------

// A JSON string: UTF-8 kept, control characters escaped, and each byte that
// is not part of UTF-8 (a file name may hold any byte) written as the lone
// surrogate escape \udcHH of its value HH, from 80 to FF. Distinct names stay
// distinct, and a reader gets the bytes back exactly (a Python reader with
// os.fsencode, which undoes these very escapes); no valid UTF-8 text ever
// gives such an escape.
std::string jsonString(const std::string& text) {
    // The result includes its own quotes, so callers put it directly after a colon or comma. Empty
    // text gives "".
    std::string out = "\"";
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20) {
            static const char* hex = "0123456789abcdef";
            if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c == '\r') out += "\\r";
            else out += std::string("\\u00") + hex[c >> 4] + hex[c & 15];
            ++i;
        } else if (c < 0x80) {
            // DEL passes through as it is, since JSON only requires characters below 0x20 to be
            // escaped.
            out += char(c);
            ++i;
        } else {
            const size_t len = utf8Length(s, i, n);
            if (len > 0) {
                out.append(text, i, len);
                i += len;
            } else {
                static const char* hex = "0123456789abcdef";
                out += std::string("\\udc") + hex[c >> 4] + hex[c & 15];
                ++i;
            }
        }
    }
    return out + "\"";
}

// --info --json: one JSON object; for an animation (a GIF, an animated
// WebP or JPEG XL, an APNG, an AVIF sequence) also its frames, their
// delays, the total duration and the loop count, and for a GIF its palette
// size, transparent index and interlacing.
int runInfoJson(const std::string& input, std::ostream& out, std::ostream& err) {
    TInfoFacts info;
    if (!loadInfo(input, info, err)) return kConvertInputFailed;
    // The object is written whole or not at all.
    std::ostringstream json;
    json << "{\"file\":" << jsonString(input) << ",\"kind\":" << jsonString(info.kind)
         << ",\"width\":" << info.width << ",\"height\":" << info.height << ",\"bytes\":" << info.bytes;
    if (!info.note.empty()) json << ",\"note\":" << jsonString(info.note);
    {
        // Unlike the plain form of --info, these keys are there for every picture, with "" or 0
        // where the file tells nothing, so a reader need not test for missing keys.
        const TPhotoFacts facts = PhotoFacts(info.metadata);
        json << ",\"camera\":" << jsonString(facts.camera) << ",\"dateTaken\":" << jsonString(facts.dateTaken)
             << ",\"orientation\":" << facts.orientation << ",\"profile\":" << jsonString(facts.profile)
             << ",\"location\":" << (facts.location ? "true" : "false") << ",\"warnings\":[";
        for (size_t i = 0; i < facts.warnings.size(); ++i) json << (i ? "," : "") << jsonString(facts.warnings[i]);
        json << "]";
    }
    const std::string& kind = info.kind;
    if (info.animated) {
        TAnimationFacts facts;
        TAnimation animation;
        try {
            // The delays and the count only: no frame is held.
            animation = LoadAnimation(input, &facts, 0, /*keepPictures=*/false);
        } catch (...) {
            // A file can pass loadInfo and still fail here, when its frames are read. What was
            // gathered so far sits in json and is dropped, so standard output stays empty.
            const std::string message = FailureMessage(std::current_exception());
            if (!message.empty()) printMessage(err, input + ": " + message);
            return kConvertInputFailed;
        }
        // The duration is the sum of the delays for one pass through the frames, not multiplied by
        // the loop count: delays of 100, 100 and 50 give 250 milliseconds.
        long long total = 0;
        json << ",\"frames\":" << animation.frames.size() << ",\"delays\":[";
        for (size_t i = 0; i < animation.frames.size(); ++i) {
            json << (i ? "," : "") << animation.frames[i].delayMs;
            total += animation.frames[i].delayMs;
        }
        json << "],\"duration\":" << total << ",\"loop\":" << animation.loopCount;
        if (kind == "TGIFImage")
            json << ",\"palette\":" << facts.paletteSize << ",\"transparentIndex\":" << facts.transparentIndex
                 << ",\"interlaced\":" << (facts.interlaced ? "true" : "false");
    }
    // The closing brace is added here because the animation part above is optional; the object
    // stays open until both cases have joined.
    out << json.str() << "}\n";
    return checkWritten(out, err);
}

// Makes the report line for a real run and for --dry-run alike. The status is a parameter because
// a dry run uses words such as "planned" that the item's own status does not have. The caller adds
// the line end.
std::string jsonLine(const TBatchItem& item, const char* status) {
    std::ostringstream o;
    o << "{\"input\":" << jsonString(item.input.path) << ",\"output\":" << jsonString(item.output)
      << ",\"status\":\"" << status << "\",\"message\":" << jsonString(item.message) << ",\"width\":" << item.width
      << ",\"height\":" << item.height << ",\"bytes\":" << item.bytes << ",\"milliseconds\":" << item.milliseconds;
    // These keys appear only when they say something: the number of files when one input gave
    // several, and the quality, with whether the budget was missed, when one is recorded.
    if (item.files > 1) o << ",\"files\":" << item.files;
    if (item.quality > 0) o << ",\"quality\":" << item.quality << ",\"overBudget\":" << (item.overBudget ? "true" : "false");
    if (!item.note.empty()) o << ",\"note\":" << jsonString(item.note);
    o << "}";
    return o.str();
}

std::string duration(double seconds) {
    // Rounded to the nearest second before it is split, so 59.6 seconds reads 1:00 and not 0:60.
    // From an hour on a third field appears: 3725 seconds gives 1:02:05.
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string s = text;
    // The point becomes a French comma: 3.46 gives "3,5". If the C locale already wrote a comma,
    // the loop finds nothing to change.
    for (auto& c : s)
        if (c == '.') c = ',';
    return s;
}

// planned: pictures refused before the run, which take no time.
std::string progressLine(const TBatchCounts& c, int planned, double seconds) {
    // Pictures settled before the run count as done from the start and would make the rate look
    // too good. With 10 in all, 2 settled beforehand, 6 done and 4 seconds gone, the rate is (6 -
    // 2) / 4, shown as "1,0 images/s".
    const double rate = seconds > 0 ? (c.done - planned) / seconds : 0;
    std::string line = std::to_string(c.done) + "/" + std::to_string(c.total);
    if (c.failed > 0) line += " · " + std::to_string(c.failed) + (c.failed == 1 ? " échec" : " échecs");
    line += " · " + decimal(rate) + " images/s";
    // The time left is what remains divided by the rate, so 4 pictures at 1 per second give "reste
    // 0:04". It is left out while the rate is 0, which avoids a division by zero, and at the end.
    if (rate > 0 && c.done < c.total) line += " · reste " + duration((c.total - c.done) / rate);
    return line;
}

// Goes from paths to inputs to planned items, then either prints the plan or runs it. Bad settings
// return early as usage errors. A failing picture does not stop the others; it only raises the
// status returned at the end.
int runBatch(TConvertArguments& a, std::ostream& out, std::ostream& err, std::istream& in) {
    std::vector<std::string> paths = a.files;
    if (!a.filesFrom.empty()) {
        std::string text;
        if (a.filesFrom == "-") {
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            // Opened as binary so that the bytes of each path, nul separators included, arrive
            // unchanged.
            std::ifstream list(a.filesFrom, std::ios::binary);
            if (!list) {
                printMessage(err, a.filesFrom + ": Impossible d'ouvrir le fichier " + a.filesFrom);
                return kConvertInputFailed;
            }
            text.assign(std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>());
        }
        // The list is added to the files named on the command line rather than replacing them.
        for (auto& p : SplitPathList(text, a.nulSeparated)) paths.push_back(std::move(p));
    }
    // ParseConvertArguments only checked that --files-from was given; whether the list holds any
    // path is known here for the first time.
    if (paths.empty()) return usageError(err, "aucune ENTRÉE à convertir");

    std::vector<std::string> errors, notes;
    // Paths that cannot be used land in errors while the rest go on. Each is told below and lifts
    // the status to at least the read failure, so the batch cannot end with 0 even if all the
    // others succeed.
    std::vector<TBatchInput> inputs = CollectInputs(paths, a.batch.recursive, errors, a.batch.outputDir, &notes);
    int status = kConvertDone;
    for (const auto& e : errors) {
        printMessage(err, e);
        status = std::max<int>(status, kConvertInputFailed);
    }
    if (a.batch.maxBytes > 0 && !KindHasQuality(a.batch.kind))
        return usageError(err, "--max-bytes ne vaut que pour JPEG, WebP, AVIF, HEIF et JPEG XL");
    // A pattern that can give two inputs one name stops the batch before
    // anything is written.
    if (const std::string clash = NamePatternClash(inputs, a.batch); !clash.empty()) return usageError(err, clash);
    for (const auto& n : notes) printMessage(err, n);
    // Only tells the user of the limit; a.batch.jobs is not changed here.
    if (a.batch.jobs > MaxBatchJobs())
        err << kProgram << ": --jobs " << a.batch.jobs << " ramené à " << MaxBatchJobs()
            << " (quatre images par cœur au plus)\n";
    // Plans the whole batch before anything is converted. An item may already come back as failed
    // or skipped, which is why the dry run and the count of planned items below look at its
    // status.
    std::vector<TBatchItem> items = PlanBatch(inputs, a.batch);

    if (a.dryRun) {
        for (const auto& item : items) {
            const bool left = item.status == TItemStatus::Skipped;  // already an output of these settings
            // A dry run has to look for an existing output itself, and it matters only under the
            // skip policy. lstat does not follow links, so a link whose target is gone still
            // counts as something in the way.
            const bool taken = !left && item.status != TItemStatus::Failed &&
                               a.batch.onExists == TExistingPolicy::Skip &&
                               [&] { struct stat st {}; return ::lstat(item.output.c_str(), &st) == 0; }();
            if (a.json) {
                // The message is changed on a copy, made only for the report line.
                TBatchItem shown = item;
                if (taken) shown.message = "existe déjà";
                out << jsonLine(shown, item.status == TItemStatus::Failed ? "failed"
                                       : taken || left                     ? "skipped"
                                                                           : "planned")
                    << "\n";
            } else if (item.status == TItemStatus::Failed) {
                printMessage(err, item.input.path + ": " + item.message);
            } else if (left) {
                out << item.input.path << " (" << item.message << ", ignorée)\n";
            } else {
                out << item.input.path << " -> " << item.output << (taken ? " (existe déjà, ignorée)" : "") << "\n";
            }
            // A dry run reports the failures found while planning in its exit status, just as a
            // real run would.
            if (item.status == TItemStatus::Failed) status = std::max(status, phaseStatus(item.failedPhase));
        }
        return std::max(status, checkWritten(out, err));
    }

    int planned = 0;
    // Has to be counted before the items are moved into the run on the next line; after that they
    // are reached through run.Items() only.
    for (const auto& item : items) planned += item.status == TItemStatus::Failed || item.status == TItemStatus::Skipped;
    TBatchRun run(std::move(items), a.batch);
    // Guards both streams, progressShown and lastLine, which the callback and the drawing loop
    // below share while the pictures are converted on other threads. Without it a message could
    // land in the middle of the progress line.
    std::mutex outLock;
    const bool showProgress = a.progress || progressTerminal;
    bool progressShown = false;
    // Set before the runner thread starts, so no picture can end without its report. It captures
    // locals by reference, which holds because the thread is joined before this function leaves.
    run.OnItemDone = [&](const TBatchItem& item, size_t) {
        std::lock_guard guard(outLock);
        if (a.json) {
            out << jsonLine(item, StatusName(item.status)) << "\n";
            // Flushed line by line, so a program reading through a pipe learns of each picture as
            // it ends. A failed write stays recorded in the stream, and checkWritten finds it at
            // the end.
            out.flush();
        } else if (item.status == TItemStatus::Failed ||
                   (item.status == TItemStatus::Ok && !item.message.empty())) {
            // The message (or an ok picture's warning) takes the progress
            // line's place; the line comes back below it.
            if (progressShown) err << "\r\033[K";
            // Makes the loop draw the line again even when its text has not changed since.
            progressShown = false;
            printMessage(err, item.input.path + ": " + item.message);
        }
    };
    // A steady clock, so that setting the system time during a long batch disturbs neither the
    // rate nor the time left.
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The batch runs on its own thread to keep this one free for drawing progress and for noticing
    // a request to stop.
    std::thread runner([&] { run.Run(); });
    std::string lastLine;
    // The line is redrawn at most ten times a second, however fast pictures end.
    auto lastDraw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    for (;;) {
        const TBatchCounts c = run.Counts();
        // The request is only a flag, and this loop turns it into a cancellation. The test of
        // Cancelled() keeps Cancel from being called again on each pass.
        if (ConvertStopRequested() && !run.Cancelled()) run.Cancel();
        // A cancelled run never reaches its total, because pictures not yet started are left out.
        // It is over once the ones under way have ended.
        const bool over = c.done == c.total || (run.Cancelled() && c.running == 0);
        const auto now = std::chrono::steady_clock::now();
        // The last state is drawn whatever the time since the previous drawing, so the line does
        // not stop short of the final count.
        if (showProgress && (over || now - lastDraw >= std::chrono::milliseconds(100))) {
            const std::string line = progressLine(c, planned, seconds());
            std::lock_guard guard(outLock);
            if (line != lastLine || !progressShown) {
                // The carriage return goes back to the start of the line and ESC [K clears it to
                // the end, so a shorter text leaves no remains of the longer one before it.
                err << "\r\033[K" << line;
                err.flush();
                lastLine = line;
                progressShown = true;
                lastDraw = now;
            }
        }
        if (over) break;
        // Waits for the rest of the 100 ms since the last drawing: 30 ms after it, 70 are left.
        // The clamp turns an overdue, negative wait into 1 ms and keeps the longest at 100 ms,
        // which also bounds how long a request to stop goes unnoticed.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            lastDraw + std::chrono::milliseconds(100) - now);
        run.WaitForChange(static_cast<int>(std::clamp<int64_t>(wait.count(), 1, 100)));
    }
    // From here no callback can run any more, so the items, the streams and progressShown are used
    // without the lock.
    runner.join();
    if (progressShown) err << "\n";

    const TBatchCounts c = run.Counts();
    // Adds the failures of the run to those from collecting the inputs; the largest code wins.
    for (const auto& item : run.Items())
        if (item.status == TItemStatus::Failed) status = std::max(status, phaseStatus(item.failedPhase));
    std::string summary = std::to_string(c.ok) + (c.ok == 1 ? " convertie" : " converties") + ", " +
                          std::to_string(c.skipped) + (c.skipped == 1 ? " ignorée" : " ignorées") + ", " +
                          std::to_string(c.failed) + " en échec sur " + std::to_string(c.total) + " en " +
                          decimal(seconds()) + " s";
    if (run.Cancelled()) {
        summary += " ; interrompu, " + std::to_string(c.total - c.done) + " non commencées";
        // Replaces whatever failure was recorded, so a caller can tell an interrupted batch from a
        // finished one. The check of standard output below is skipped for the same reason: it must
        // not change this status.
        status = kConvertInterrupted;
    }
    // With --json the summary is left out unless progress is shown, since the report lines already
    // tell the result of each picture.
    if (!a.json || showProgress) err << kProgram << ": " << summary << "\n";
    // A report that did not reach standard output is a failure to write.
    if (a.json && status != kConvertInterrupted) status = std::max(status, checkWritten(out, err));
    return status;
}

}  // namespace

namespace {
// Namespace scope, so the signal handler never runs a static's first-use guard.
std::atomic<bool> stopRequested{false};
}  // namespace

// Handed out by reference so that a signal handler can set it while runBatch polls it. Nothing
// here resets it: a second batch in the same process would be cancelled at once unless the caller
// sets it back to false.
std::atomic<bool>& ConvertStopRequested() { return stopRequested; }

void SetConvertProgressTerminal(bool terminal) { progressTerminal = terminal; }

namespace {

// --- The options --------------------------------------------------------------

// What parsing gathers besides TConvertArguments: which mode words were
// given, and whether an option that needs --to was.
struct TParseState {
    bool info = false, help = false, version = false;
    bool batchOption = false;
    // Empty means --to was not given, and this is what chooses between a batch and a single
    // conversion at the end of parsing.
    std::string to;
    bool listPresets = false;
    // Kept apart from the steps because a modifier may stand before or after the resize it
    // concerns; they are brought together once all arguments are read.
    TResizeModifiers modifiers;
    bool fromPreset = false;            // the option being read came from --preset
    // Runs parallel to a.batch.geometry, so each step pushed there needs one entry here.
    // ParseConvertArguments uses the same index for both.
    std::vector<bool> stepFromPreset;   // for each geometry step
};

// Each group is one heading in printUsage. A new group needs its own printOptions call there, or
// its options would work without appearing in --help.
enum class TOptionGroup { Effect, Geometry, Output, Batch, Other, Presets };

// One option of the twin: its names, whether it takes a value (parsed once,
// by apply), its line in --help and what it sets. Adding an option is
// adding a row to convertOptions().
struct TOptionRow {
    // Rows are written by position, so the field order is part of the table: the lone true at the
    // end of the rows for --help and --version lands in stops. The names are all equal in parsing,
    // and --help shows them in this order.
    std::vector<std::string> names;  // "--recursive", "-r"
    bool takesValue;
    const char* meta;                // shown after the name in --help: "N", "DOSSIER"
    std::string help;                // French; "\n" starts a continuation line
    TOptionGroup group;
    bool needsBatch;                 // only with --to
    // Sets the option from its value ("" for a flag); false: error says why.
    std::function<bool(TConvertArguments& a, TParseState& p, const std::string& value, std::string& error)> apply;
    // Stops reading the arguments (--help, --version).
    bool stops = false;
    // A flag that may also be given a value inline (--sharpen=0.8,1).
    bool inlineValue = false;
};

// "« --quality » attend un nombre de 0 à 100 : x" unless value is such a number.
bool numberIn(const std::string& name, const std::string& value, int low, int high, int& number, std::string& error) {
    // Both ends are allowed. On failure number may already have been overwritten, so callers store
    // it in the settings only after a true result.
    if (parseInt(value, number) && number >= low && number <= high) return true;
    error = "« " + name + " » attend un nombre de " + std::to_string(low) + " à " + std::to_string(high) + " : " + value;
    return false;
}

// An output option's range from the format table: every row that has it
// must agree, else the widest.
std::pair<int, int> formatOptionRange(const char* option) {
    // Starts from an inverted range that each matching row widens: 0 to 100 in one row and 1 to 90
    // in another give 0 to 100. If no row has the option the range stays inverted, and numberIn
    // then refuses every number.
    int low = INT32_MAX, high = INT32_MIN;
    for (const TFormatRow* row : WritableFormats())
        for (const TFormatOption& o : row->options)
            if (std::string_view(o.option) == option) {
                low = std::min(low, o.low);
                high = std::max(high, o.high);
            }
    return {low, high};
}

// The formats an output option applies to: "JPEG, WebP ou AVIF".
std::string formatsWithOption(const char* option) {
    std::vector<std::string> names;
    for (const TFormatRow* row : WritableFormats())
        for (const TFormatOption& o : row->options)
            if (std::string_view(o.option) == option) names.push_back(row->listLabel);
    std::string text;
    // The first name gets no separator and the last one gets " ou ", so three names read "A, B ou
    // C" and a single one stands alone.
    for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " ou " : ", ") + names[i];
    return text;
}

// Built once, on the first call, and not changed afterwards. findOption relies on this: it hands
// out pointers into the vector.
const std::vector<TOptionRow>& convertOptions() {
    static const std::vector<TOptionRow> rows = [] {
        using G = TOptionGroup;
        std::vector<TOptionRow> r;
        r.reserve(96);
        // Every effect of the effect table, in its order.
        for (const TEffectOptionInfo& e : EffectOptions()) {
            // Kind, name and takesValue are copied because the closure below outlives the loop and
            // keeps its own values.
            const TEffectKind kind = e.kind;
            const std::string name = e.option;
            const bool takesValue = e.takesValue;
            r.push_back({{name}, takesValue, takesValue ? "N" : "", e.help, G::Effect, false,
                         [kind, name, takesValue](TConvertArguments& a, TParseState&, const std::string& value,
                                                  std::string& error) {
                             // An effect that takes no value is stored with the number 0.
                             int number = 0;
                             if (takesValue && !parseInt(value, number)) {
                                 error = "nombre incorrect pour « " + name + " » : " + value;
                                 return false;
                             }
                             // Appended, not set: the same effect may be given twice, and the
                             // order of the arguments is the order in the list.
                             a.batch.effects.push_back(TEffectSetting{kind, number});
                             return true;
                         }});
        }
        // Geometry steps, in order among the effects.
        for (const TGeometryOptionInfo& g : GeometryOptions()) {
            const std::string name = g.option;
            const bool required = g.value == TGeometryOptionInfo::TValue::Required;
            TOptionRow row{{name}, required, g.valueName, g.help, G::Geometry, false,
                           [name](TConvertArguments& a, TParseState& p, const std::string& value, std::string& error) {
                               // One option may give several steps, or none when it only changes a
                               // modifier in p.modifiers.
                               std::vector<TGeometryStep> steps;
                               if (!ParseGeometryOption(name, value, steps, p.modifiers, error)) return false;
                               for (const TGeometryStep& step : steps) {
                                   // Effects and geometry live in two lists, so each step notes
                                   // how many effects came before it. After two effects a step is
                                   // stored with 2, which places it behind the second and ahead of
                                   // a third.
                                   a.batch.geometry.push_back({a.batch.effects.size(), step});
                                   p.stepFromPreset.push_back(p.fromPreset);
                               }
                               return true;
                           }};
            // Such an option counts as a flag, so it takes a value only after "=". In "--option 3"
            // the 3 is read as a file name, not as its value.
            row.inlineValue = g.value == TGeometryOptionInfo::TValue::Optional;
            r.push_back(std::move(row));
        }
        r.push_back({{"--max-bytes"}, true, "TAILLE",
                     "JPEG, WebP, AVIF : la meilleure qualité dont le fichier\ntient en TAILLE octets (ou K, M, G)",
                     G::Output, false,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                         auto bytes = ParseByteSize(value);
                         if (!bytes) {
                             error = "taille incorrecte pour « --max-bytes » : " + value + " (octets, ou K, M, G)";
                             return false;
                         }
                         // Whether the output format has a quality to search is not checked here,
                         // because the format may come later on the command line or from the
                         // output's extension. runSingle and runBatch check it.
                         a.batch.maxBytes = *bytes;
                         return true;
                     }});
        r.push_back({{"--skip-larger"}, false, "", "rien n'est écrit quand la sortie serait plus grande\nque l'entrée",
                     G::Output, false, [](TConvertArguments& a, TParseState&, const std::string&, std::string&) {
                         a.batch.skipLarger = true;
                         return true;
                     }});
        // Output settings: ranges from the format table.
        r.push_back({{"--frame"}, true, "N|all",
                     "l'image N d'une animation (1 = la première), ou toutes :\n"
                     "un fichier animé en .png (APNG), .webp ou .gif, sinon\n"
                     "nom-001.ext, nom-002.ext… ; en lot, pour chaque ENTRÉE\n"
                     "(une image fixe n'a que l'image 1)",
                     G::Output, false,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                         int n = 0;
                         // "all" is let through before the number is parsed. Frames count from 1,
                         // so 0 and negative numbers are refused.
                         if (value != "all" && (!parseInt(value, n) || n < 1)) {
                             error = "--frame attend un numéro d'image (1 = la première) ou all : " + value;
                             return false;
                         }
                         a.frame = value;
                         a.batch.frame = value == "all" ? kAllFrames : n;
                         return true;
                     }});
        {
            // The same range serves the help text and the check, so what --help promises is what
            // is accepted.
            const auto [low, high] = formatOptionRange("--quality");
            r.push_back({{"--quality"}, true, "N",
                         "qualité " + formatsWithOption("--quality") + ", " + std::to_string(low) + " à " +
                             std::to_string(high),
                         G::Output, false,
                         [low, high](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                             int v = 0;
                             if (!numberIn("--quality", value, low, high, v, error)) return false;
                             // Set for all five formats at once, since the output format may not
                             // be known yet while the options are read.
                             a.batch.options.jpegQuality = a.batch.options.webpQuality = a.batch.options.avifQuality =
                                 a.batch.options.heifQuality = a.batch.options.jxlQuality = v;
                             return true;
                         }});
        }
        r.push_back({{"--lossless"}, false, "", formatsWithOption("--lossless") + " sans perte", G::Output, false,
                     [](TConvertArguments& a, TParseState&, const std::string&, std::string&) {
                         a.batch.options.webpLossless = a.batch.options.jxlLossless = true;
                         return true;
                     }});
        {
            const auto [low, high] = formatOptionRange("--speed");
            r.push_back({{"--speed"}, true, "N",
                         "vitesse " + formatsWithOption("--speed") + ", " + std::to_string(low) + " (lent) à " +
                             std::to_string(high) + " (rapide)",
                         G::Output, false,
                         [low, high](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                             int v = 0;
                             if (!numberIn("--speed", value, low, high, v, error)) return false;
                             a.batch.options.avifSpeed = v;
                             return true;
                         }});
        }
        r.push_back({{"--dither"}, true, "none|fs",
                     "diffusion d'erreur " + formatsWithOption("--dither") + " où les couleurs\nsont choisies : fs (par défaut) ou none",
                     G::Output, false,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                         if (value != "none" && value != "fs") {
                             error = "« --dither » attend none ou fs : " + value;
                             return false;
                         }
                         a.batch.options.gifDither = value == "fs";
                         return true;
                     }});
        {
            const auto [low, high] = formatOptionRange("--colors");
            r.push_back({{"--colors"}, true, "N",
                         "couleurs " + formatsWithOption("--colors") + " au plus, " + std::to_string(low) + " à " +
                             std::to_string(high),
                         G::Output, false,
                         [low, high](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                             int v = 0;
                             if (!numberIn("--colors", value, low, high, v, error)) return false;
                             a.batch.options.gifColors = v;
                             return true;
                         }});
        }
        r.push_back({{"--interlace"}, false, "", formatsWithOption("--interlace") + " entrelacé", G::Output, false,
                     [](TConvertArguments& a, TParseState&, const std::string&, std::string&) {
                         a.batch.options.gifInterlace = true;
                         return true;
                     }});
        // What becomes of a photo's metadata, orientation, colours and date.
        auto flag = [&r](const char* name, const char* help, void (*set)(TBatchSettings&)) {
            // set is a plain function pointer, so only lambdas without captures can be given to
            // this helper. r is captured by reference and used only while the table is being
            // built.
            r.push_back({{name}, false, "", help, G::Output, false,
                         [set](TConvertArguments& a, TParseState&, const std::string&, std::string&) {
                             set(a.batch);
                             return true;
                         }});
        };
        flag("--strip", "sans EXIF, XMP ni IPTC dans la sortie",
             [](TBatchSettings& b) { b.metadata = TMetadataChoice::Strip; });
        flag("--strip-gps", "sans la position (GPS) dans la sortie", [](TBatchSettings& b) {
            // --strip already removes more, so this option must not weaken it. The result is the
            // same in both orders: --strip given later overwrites StripLocation, and given earlier
            // it is left alone.
            if (b.metadata != TMetadataChoice::Strip) b.metadata = TMetadataChoice::StripLocation;
        });
        flag("--keep-dates", "la sortie garde la date de modification de l'entrée",
             [](TBatchSettings& b) { b.keepDates = true; });
        flag("--no-auto-orient", "garde les pixels comme stockés, sans l'orientation EXIF",
             [](TBatchSettings& b) { b.autoOrient = false; });
        flag("--keep-profile", "garde les pixels et leur profil ICC au lieu de les convertir\nen sRGB",
             [](TBatchSettings& b) { b.keepProfile = true; });
        // The batch.
        r.push_back({{"--to"}, true, "FORMAT", WritableExtensionList(false), G::Batch, false,
                     [](TConvertArguments& a, TParseState& p, const std::string& value, std::string& error) {
                         const TFormatRow* format = FindExportFormat(value);
                         // A leading dot is refused, so it is --to png and not --to .png. An empty
                         // value is caught before its first character is read.
                         if (format == nullptr || value.empty() || value[0] == '.') {
                             error = "format inconnu « " + value + " » (" + WritableExtensionList(true) + ")";
                             return false;
                         }
                         p.to = value;
                         a.batch.kind = format->id;
                         return true;
                     }});
        r.push_back({{"--output-dir"}, true, "DOSSIER",
                     "les sorties dans DOSSIER (avec les sous-dossiers de\n--recursive) plutôt qu'à côté des entrées",
                     G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                         // An empty value, as from "--output-dir=", is an error rather than a
                         // setting that would quietly mean no folder.
                         if (value.empty()) {
                             error = "--output-dir attend un dossier";
                             return false;
                         }
                         a.batch.outputDir = value;
                         return true;
                     }});
        r.push_back({{"--on-exists"}, true, "skip|rename|overwrite",
                     "\nsortie déjà là : ignorer (par défaut), nommer nom-1,\n"
                     "nom-2… ou remplacer ; avec --frame all vers un format\n"
                     "fixe, les fichiers nom-001, nom-002… d'une ENTRÉE vont\n"
                     "ensemble : ignorés si l'un existe (skip), renommés\n"
                     "tous nom-1-001, nom-1-002… (rename)",
                     G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                         if (value == "skip") a.batch.onExists = TExistingPolicy::Skip;
                         else if (value == "rename") a.batch.onExists = TExistingPolicy::Rename;
                         else if (value == "overwrite") a.batch.onExists = TExistingPolicy::Overwrite;
                         else {
                             error = "--on-exists attend skip, rename ou overwrite : " + value;
                             return false;
                         }
                         return true;
                     }});
        r.push_back({{"--jobs"}, true, "N", "N images à la fois (par défaut : tous les cœurs)", G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                         // Parses straight into the settings; a refused number may stay there, but
                         // parsing ends with the error. There is no upper limit here: runBatch
                         // tells the user when the number is above MaxBatchJobs().
                         if (!parseInt(value, a.batch.jobs) || a.batch.jobs < 1) {
                             error = "nombre incorrect pour « --jobs » : " + value;
                             return false;
                         }
                         return true;
                     }});
        r.push_back({{"--memory"}, true, "TAILLE",
                     "mémoire des images en cours (octets, ou K, M, G ;\npar défaut la moitié de la mémoire disponible)",
                     G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                         if (!parseSize(value, a.batch.memoryBudget)) {
                             error = "taille incorrecte pour « --memory » : " + value;
                             return false;
                         }
                         return true;
                     }});
        r.push_back({{"--recursive", "-r"}, false, "", "parcourt aussi les sous-dossiers", G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string&, std::string&) {
                         a.batch.recursive = true;
                         return true;
                     }});
        r.push_back({{"--files-from"}, true, "FICHIER", "un chemin par ligne (- : l'entrée standard)", G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string&) {
                         // Only the name is kept. The list is read in runBatch, so parsing opens
                         // no list and does not touch standard input.
                         a.filesFrom = value;
                         return true;
                     }});
        r.push_back({{"-0", "--null"}, false, "", "chemins de --files-from séparés par des octets nuls", G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string&, std::string&) {
                         a.nulSeparated = true;
                         return true;
                     }});
        r.push_back({{"--shard"}, true, "K/N",
                     "ne convertit que la part K (0 à N-1) du lot, choisie par\nle chemin de chaque entrée sous son dossier",
                     G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                         const size_t slash = value.find('/');
                         // Parts count from 0: "2/4" gives k = 2 and n = 4, the third of four,
                         // while "4/4" is refused. In "1/2/3" the text after the first slash is
                         // "2/3", which is not a whole number, so that fails too.
                         int k = -1, n = 0;
                         if (slash == std::string::npos || !parseInt(value.substr(0, slash), k) ||
                             !parseInt(value.substr(slash + 1), n) || n < 1 || k < 0 || k >= n) {
                             error = "--shard attend K/N avec 0 ≤ K < N : " + value;
                             return false;
                         }
                         a.batch.shardIndex = k;
                         a.batch.shardCount = n;
                         return true;
                     }});
        // --json also goes with --info, so it does not need --to by itself.
        r.push_back({{"--json"}, false, "", "une ligne JSON par image sur la sortie standard", G::Batch, false,
                     [](TConvertArguments& a, TParseState&, const std::string&, std::string&) {
                         a.json = true;
                         return true;
                     }});
        r.push_back({{"--dry-run"}, false, "", "affiche ce qui serait écrit, sans rien écrire", G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string&, std::string&) {
                         a.dryRun = true;
                         return true;
                     }});
        r.push_back({{"--progress"}, false, "", "ligne d'avancement même hors d'un terminal", G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string&, std::string&) {
                         a.progress = true;
                         return true;
                     }});
        r.push_back({{"--name"}, true, "MOTIF",
                     "nom des sorties : {name}, {ext}, {n}, {n:4}, {width},\n{height}, {date}, {date:%Y-%m-%d}, {dir}, "
                     "{format}",
                     G::Batch, true,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                         try {
                             // Built only to see whether the constructor throws, so a bad pattern
                             // is a usage error before any input is looked at. The settings keep
                             // the text, not this object.
                             TNamePattern check(value);
                         } catch (const Exception& e) {
                             error = e.Message();
                             return false;
                         }
                         a.batch.namePattern = value;
                         return true;
                     }});
        // Presets (--preset itself is replaced by its options before parsing).
        r.push_back({{"--preset"}, true, "NOM", "les options du préréglage NOM (celles qui suivent\nl'emportent)",
                     G::Presets, false,
                     [](TConvertArguments&, TParseState&, const std::string&, std::string&) { return true; }});
        r.push_back({{"--save-preset"}, true, "NOM", "enregistre les options de la commande sous NOM", G::Presets, false,
                     [](TConvertArguments& a, TParseState&, const std::string& value, std::string& error) {
                         if (!ValidPresetName(value)) {
                             error = "nom de préréglage incorrect « " + value + " » (ni « / », ni « . » au début)";
                             return false;
                         }
                         a.savePreset = value;
                         return true;
                     }});
        r.push_back({{"--list-presets"}, false, "", "affiche les préréglages", G::Presets, false,
                     [](TConvertArguments&, TParseState& p, const std::string&, std::string&) {
                         p.listPresets = true;
                         return true;
                     }});
        // The other modes.
        r.push_back({{"--info"}, false, "", "affiche la taille et le format de ENTRÉE", G::Other, false,
                     [](TConvertArguments&, TParseState& p, const std::string&, std::string&) {
                         p.info = true;
                         return true;
                     }});
        r.push_back({{"--help", "-h"}, false, "", "affiche cette aide", G::Other, false,
                     [](TConvertArguments&, TParseState& p, const std::string&, std::string&) {
                         // This row also stops the reading, so a mistake after --help is not
                         // reported; one before it still is.
                         p.help = true;
                         return true;
                     },
                     true});
        r.push_back({{"--version"}, false, "", "affiche la version", G::Other, false,
                     [](TConvertArguments&, TParseState& p, const std::string&, std::string&) {
                         p.version = true;
                         return true;
                     },
                     true});
        return r;
    }();
    return rows;
}

// Names must match exactly; a shortened option is not recognised. The pointer stays valid for the
// rest of the program because the table is built once, and null means an unknown option.
const TOptionRow* findOption(const std::string& name) {
    for (const auto& row : convertOptions())
        for (const auto& n : row.names)
            if (n == name) return &row;
    return nullptr;
}

// The rows of group as --help shows them: the name and its value at the
// left, the help in a column at 22, continuation lines below it.
void printOptions(std::string& out, TOptionGroup group) {
    for (const auto& row : convertOptions()) {
        if (row.group != group) continue;
        // out already holds the lines before this one, so the width below is counted from here.
        const size_t start = out.size();
        out += ' ';
        for (size_t i = 0; i < row.names.size(); ++i) {
            out += i > 0 ? ", " : " ";
            out += row.names[i];
        }
        // The meta of a flag with an optional inline value is not shown, because takesValue is
        // false for it.
        if (row.takesValue) {
            out += ' ';
            out += row.meta;
        }
        // Counted in characters, not bytes, so an accent in a name or value would not push the
        // help column to the left.
        size_t width = 0;
        for (size_t i = start; i < out.size(); ++i) width += (static_cast<unsigned char>(out[i]) & 0xC0) != 0x80;
        // A help that starts with a new line begins below a long name.
        const std::string_view help = row.help;
        // Goes through the help line by line. The first line sits beside the name, later ones on
        // new lines indented by 22. A help that starts with a line end, like that of --on-exists,
        // has an empty first line, which prints nothing and moves the text below the name.
        for (size_t at = 0, line = 0;; ++line) {
            const size_t nl = help.find('\n', at);
            const std::string_view text = help.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
            if (line > 0) {
                out += '\n';
                out.append(22, ' ');
                out += text;
            } else if (!text.empty()) {
                // "  --jobs N" is 10 characters wide, so 12 spaces bring the help to column 22. A
                // name that already reaches the column gets two spaces instead, which also keeps
                // the subtraction from wrapping around below zero.
                out.append(width < 22 ? 22 - width : 2, ' ');
                out += text;
            }
            if (nl == std::string_view::npos) break;
            at = nl + 1;
        }
        out += '\n';
    }
}

}  // namespace

// The whole text is made first and written at once: standard output is one
// write, not one for every piece.
void printUsage(std::ostream& out) {
    std::string text;
    text.reserve(8192);
    text += "Usage : ";
    text += kProgram;
    text += " [EFFETS] ENTRÉE SORTIE\n        ";
    text += kProgram;
    text += " [EFFETS] --to FORMAT [OPTIONS DE LOT] ENTRÉE...\n        ";
    text += kProgram;
    text += " --info ENTRÉE\n\n"
            "Ouvre ENTRÉE comme le fait Lumivance, applique les effets dans l'ordre donné\n"
            "et enregistre l'image traitée dans SORTIE, au format de son extension\n";
    text += wrapped(outputFormatsHelp());
    text += "\n\n"
            "Avec --to, convertit un lot : chaque ENTRÉE est une image ou un dossier\n"
            "(ses images de tous les formats lisibles) ; chaque sortie prend le nom de son\n"
            "entrée avec l'extension de FORMAT, à côté de l'entrée ou sous --output-dir.\n\n"
            "Effets :\n";
    printOptions(text, TOptionGroup::Effect);
    text += "\nGéométrie (dans l'ordre donné, parmi les effets) :\n";
    printOptions(text, TOptionGroup::Geometry);
    text += "\nSortie :\n";
    printOptions(text, TOptionGroup::Output);
    text += "\nOptions de lot :\n";
    printOptions(text, TOptionGroup::Batch);
    text += "\nPréréglages :\n";
    printOptions(text, TOptionGroup::Presets);
    text += "\nAutres options :\n";
    printOptions(text, TOptionGroup::Other);
    // Written by hand because it describes two options used together, which no row of the table
    // stands for. The spaces repeat the 22 columns of printOptions.
    text += "  --info --json       les mêmes en JSON, et pour une animation ses images,\n"
            "                      leurs délais, la durée, les boucles, la palette\n\n"
            "Code de sortie : 0 réussi, 1 utilisation incorrecte, 2 ENTRÉE illisible,\n"
            "3 SORTIE (ou la sortie standard) impossible à écrire, 4 effet impossible à appliquer.\n"
            "En lot : 0 si chaque image est convertie ou ignorée ; sinon le plus grand\n"
            "code des images en échec (2, 3 ou 4) ; 130 si interrompu par Ctrl-C.\n";
    // Does not flush or check the stream; RunConvert calls checkWritten right after.
    out.write(text.data(), std::streamsize(text.size()));
}


// Gives one entry per name, so "--recursive" and "-r" both appear. The second member tells whether
// the next argument belongs to the option.
std::vector<std::pair<std::string, bool>> ConvertOptionNames() {
    std::vector<std::pair<std::string, bool>> names;
    for (const auto& row : convertOptions())
        for (const auto& n : row.names) names.emplace_back(n, row.takesValue);
    return names;
}

// The preset functions are given this list to tell, in a row of arguments, an option standing
// alone from one followed by its value. Options with an optional inline value are included, since
// they never use the next argument.
std::vector<std::string> ConvertFlagOptions() {
    std::vector<std::string> flags;
    for (const auto& [name, takesValue] : ConvertOptionNames())
        if (!takesValue) flags.push_back(name);
    return flags;
}

namespace {

// Options that say how a batch runs or what to show, not what a
// conversion does: a preset does not keep them.
bool runOption(const std::string& name) {
    // Compared by exact name, so each alias needs its own entry. --to is not listed, which lets a
    // preset keep its output format. An option row added for running a batch belongs here as well,
    // or --save-preset would store it.
    static const char* const names[] = {"--output-dir", "--on-exists", "--jobs", "--memory", "--shard",
                                        "--files-from", "--recursive", "-r", "-0", "--null", "--json",
                                        "--dry-run", "--progress", "--info", "--save-preset", "--list-presets",
                                        "--preset", "--help", "-h", "--version"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The options of args a preset keeps: everything but the files and the
// options of runOption, each with its value.
std::vector<std::string> presetArgumentsOf(const std::vector<std::string>& args) {
    // Walks the arguments without applying them. From "--quality 80 --jobs 4 a.png" it keeps
    // "--quality" and "80": --jobs is a run option, its 4 is stepped over, and the file is no
    // option.
    const std::vector<std::string> flags = ConvertFlagOptions();
    std::vector<std::string> kept;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;
        if (arg.empty() || arg[0] != '-' || arg == "-") continue;
        // An option written with "=" carries its value in the same argument, so the next one must
        // not be taken with it.
        const bool inlineValue = arg.find('=') != std::string::npos;
        const std::string name = arg.substr(0, arg.find('='));
        const bool takes = !inlineValue && std::find(flags.begin(), flags.end(), name) == flags.end();
        if (!runOption(name)) {
            kept.push_back(arg);
            if (takes && i + 1 < args.size()) kept.push_back(args[i + 1]);
        }
        // The value is stepped over even when its option is dropped. Otherwise a value that starts
        // with a dash would be read as an option and could be saved.
        if (takes) ++i;
    }
    return kept;
}

}  // namespace

// Works in stages: presets are replaced by their arguments, the options are applied through the
// table, the geometry is settled, and only then is the mode chosen. On false error says why, and a
// may be partly filled, so it should not be used.
bool ParseConvertArguments(const std::vector<std::string>& given, TConvertArguments& a, std::string& error) {
    // --preset NAME is replaced by the preset's options, so the options
    // after it take precedence; its geometry steps give way to any the
    // command itself gives.
    std::vector<std::string> args;
    // Runs parallel to args and tells for each argument whether a preset supplied it, so both must
    // grow together.
    std::vector<bool> fromPreset;
    for (size_t i = 0; i < given.size(); ++i) {
        const std::string& arg = given[i];
        if (arg == "--") {
            // Everything from "--" on is copied unread, so a file called --preset can be named
            // after it. The "--" itself goes along because the second loop needs it to know where
            // the files start.
            args.insert(args.end(), given.begin() + long(i), given.end());
            fromPreset.resize(args.size(), false);
            break;
        }
        if (arg == "--preset" || arg.rfind("--preset=", 0) == 0) {
            std::string name;
            // "--preset=" is nine characters long, and the name is what follows.
            if (arg != "--preset") name = arg.substr(9);
            else if (i + 1 < given.size()) name = given[++i];
            else {
                error = "l'option « --preset » attend un nom";
                return false;
            }
            std::optional<TPreset> preset;
            try {
                preset = FindPreset(name, ConvertFlagOptions());
            } catch (const Exception& e) {
                error = e.Message();
                return false;
            }
            if (!preset) {
                error = "préréglage inconnu « " + name + " » (--list-presets les affiche)";
                return false;
            }
            // The inserted arguments are not searched for a further --preset, as this loop runs
            // over given and not over args; presets therefore do not nest.
            args.insert(args.end(), preset->arguments.begin(), preset->arguments.end());
            // resize marks only the arguments just added; the marks of the earlier ones stay as
            // they were.
            fromPreset.resize(args.size(), true);
            continue;
        }
        args.push_back(arg);
        fromPreset.push_back(false);
    }
    bool onlyFiles = false;
    TParseState p;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Taken before i can move on to the option's value, so the mark is that of the option
        // itself.
        p.fromPreset = fromPreset[i];
        // A lone "-" counts as a file name, not as an option, and so does an empty argument.
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            a.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        std::string name = arg, inlineValue;
        bool hasInline = false;
        // Only long options are split at "=". "-r=x" keeps its whole text as a name, is not found
        // in the table and is reported as unknown.
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
        }
        const TOptionRow* row = findOption(name);
        if (row == nullptr) {
            error = "option inconnue « " + arg + " »";
            return false;
        }
        std::string value;
        if (row->takesValue) {
            if (hasInline) {
                value = inlineValue;
            } else if (i + 1 < args.size()) {
                // The next argument is the value even when it starts with a dash, which is what
                // allows negative numbers for effects.
                value = args[++i];
            } else {
                error = "l'option « " + name + " » attend " + (row->group == TOptionGroup::Effect ? "un nombre" : "une valeur");
                return false;
            }
        } else if (hasInline && row->inlineValue) {
            value = inlineValue;
        } else if (hasInline) {
            error = "l'option « " + name + " » ne prend pas de valeur";
            return false;
        }
        if (!row->apply(a, p, value, error)) return false;
        if (row->needsBatch) p.batchOption = true;
        if (row->stops) break;
    }
    // The command's own geometry steps replace those of a preset.
    if (std::find(p.stepFromPreset.begin(), p.stepFromPreset.end(), false) != p.stepFromPreset.end()) {
        // Reached only when the command gave at least one step of its own; all steps of the preset
        // are then dropped together, not merged. If a preset gives a crop and a resize and the
        // command a rotation, only the rotation stays. Effects from the preset are kept.
        std::vector<TPlacedGeometryStep> own;
        for (size_t k = 0; k < a.batch.geometry.size(); ++k)
            if (!p.stepFromPreset[k]) own.push_back(a.batch.geometry[k]);
        a.batch.geometry = std::move(own);
    }
    {
        // Done after the replacement above, so a modifier reaches the steps that remain. The steps
        // are copied out without their positions and written back by index, which relies on
        // ApplyResizeModifiers keeping their number and order.
        std::vector<TGeometryStep> steps;
        for (const auto& g : a.batch.geometry) steps.push_back(g.step);
        ApplyResizeModifiers(steps, p.modifiers);
        for (size_t k = 0; k < steps.size(); ++k) a.batch.geometry[k].step = steps[k];
    }
    // Uses the arguments with presets already replaced, so a preset saved from another one holds
    // all its options and does not depend on it.
    if (!a.savePreset.empty()) a.presetArguments = presetArgumentsOf(args);
    // The order of these tests is the order of precedence between modes. Help comes first, so a
    // command that asks for it is not turned away for missing files.
    if (p.help) {
        a.mode = TConvertArguments::TMode::Help;
        return true;
    }
    // --save-preset without any input only saves. With files it is not a mode of its own: the
    // preset is saved and the conversion follows.
    if (p.listPresets || (!a.savePreset.empty() && a.files.empty() && a.filesFrom.empty())) {
        a.mode = TConvertArguments::TMode::Presets;
        return true;
    }
    if (p.version) {
        a.mode = TConvertArguments::TMode::Version;
        return true;
    }
    if (p.info) {
        // --json is allowed here because its row does not need a batch. Options that do are
        // refused through batchOption, and --to through p.to.
        if (a.files.size() != 1 || !a.batch.effects.empty() || !a.batch.steps.empty() || !a.batch.geometry.empty() ||
            !p.to.empty() || p.batchOption) {
            error = "--info attend un seul fichier, sans effet";
            return false;
        }
        a.mode = TConvertArguments::TMode::Info;
        return true;
    }
    if (!p.to.empty()) {
        a.mode = TConvertArguments::TMode::Batch;
        if (a.files.empty() && a.filesFrom.empty()) {
            error = "ENTRÉE attendue (images, dossiers ou --files-from)";
            return false;
        }
        return true;
    }
    // Reached without --to and without --info, so a --json left at this point has nothing to
    // report on.
    if (p.batchOption || a.json) {
        error = "les options de lot demandent --to FORMAT";
        return false;
    }
    a.mode = TConvertArguments::TMode::Single;
    if (a.files.size() != 2) {
        error = a.files.size() < 2 ? "ENTRÉE et SORTIE attendues" : "trop de fichiers";
        return false;
    }
    return true;
}

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return RunConvert(args, out, err, std::cin);
}

// Parses first and lets nothing else happen on a usage error. The return value is the exit status
// of the program.
int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in) {
    TConvertArguments a;
    std::string error;
    if (!ParseConvertArguments(args, a, error)) return usageError(err, error);
    // Help and version are answered ahead of everything else, so adding --help to a command with
    // --save-preset saves nothing.
    switch (a.mode) {
        case TConvertArguments::TMode::Help: printUsage(out); return checkWritten(out, err);
        case TConvertArguments::TMode::Version:
            out << kProgram << " (Lumivance) " << LUMIVANCE_VERSION << "\n";
            return checkWritten(out, err);
        default: break;
    }
    if (!a.savePreset.empty()) {
        try {
            TPreset preset{a.savePreset, "", a.presetArguments, false};
            // Saving under an existing name replaces the options but keeps the description, which
            // the command line has no option to set.
            if (auto old = FindPreset(a.savePreset, ConvertFlagOptions())) preset.description = old->description;
            const std::string path = SavePreset(preset, ConvertFlagOptions());
            // Goes to standard error because a conversion may follow whose JSON report needs
            // standard output to itself.
            err << kProgram << ": préréglage « " << a.savePreset << " » enregistré dans " << path << "\n";
        } catch (const Exception& e) {
            err << kProgram << ": " << e.Message() << "\n";
            // A preset that could not be saved ends the command, even when files to convert were
            // given with it.
            return kConvertOutputFailed;
        }
    }
    if (a.mode == TConvertArguments::TMode::Presets) {
        // When a preset was just saved there is nothing to list, so a command with both preset
        // options and no files only saves.
        if (a.savePreset.empty()) {
            std::vector<std::string> warnings;
            for (const TPreset& p : ListPresets(ConvertFlagOptions(), &warnings)) {
                out << p.name << (p.builtIn ? " (intégré)" : "") << " : " << p.description << "\n   ";
                for (const auto& arg : p.arguments) out << ' ' << arg;
                out << "\n";
            }
            for (const auto& w : warnings) err << kProgram << ": " << w << "\n";
        }
        return checkWritten(out, err);
    }
    // Has to come before the modes that open pictures. Help, version and the preset modes have
    // returned by now and do without it.
    RegisterPictureKinds();
    switch (a.mode) {
        case TConvertArguments::TMode::Info:
            // files[0] exists because parsing accepts --info only with exactly one file.
            return a.json ? runInfoJson(a.files[0], out, err) : runInfo(a.files[0], out, err);
        // Standard input is passed on for "--files-from -", the one case in which the batch reads
        // it.
        case TConvertArguments::TMode::Batch: return runBatch(a, out, err, in);
        default: return runSingle(a, err);
    }
}

}  // namespace lumivance
