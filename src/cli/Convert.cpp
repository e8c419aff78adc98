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
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "codecs/ByteReader.h"
#include "codecs/AnimationFrames.h"
#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "codecs/webp/WebPImage.h"
#include "convert/ConvertJob.h"
#include "convert/Effects.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Bitmap.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"
#include "runtime/FileNames.h"
#include "runtime/ResourceLimit.h"
#include "runtime/Stream.h"

#ifndef LUMIVANCE_VERSION
#define LUMIVANCE_VERSION "1.2"
#endif

namespace lumivance {

namespace {

constexpr const char* kProgram = "lumivance-convert";

// Where a UTF-8 sequence starts at s[i]: its length, 0 when the bytes there
// are not one (a lone continuation byte, an overlong form, a surrogate, a
// cut sequence).
size_t utf8Length(const unsigned char* s, size_t i, size_t n) {
    const unsigned char c = s[i];
    if (c < 0x80) return 1;
    const size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (len == 0 || i + len > n) return 0;
    for (size_t k = 1; k < len; ++k)
        if ((s[i + k] & 0xC0) != 0x80) return 0;
    if (len == 3) {
        const unsigned cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    }
    if (len == 4) {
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
    auto byte = [&](unsigned char b) {
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 15];
    };
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        const size_t len = utf8Length(s, i, n);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F || len == 0) {
            byte(c);
        } else if (len == 2 && c == 0xC2 && s[i + 1] < 0xA0) {
            byte(c), byte(s[i + 1]);  // U+0080 to U+009F: the C1 controls
            i += 2;
            continue;
        } else {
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

bool progressTerminal = false;

// One setting of the output files: its name, whether it takes a number,
// and the export option it sets. Valid in single and batch mode.
struct TOutputOption {
    const char* name;
    const char* help;
    bool takesValue;
    int low, high;  // the values allowed
    void (*apply)(TExportOptions&, int);
};

const std::vector<TOutputOption>& outputOptions() {
    static const std::vector<TOutputOption> options = {
        {"--quality", "qualité JPEG, WebP ou AVIF, 0 à 100", true, 0, 100,
         [](TExportOptions& o, int v) { o.jpegQuality = o.webpQuality = o.avifQuality = v; }},
        {"--lossless", "WebP sans perte", false, 0, 0, [](TExportOptions& o, int) { o.webpLossless = true; }},
        {"--speed", "vitesse AVIF, 0 (lent) à 10 (rapide)", true, 0, 10,
         [](TExportOptions& o, int v) { o.avifSpeed = v; }},
    };
    return options;
}

const TOutputOption* findOutputOption(const std::string& name) {
    for (const auto& o : outputOptions())
        if (name == o.name) return &o;
    return nullptr;
}

void printUsage(std::ostream& out) {
    out << "Usage : " << kProgram << " [EFFETS] ENTRÉE SORTIE\n"
        << "        " << kProgram << " [EFFETS] --to FORMAT [OPTIONS DE LOT] ENTRÉE...\n"
        << "        " << kProgram << " --info ENTRÉE\n\n"
        << "Ouvre ENTRÉE comme le fait Lumivance, applique les effets dans l'ordre donné\n"
        << "et enregistre l'image traitée dans SORTIE, au format de son extension\n"
        << "(.bmp, .jpg/.jpeg (qualité 80), .pcx, .png, .tga, .tif/.tiff, .ico en 32 × 32,\n"
        << ".webp (qualité 80), .avif (qualité 60, vitesse 6)).\n\n"
        << "Avec --to, convertit un lot : chaque ENTRÉE est une image ou un dossier\n"
        << "(ses images de tous les formats lisibles) ; chaque sortie prend le nom de son\n"
        << "entrée avec l'extension de FORMAT, à côté de l'entrée ou sous --output-dir.\n\n"
        << "Effets :\n";
    for (const auto& o : EffectOptions()) {
        std::string left = std::string("  ") + o.option + (o.takesValue ? " N" : "");
        out << left << std::string(left.size() < 22 ? 22 - left.size() : 1, ' ') << o.help << "\n";
    }
    out << "\nSortie :\n"
        << "  --frame N|all       l'image N d'une animation (1 = la première), ou toutes :\n"
        << "                      un fichier animé en .png (APNG) ou .webp, sinon\n"
        << "                      nom-001.ext, nom-002.ext… ; en lot, pour chaque ENTRÉE\n"
        << "                      (une image fixe n'a que l'image 1)\n";
    for (const auto& o : outputOptions()) {
        std::string left = std::string("  ") + o.name + (o.takesValue ? " N" : "");
        out << left << std::string(left.size() < 22 ? 22 - left.size() : 1, ' ') << o.help << "\n";
    }
    out << "\nOptions de lot :\n"
        << "  --to FORMAT         bmp, jpg, pcx, png, tga, tif, ico, webp ou avif\n"
        << "  --output-dir DOSSIER  les sorties dans DOSSIER (avec les sous-dossiers de\n"
        << "                      --recursive) plutôt qu'à côté des entrées\n"
        << "  --on-exists skip|rename|overwrite\n"
        << "                      sortie déjà là : ignorer (par défaut), nommer nom-1,\n"
        << "                      nom-2… ou remplacer ; avec --frame all vers un format\n"
        << "                      fixe, les fichiers nom-001, nom-002… d'une ENTRÉE vont\n"
        << "                      ensemble : ignorés si l'un existe (skip), renommés\n"
        << "                      tous nom-1-001, nom-1-002… (rename)\n"
        << "  --jobs N            N images à la fois (par défaut : tous les cœurs)\n"
        << "  --memory TAILLE     mémoire des images en cours (octets, ou K, M, G ;\n"
        << "                      par défaut la moitié de la mémoire disponible)\n"
        << "  --recursive         parcourt aussi les sous-dossiers\n"
        << "  --files-from FICHIER  un chemin par ligne (- : l'entrée standard)\n"
        << "  -0                  chemins de --files-from séparés par des octets nuls\n"
        << "  --shard K/N         ne convertit que la part K (0 à N-1) du lot, choisie par\n"
        << "                      le chemin de chaque entrée sous son dossier\n"
        << "  --json              une ligne JSON par image sur la sortie standard\n"
        << "  --dry-run           affiche ce qui serait écrit, sans rien écrire\n"
        << "  --progress          ligne d'avancement même hors d'un terminal\n"
        << "\nAutres options :\n"
        << "  --info              affiche la taille et le format de ENTRÉE\n"
        << "  --info --json       les mêmes en JSON, et pour une animation ses images,\n"
        << "                      leurs délais, la durée, les boucles, la palette\n"
        << "  --help              affiche cette aide\n"
        << "  --version           affiche la version\n\n"
        << "Code de sortie : 0 réussi, 1 utilisation incorrecte, 2 ENTRÉE illisible,\n"
        << "3 SORTIE (ou la sortie standard) impossible à écrire, 4 effet impossible à appliquer.\n"
        << "En lot : 0 si chaque image est convertie ou ignorée ; sinon le plus grand\n"
        << "code des images en échec (2, 3 ou 4) ; 130 si interrompu par Ctrl-C.\n";
}

// What was printed on standard output must have reached it (a full disk or
// a closed descriptor is a failure to write, not a success).
int checkWritten(std::ostream& out, std::ostream& err) {
    out.flush();
    if (out) return kConvertDone;
    err << kProgram << ": sortie standard: " << kMsgStreamWriteError << "\n";
    return kConvertOutputFailed;
}

int usageError(std::ostream& err, const std::string& what) {
    printMessage(err, what);
    err << "Essayez « " << kProgram << " --help » pour plus d'informations.\n";
    return kConvertUsage;
}

bool parseInt(const std::string& text, int& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end;
}

bool parseSize(const std::string& text, int64_t& bytes) {
    if (text.empty()) return false;
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin || value <= 0) return false;
    std::string unit(ptr, end);
    if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'o')) unit.pop_back();
    if (!unit.empty() && unit.back() == 'i') unit.pop_back();
    int shift = 0;
    if (unit.empty()) shift = 0;
    else if (unit == "K" || unit == "k") shift = 10;
    else if (unit == "M") shift = 20;
    else if (unit == "G") shift = 30;
    else if (unit == "T") shift = 40;
    else return false;
    if (value > (INT64_MAX >> shift)) return false;
    bytes = value << shift;
    return true;
}

// Loads input for --info and returns its size in bytes: a regular file's
// from the file system; a FIFO or device has none to look up, so its size is
// what was read from it.
// What --info tells of a picture.
struct TInfoFacts {
    std::string kind;  // the graphic's class name
    int width = 0, height = 0;
    long long bytes = -1;
    bool animatedWebP = false;
};

TInfoFacts factsOf(const TPicture& picture, long long bytes) {
    TInfoFacts facts;
    facts.kind = picture.Graphic()->ClassName();
    facts.width = picture.Width();
    facts.height = picture.Height();
    facts.bytes = bytes;
    const auto* webp = dynamic_cast<const TWebPGraphic*>(picture.Graphic());
    facts.animatedWebP = webp != nullptr && webp->Animated();
    return facts;
}

TInfoFacts loadForInfo(const std::string& input) {
    CheckInputExists(input);
    const std::string ext = ExtractFileExt(input);
    const TGraphicClass* kind = FileFormats().FindExt(ext);
    if (kind == nullptr) throw EInvalidGraphic(FormatMessage(kMsgUnknownExtension, {ext}));
    struct stat st {};
    const bool regular = ::stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    TPicture picture;
    std::unique_ptr<TStream> stream;
    if (regular && std::string(kind->name) == TWebPGraphic::StaticClass().name) {
        // A WebP's size is in its headers: a few bytes may describe a
        // canvas of gigabytes, which is not decoded to be measured.
        stream = OpenInputFile(input);
        const std::vector<uint8_t> bytes = ReadStreamForDecoding(*stream, kMsgInvalidWebP);
        const TWebPHeader header = ReadWebPHeader(bytes);
        return TInfoFacts{TWebPGraphic::StaticClass().name, header.width, header.height,
                          static_cast<long long>(st.st_size), header.animated};
    }
    if (regular) {
        picture.LoadFromFile(input);
        return factsOf(picture, static_cast<long long>(st.st_size));
    }
    stream = OpenInputFile(input);
    std::unique_ptr<TGraphic> graphic = kind->create();
    graphic->LoadFromStream(*stream);
    const long long bytes = static_cast<long long>(stream->Size());
    picture.TakeGraphic(std::move(graphic));
    return factsOf(picture, bytes);
}

// loadForInfo with every failure (running out of memory included) told on
// err; false when the input could not be read.
bool loadInfo(const std::string& input, TInfoFacts& facts, std::ostream& err) {
    try {
        facts = loadForInfo(input);
        return true;
    } catch (...) {
        const std::string message = FailureMessage(std::current_exception());
        if (!message.empty()) printMessage(err, input + ": " + message);
        return false;
    }
}

int runInfo(const std::string& input, std::ostream& out, std::ostream& err) {
    TInfoFacts facts;
    if (!loadInfo(input, facts, err)) return kConvertInputFailed;
    out << input << ": " << facts.width << " × " << facts.height << " pixels, " << facts.kind << ", " << facts.bytes
        << " octets\n";
    return checkWritten(out, err);
}

int phaseStatus(TConvertPhase phase) {
    switch (phase) {
        case TConvertPhase::Read: return kConvertInputFailed;
        case TConvertPhase::Effect: return kConvertEffectFailed;
        case TConvertPhase::Write: return kConvertOutputFailed;
        case TConvertPhase::None: break;
    }
    return kConvertDone;
}

int runSingle(const TConvertArguments& a, std::ostream& err) {
    const std::string& input = a.files[0];
    const std::string& output = a.files[1];
    const TExportFormat* format = FindExportFormat(ExtractFileExt(output));
    if (format == nullptr)
        return usageError(err, output + ": extension de sortie inconnue (.bmp, .jpg, .jpeg, .pcx, .png, .tga, .tif, "
                                        ".tiff, .ico, .webp ou .avif)");
    TConvertJob job;
    job.input = input;
    job.effects = a.effects;
    job.kind = format->kind;
    job.output = output;  // the TGA question is answered OK
    job.options = a.batch.options;
    job.frame = a.batch.frame;
    const TConvertOutcome outcome = RunConvertJob(job);
    for (const auto& w : outcome.warnings) printMessage(err, input + ": avertissement : " + w);
    if (outcome.failedPhase == TConvertPhase::None) return kConvertDone;
    const std::string& file = outcome.failedPhase != TConvertPhase::Write ? input
                              : outcome.failedFile.empty()                 ? output
                                                                           : outcome.failedFile;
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
// WebP) also its frames, their delays, the total duration and the loop
// count, and for a GIF its palette size, transparent index and interlacing.
int runInfoJson(const std::string& input, std::ostream& out, std::ostream& err) {
    TInfoFacts info;
    if (!loadInfo(input, info, err)) return kConvertInputFailed;
    // The object is written whole or not at all.
    std::ostringstream json;
    json << "{\"file\":" << jsonString(input) << ",\"kind\":" << jsonString(info.kind)
         << ",\"width\":" << info.width << ",\"height\":" << info.height << ",\"bytes\":" << info.bytes;
    const std::string& kind = info.kind;
    if (kind == "TGIFImage" || info.animatedWebP) {
        TAnimationFacts facts;
        TAnimation animation;
        try {
            // The delays and the count only: no frame is held.
            animation = LoadAnimation(input, &facts, 0, /*keepPictures=*/false);
        } catch (...) {
            const std::string message = FailureMessage(std::current_exception());
            if (!message.empty()) printMessage(err, input + ": " + message);
            return kConvertInputFailed;
        }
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
    out << json.str() << "}\n";
    return checkWritten(out, err);
}

std::string jsonLine(const TBatchItem& item, const char* status) {
    std::ostringstream o;
    o << "{\"input\":" << jsonString(item.input.path) << ",\"output\":" << jsonString(item.output)
      << ",\"status\":\"" << status << "\",\"message\":" << jsonString(item.message) << ",\"width\":" << item.width
      << ",\"height\":" << item.height << ",\"bytes\":" << item.bytes << ",\"milliseconds\":" << item.milliseconds;
    if (item.files > 1) o << ",\"files\":" << item.files;
    o << "}";
    return o.str();
}

std::string duration(double seconds) {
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
    for (auto& c : s)
        if (c == '.') c = ',';
    return s;
}

// planned: pictures refused before the run, which take no time.
std::string progressLine(const TBatchCounts& c, int planned, double seconds) {
    const double rate = seconds > 0 ? (c.done - planned) / seconds : 0;
    std::string line = std::to_string(c.done) + "/" + std::to_string(c.total);
    if (c.failed > 0) line += " · " + std::to_string(c.failed) + (c.failed == 1 ? " échec" : " échecs");
    line += " · " + decimal(rate) + " images/s";
    if (rate > 0 && c.done < c.total) line += " · reste " + duration((c.total - c.done) / rate);
    return line;
}

int runBatch(TConvertArguments& a, std::ostream& out, std::ostream& err, std::istream& in) {
    a.batch.effects = a.effects;
    std::vector<std::string> paths = a.files;
    if (!a.filesFrom.empty()) {
        std::string text;
        if (a.filesFrom == "-") {
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            std::ifstream list(a.filesFrom, std::ios::binary);
            if (!list) {
                printMessage(err, a.filesFrom + ": Impossible d'ouvrir le fichier " + a.filesFrom);
                return kConvertInputFailed;
            }
            text.assign(std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>());
        }
        for (auto& p : SplitPathList(text, a.nulSeparated)) paths.push_back(std::move(p));
    }
    if (paths.empty()) return usageError(err, "aucune ENTRÉE à convertir");

    std::vector<std::string> errors, notes;
    std::vector<TBatchInput> inputs = CollectInputs(paths, a.batch.recursive, errors, a.batch.outputDir, &notes);
    int status = kConvertDone;
    for (const auto& e : errors) {
        printMessage(err, e);
        status = std::max<int>(status, kConvertInputFailed);
    }
    for (const auto& n : notes) printMessage(err, n);
    if (a.batch.jobs > MaxBatchJobs())
        err << kProgram << ": --jobs " << a.batch.jobs << " ramené à " << MaxBatchJobs()
            << " (quatre images par cœur au plus)\n";
    std::vector<TBatchItem> items = PlanBatch(inputs, a.batch);

    if (a.dryRun) {
        for (const auto& item : items) {
            const bool left = item.status == TItemStatus::Skipped;  // already an output of these settings
            const bool taken = !left && item.status != TItemStatus::Failed &&
                               a.batch.onExists == TExistingPolicy::Skip &&
                               [&] { struct stat st {}; return ::lstat(item.output.c_str(), &st) == 0; }();
            if (a.json) {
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
            if (item.status == TItemStatus::Failed) status = std::max(status, phaseStatus(item.failedPhase));
        }
        return std::max(status, checkWritten(out, err));
    }

    int planned = 0;
    for (const auto& item : items) planned += item.status == TItemStatus::Failed || item.status == TItemStatus::Skipped;
    TBatchRun run(std::move(items), a.batch);
    std::mutex outLock;
    const bool showProgress = a.progress || progressTerminal;
    bool progressShown = false;
    run.OnItemDone = [&](const TBatchItem& item, size_t) {
        std::lock_guard guard(outLock);
        if (a.json) {
            out << jsonLine(item, StatusName(item.status)) << "\n";
            out.flush();
        } else if (item.status == TItemStatus::Failed ||
                   (item.status == TItemStatus::Ok && !item.message.empty())) {
            // The message (or an ok picture's warning) takes the progress
            // line's place; the line comes back below it.
            if (progressShown) err << "\r\033[K";
            progressShown = false;
            printMessage(err, item.input.path + ": " + item.message);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::thread runner([&] { run.Run(); });
    std::string lastLine;
    // The line is redrawn at most ten times a second, however fast pictures end.
    auto lastDraw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    for (;;) {
        const TBatchCounts c = run.Counts();
        if (ConvertStopRequested() && !run.Cancelled()) run.Cancel();
        const bool over = c.done == c.total || (run.Cancelled() && c.running == 0);
        const auto now = std::chrono::steady_clock::now();
        if (showProgress && (over || now - lastDraw >= std::chrono::milliseconds(100))) {
            const std::string line = progressLine(c, planned, seconds());
            std::lock_guard guard(outLock);
            if (line != lastLine || !progressShown) {
                err << "\r\033[K" << line;
                err.flush();
                lastLine = line;
                progressShown = true;
                lastDraw = now;
            }
        }
        if (over) break;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            lastDraw + std::chrono::milliseconds(100) - now);
        run.WaitForChange(static_cast<int>(std::clamp<int64_t>(wait.count(), 1, 100)));
    }
    runner.join();
    if (progressShown) err << "\n";

    const TBatchCounts c = run.Counts();
    for (const auto& item : run.Items())
        if (item.status == TItemStatus::Failed) status = std::max(status, phaseStatus(item.failedPhase));
    std::string summary = std::to_string(c.ok) + (c.ok == 1 ? " convertie" : " converties") + ", " +
                          std::to_string(c.skipped) + (c.skipped == 1 ? " ignorée" : " ignorées") + ", " +
                          std::to_string(c.failed) + " en échec sur " + std::to_string(c.total) + " en " +
                          decimal(seconds()) + " s";
    if (run.Cancelled()) {
        summary += " ; interrompu, " + std::to_string(c.total - c.done) + " non commencées";
        status = kConvertInterrupted;
    }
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

std::atomic<bool>& ConvertStopRequested() { return stopRequested; }

void SetConvertProgressTerminal(bool terminal) { progressTerminal = terminal; }

bool ParseConvertArguments(const std::vector<std::string>& args, TConvertArguments& a, std::string& error) {
    bool onlyFiles = false;
    bool info = false, help = false, version = false;
    bool batchOption = false;
    std::string to;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            a.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            help = true;
            break;
        }
        if (arg == "--version") {
            version = true;
            break;
        }
        if (arg == "--info") {
            info = true;
            continue;
        }
        std::string name = arg, inlineValue;
        bool hasInline = false;
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
        }
        auto value = [&](std::string& text) {
            if (hasInline) {
                text = inlineValue;
                return true;
            }
            if (i + 1 < args.size()) {
                text = args[++i];
                return true;
            }
            error = "l'option « " + name + " » attend une valeur";
            return false;
        };
        auto flag = [&] {
            if (!hasInline) return true;
            error = "l'option « " + name + " » ne prend pas de valeur";
            return false;
        };
        std::string text;
        if (name == "--to") {
            if (!value(to)) return false;
            const TExportFormat* format = FindExportFormat(to);
            if (format == nullptr || to.empty() || to[0] == '.') {
                error = "format inconnu « " + to + " » (bmp, jpg, jpeg, pcx, png, tga, tif, tiff, ico, webp ou avif)";
                return false;
            }
            a.batch.kind = format->kind;
            continue;
        }
        if (name == "--output-dir") {
            if (!value(a.batch.outputDir)) return false;
            if (a.batch.outputDir.empty()) {
                error = "--output-dir attend un dossier";
                return false;
            }
            batchOption = true;
            continue;
        }
        if (name == "--on-exists") {
            if (!value(text)) return false;
            if (text == "skip") a.batch.onExists = TExistingPolicy::Skip;
            else if (text == "rename") a.batch.onExists = TExistingPolicy::Rename;
            else if (text == "overwrite") a.batch.onExists = TExistingPolicy::Overwrite;
            else {
                error = "--on-exists attend skip, rename ou overwrite : " + text;
                return false;
            }
            batchOption = true;
            continue;
        }
        if (name == "--jobs") {
            if (!value(text)) return false;
            if (!parseInt(text, a.batch.jobs) || a.batch.jobs < 1) {
                error = "nombre incorrect pour « --jobs » : " + text;
                return false;
            }
            batchOption = true;
            continue;
        }
        if (name == "--memory") {
            if (!value(text)) return false;
            if (!parseSize(text, a.batch.memoryBudget)) {
                error = "taille incorrecte pour « --memory » : " + text;
                return false;
            }
            batchOption = true;
            continue;
        }
        if (name == "--shard") {
            if (!value(text)) return false;
            const size_t slash = text.find('/');
            int k = -1, n = 0;
            if (slash == std::string::npos || !parseInt(text.substr(0, slash), k) ||
                !parseInt(text.substr(slash + 1), n) || n < 1 || k < 0 || k >= n) {
                error = "--shard attend K/N avec 0 ≤ K < N : " + text;
                return false;
            }
            a.batch.shardIndex = k;
            a.batch.shardCount = n;
            batchOption = true;
            continue;
        }
        if (name == "--files-from") {
            if (!value(a.filesFrom)) return false;
            batchOption = true;
            continue;
        }
        if (name == "--recursive" || name == "-r") {
            if (!flag()) return false;
            a.batch.recursive = true;
            batchOption = true;
            continue;
        }
        if (name == "-0" || name == "--null") {
            if (!flag()) return false;
            a.nulSeparated = true;
            batchOption = true;
            continue;
        }
        if (name == "--json" || name == "--dry-run" || name == "--progress") {
            if (!flag()) return false;
            (name == "--json" ? a.json : name == "--dry-run" ? a.dryRun : a.progress) = true;
            if (name != "--json") batchOption = true;  // --json also goes with --info
            continue;
        }
        if (name == "--frame") {
            if (!value(a.frame)) return false;
            int n = 0;
            if (a.frame != "all" && (!parseInt(a.frame, n) || n < 1)) {
                error = "--frame attend un numéro d'image (1 = la première) ou all : " + a.frame;
                return false;
            }
            a.batch.frame = a.frame == "all" ? kAllFrames : n;
            continue;
        }
        if (const TOutputOption* o = findOutputOption(name)) {
            int number = 0;
            if (o->takesValue) {
                if (!value(text)) return false;
                if (!parseInt(text, number) || number < o->low || number > o->high) {
                    error = std::string("« ") + o->name + " » attend un nombre de " + std::to_string(o->low) + " à " +
                            std::to_string(o->high) + " : " + text;
                    return false;
                }
            } else if (!flag()) {
                return false;
            }
            o->apply(a.batch.options, number);
            continue;
        }
        const TEffectOptionInfo* option = FindEffectOption(name);
        if (option == nullptr) {
            error = "option inconnue « " + arg + " »";
            return false;
        }
        int number = 0;
        if (option->takesValue) {
            if (hasInline) {
                text = inlineValue;
            } else if (i + 1 < args.size()) {
                text = args[++i];
            } else {
                error = std::string("l'option « ") + option->option + " » attend un nombre";
                return false;
            }
            if (!parseInt(text, number)) {
                error = std::string("nombre incorrect pour « ") + option->option + " » : " + text;
                return false;
            }
        } else if (hasInline) {
            error = std::string("l'option « ") + option->option + " » ne prend pas de valeur";
            return false;
        }
        a.effects.push_back(TEffectSetting{option->kind, number});
    }
    if (help) {
        a.mode = TConvertArguments::TMode::Help;
        return true;
    }
    if (version) {
        a.mode = TConvertArguments::TMode::Version;
        return true;
    }
    if (info) {
        if (a.files.size() != 1 || !a.effects.empty() || !to.empty() || batchOption) {
            error = "--info attend un seul fichier, sans effet";
            return false;
        }
        a.mode = TConvertArguments::TMode::Info;
        return true;
    }
    if (!to.empty()) {
        a.mode = TConvertArguments::TMode::Batch;
        if (a.files.empty() && a.filesFrom.empty()) {
            error = "ENTRÉE attendue (images, dossiers ou --files-from)";
            return false;
        }
        return true;
    }
    if (batchOption || a.json) {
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

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in) {
    TConvertArguments a;
    std::string error;
    if (!ParseConvertArguments(args, a, error)) return usageError(err, error);
    switch (a.mode) {
        case TConvertArguments::TMode::Help: printUsage(out); return checkWritten(out, err);
        case TConvertArguments::TMode::Version:
            out << kProgram << " (Lumivance) " << LUMIVANCE_VERSION << "\n";
            return checkWritten(out, err);
        default: break;
    }
    RegisterPictureKinds();
    switch (a.mode) {
        case TConvertArguments::TMode::Info:
            return a.json ? runInfoJson(a.files[0], out, err) : runInfo(a.files[0], out, err);
        case TConvertArguments::TMode::Batch: return runBatch(a, out, err, in);
        default: return runSingle(a, err);
    }
}

}  // namespace lumivance
