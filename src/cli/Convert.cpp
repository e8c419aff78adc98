// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Convert.h"

#include <charconv>
#include <functional>
#include <ostream>
#include <sys/stat.h>

#include "codecs/Export.h"
#include "codecs/RegisterPictureKinds.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageColorizer.h"
#include "imaging/Picture.h"
#include "runtime/Exception.h"

#ifndef LUMIVANCE_VERSION
#define LUMIVANCE_VERSION "1.2"
#endif

namespace lumivance {

namespace {

constexpr const char* kProgram = "lumivance-convert";

// One effect option: its name, whether it takes a number, and the setter it
// drives. Options apply in the order given, so exclusive effects behave as
// the colorizer's setters do (the last one wins).
struct TEffectOption {
    const char* name;
    const char* help;
    bool takesValue;
    std::function<void(TImageColorizer&, int)> apply;
};

const std::vector<TEffectOption>& effectOptions() {
    static const std::vector<TEffectOption> options = {
        {"--brightness", "luminosité, -255 à 255", true, [](TImageColorizer& c, int v) { c.SetPicBrightness(v); }},
        {"--contrast", "contraste, -255 et plus", true, [](TImageColorizer& c, int v) { c.SetPicContrast(v); }},
        {"--saturation", "saturation, -255 et plus", true, [](TImageColorizer& c, int v) { c.SetPicSaturation(v); }},
        {"--grayscale", "niveaux de gris", false, [](TImageColorizer& c, int) { c.SetPicGrayScale(true); }},
        {"--invert", "négatif", false, [](TImageColorizer& c, int) { c.SetPicInvert(true); }},
        {"--lightness", "éclaircir, 255 au plus", true, [](TImageColorizer& c, int v) { c.SetPicLightness(v); }},
        {"--darkness", "assombrir, 255 au plus", true, [](TImageColorizer& c, int v) { c.SetPicDarkness(v); }},
        {"--splitlight", "courbe de lumière, 0 à 10 fois", true, [](TImageColorizer& c, int v) { c.SetPicSplitlight(v); }},
        {"--posterize", "postérisation, pas de quantification", true, [](TImageColorizer& c, int v) { c.SetPicPosterize(v); }},
        {"--solarize", "solarisation, seuil 0 à 255", true, [](TImageColorizer& c, int v) { c.SetPicSolorize(v); }},
        {"--color-noise", "bruit coloré, amplitude", true, [](TImageColorizer& c, int v) { c.SetPicColorNoise(v); }},
        {"--mono-noise", "bruit gris, amplitude", true, [](TImageColorizer& c, int v) { c.SetPicMonoNoise(v); }},
        {"--emboss", "relief", false, [](TImageColorizer& c, int) { c.SetPicEmboss(true); }},
        {"--mosaic", "mosaïque, taille des cellules", true, [](TImageColorizer& c, int v) { c.SetPicMosaic(v); }},
        {"--split-blur", "flou, distance 0 à 255", true, [](TImageColorizer& c, int v) { c.SetPicSplitBlur(v); }},
        {"--gaussian-blur", "flou gaussien, 0 à 50", true, [](TImageColorizer& c, int v) { c.SetPicGaussianBlur(v); }},
        {"--anti-alias", "lissage, 0 à 50 passes", true, [](TImageColorizer& c, int v) { c.SetPicAntiAlias(v); }},
        {"--trace", "contours, 0 à 10 passes", true, [](TImageColorizer& c, int v) { c.SetPicTrace(v); }},
        {"--tile", "vignettes répétées", true, [](TImageColorizer& c, int v) { c.SetPicTile(v); }},
    };
    return options;
}

// One setting of the output file: its name, whether it takes a number, and
// the export option it sets.
struct TOutputOption {
    const char* name;
    const char* help;
    bool takesValue;
    std::function<void(TExportOptions&, int)> apply;
};

const std::vector<TOutputOption>& outputOptions() {
    static const std::vector<TOutputOption> options = {
        {"--quality", "qualité JPEG, WebP ou AVIF, 0 à 100", true,
         [](TExportOptions& o, int v) { o.jpegQuality = o.webpQuality = o.avifQuality = v; }},
        {"--lossless", "WebP sans perte", false, [](TExportOptions& o, int) { o.webpLossless = true; }},
        {"--speed", "vitesse AVIF, 0 (lent) à 10 (rapide)", true, [](TExportOptions& o, int v) { o.avifSpeed = v; }},
    };
    return options;
}

void printUsage(std::ostream& out) {
    out << "Usage : " << kProgram << " [EFFETS] ENTRÉE SORTIE\n"
        << "        " << kProgram << " --info ENTRÉE\n\n"
        << "Ouvre ENTRÉE comme le fait Lumivance, applique les effets dans l'ordre donné\n"
        << "et enregistre l'image traitée dans SORTIE, au format de son extension\n"
        << "(.bmp, .jpg/.jpeg (qualité 80), .pcx, .png, .tga, .tif/.tiff, .ico en 32 × 32,\n"
        << ".webp (qualité 80), .avif (qualité 60, vitesse 6)).\n\n"
        << "Effets :\n";
    auto line = [&out](const char* name, bool takesValue, const char* help) {
        std::string left = std::string("  ") + name + (takesValue ? " N" : "");
        out << left << std::string(left.size() < 22 ? 22 - left.size() : 1, ' ') << help << "\n";
    };
    for (const auto& o : effectOptions()) line(o.name, o.takesValue, o.help);
    out << "\nSortie :\n";
    for (const auto& o : outputOptions()) line(o.name, o.takesValue, o.help);
    out << "\nAutres options :\n"
        << "  --info              affiche la taille et le format de ENTRÉE\n"
        << "  --help              affiche cette aide\n"
        << "  --version           affiche la version\n\n"
        << "Code de sortie : 0 réussi, 1 utilisation incorrecte, 2 ENTRÉE illisible,\n"
        << "3 SORTIE impossible à écrire.\n";
}

int usageError(std::ostream& err, const std::string& what) {
    err << kProgram << ": " << what << "\n"
        << "Essayez « " << kProgram << " --help » pour plus d'informations.\n";
    return kConvertUsage;
}

bool parseInt(const std::string& text, int& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end;
}

int runInfo(const std::string& input, std::ostream& out, std::ostream& err) {
    TPicture picture;
    try {
        picture.LoadFromFile(input);
    } catch (const Exception& e) {
        err << kProgram << ": " << input << ": " << e.Message() << "\n";
        return kConvertInputFailed;
    }
    struct stat st {};
    long long bytes = ::stat(input.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    out << input << ": " << picture.Width() << " × " << picture.Height() << " pixels, "
        << picture.Graphic()->ClassName() << ", " << bytes << " octets\n";
    return kConvertDone;
}

}  // namespace

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    struct Step {
        const TEffectOption* option;
        int value;
    };
    std::vector<Step> steps;
    TExportOptions exportOptions;  // JPEG quality 80; the TGA question is answered OK
    std::vector<std::string> files;
    bool info = false;
    bool onlyFiles = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyFiles = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            printUsage(out);
            return kConvertDone;
        }
        if (a == "--version") {
            out << kProgram << " (Lumivance) " << LUMIVANCE_VERSION << "\n";
            return kConvertDone;
        }
        if (a == "--info") {
            info = true;
            continue;
        }
        std::string name = a, inlineValue;
        bool hasInline = false;
        if (auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            inlineValue = a.substr(eq + 1);
            hasInline = true;
        }
        const TEffectOption* option = nullptr;
        for (const auto& o : effectOptions())
            if (name == o.name) option = &o;
        const TOutputOption* outputOption = nullptr;
        for (const auto& o : outputOptions())
            if (name == o.name) outputOption = &o;
        if (option == nullptr && outputOption == nullptr) return usageError(err, "option inconnue « " + a + " »");
        const char* optionName = option ? option->name : outputOption->name;
        const bool takesValue = option ? option->takesValue : outputOption->takesValue;
        int value = 0;
        if (takesValue) {
            std::string text;
            if (hasInline) {
                text = inlineValue;
            } else if (i + 1 < args.size()) {
                text = args[++i];
            } else {
                return usageError(err, std::string("l'option « ") + optionName + " » attend un nombre");
            }
            if (!parseInt(text, value))
                return usageError(err, std::string("nombre incorrect pour « ") + optionName + " » : " + text);
        } else if (hasInline) {
            return usageError(err, std::string("l'option « ") + optionName + " » ne prend pas de valeur");
        }
        if (outputOption != nullptr) {
            if (outputOption == &outputOptions()[0] && (value < 0 || value > 100))
                return usageError(err, "--quality attend un nombre de 0 à 100");
            outputOption->apply(exportOptions, value);
            continue;
        }
        steps.push_back(Step{option, value});
    }

    RegisterPictureKinds();
    if (info) {
        if (files.size() != 1 || !steps.empty()) return usageError(err, "--info attend un seul fichier, sans effet");
        return runInfo(files[0], out, err);
    }
    if (files.size() != 2) return usageError(err, files.size() < 2 ? "ENTRÉE et SORTIE attendues" : "trop de fichiers");
    const std::string& input = files[0];
    const std::string& output = files[1];
    const TExportFormat* format = FindExportFormat(ExtractFileExt(output));
    if (format == nullptr)
        return usageError(err, output + " : extension de sortie inconnue (.bmp, .jpg, .jpeg, .pcx, .png, .tga, .tif, "
                                        ".tiff, .ico, .webp ou .avif)");

    TImageColorizer colorizer;
    try {
        colorizer.PictureOriginal().LoadFromFile(input);
    } catch (const EAbort&) {
        return kConvertInputFailed;
    } catch (const Exception& e) {
        err << kProgram << ": " << input << ": " << e.Message() << "\n";
        return kConvertInputFailed;
    } catch (const std::bad_alloc&) {
        err << kProgram << ": " << input << ": Mémoire insuffisante pour cette image\n";
        return kConvertInputFailed;
    }
    try {
        for (const Step& s : steps) s.option->apply(colorizer, s.value);
    } catch (const Exception& e) {
        err << kProgram << ": " << input << ": " << e.Message() << "\n";
        return kConvertInputFailed;
    } catch (const std::bad_alloc&) {
        err << kProgram << ": " << input << ": Mémoire insuffisante pour cette image\n";
        return kConvertInputFailed;
    }
    auto* processed = dynamic_cast<TBitmap*>(colorizer.Picture().Graphic());
    if (processed == nullptr || processed->Empty()) {
        err << kProgram << ": " << input << ": l'image est vide\n";
        return kConvertInputFailed;
    }
    try {
        ExportPicture(format->kind, *processed, output, exportOptions);
    } catch (const Exception& e) {
        err << kProgram << ": " << output << ": " << e.Message() << "\n";
        return kConvertOutputFailed;
    } catch (const std::bad_alloc&) {
        err << kProgram << ": " << output << ": Mémoire insuffisante pour cette image\n";
        return kConvertOutputFailed;
    }
    return kConvertDone;
}

}  // namespace lumivance
