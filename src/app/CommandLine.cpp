// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

namespace lumivance {

// Turns the window's state into a lumivance-convert command line, and sorts the window program's
// own arguments into flags and file names. The two halves share no state. The builder only joins
// strings, quoting options and file names with ShellQuote; the parser makes a single pass and
// stops at the first option it doesn't know, so a caller must look at the result's error before
// using its flags or files.
std::string ConvertCommandLine(const std::string& input, int brightness, int contrast, int saturation,
                               const std::string& output, bool allFrames,
                               const std::vector<std::string>& options) {
    std::string line = "lumivance-convert";
    const struct {
        const char* option;
        int value;
    } sliders[] = {{"--brightness", brightness}, {"--contrast", contrast}, {"--saturation", saturation}};
    // Values 40, 0 and -10 add " --brightness 40 --saturation -10".
    for (const auto& s : sliders)
        if (s.value != 0) line += std::string(" ") + s.option + " " + std::to_string(s.value);
    for (const std::string& option : options) line += " " + ShellQuote(option);
    if (allFrames) line += " --frame all";
    // A file whose name starts with "-" would read as an option: "--" ends them.
    if ((!input.empty() && input[0] == '-') || (!output.empty() && output[0] == '-')) line += " --";
    return line + " " + ShellQuote(input) + " " + ShellQuote(output);
}

const char* const kWindowUsage =
    "Usage : lumivance [FICHIER]\n"
    "        lumivance FICHIER... | DOSSIER...\n"
    "        lumivance --batch [FICHIER|DOSSIER...]\n"
    "\n"
    "Ouvre FICHIER dans la fenêtre de Lumivance, comme la commande Ouvrir.\n"
    "Plusieurs fichiers, ou un dossier, ouvrent la fenêtre « Conversion par lots »\n"
    "avec leurs images et les réglages des curseurs.\n"
    "\n"
    "  --batch     la fenêtre « Conversion par lots », avec les FICHIERS donnés\n"
    "              (même un seul, ou aucun)\n"
    "  --          la fin des options : les mots suivants sont des fichiers\n"
    "  --help      affiche cette aide\n"
    "  --version   affiche la version\n";

TWindowArguments ParseWindowArguments(const std::vector<std::string>& arguments) {
    TWindowArguments parsed;
    bool options = true;
    for (const std::string& a : arguments) {
        // After the first "--" the options flag is off, so a second "--" is kept as a file name.
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--batch") {
            parsed.batch = true;
        } else if (options && (a == "--help" || a == "-h")) {
            parsed.help = true;
        } else if (options && a == "--version") {
            parsed.version = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            // A lone "-" has size 1 and counts as a file. "-x" ends the pass here, with what was
            // gathered before it left in the result.
            parsed.error = "option inconnue : " + a;
            return parsed;
        } else {
            parsed.files.push_back(a);
        }
    }
    return parsed;
}

}  // namespace lumivance
