// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/Preset.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "runtime/Exception.h"
#include "runtime/SafeFile.h"

namespace lumivance {

namespace {

// Stores presets, which are named lists of command-line arguments, as small text files in the
// user's configuration folder, next to a built-in set. PresetText and ParsePresetText turn a
// preset into lines and back; SavePreset, FindPreset and ListPresets use them on files named after
// the preset. A user's file takes precedence over a built-in preset of the same name. Writing and
// reading both need flags, the options that take no value, to tell an option's value from the next
// option.
constexpr const char* kExtension = ".preset";
constexpr const char* kDescriptionKey = "description:";

// Dropping '\r' as well lets files with Windows line ends be read. Blank text gives an empty
// string.
std::string trimmed(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string_view::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return std::string(s.substr(a, b - a + 1));
}

// Creates path and its missing parents (mode 0700 for new folders: presets
// are the user's own settings).
void makeFolders(const std::string& path) {
    // Starts at 1 to pass over the leading '/', and stops at each later slash and at the end:
    // "/home/u/.config" tries "/home", "/home/u", then the whole path. Folders that exist answer
    // EEXIST, which is accepted.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw EFCreateError("Impossible de créer le dossier " + part);
    }
}

}  // namespace

// The arguments are stored as they would be typed, each value after its option. Their order
// matters: in "Vignettes", a 3000 × 2000 picture is first resized to 384 × 256, which covers the
// 256 × 256 frame, and the 1:1 crop then keeps the central square.
const std::vector<TPreset>& BuiltInPresets() {
    static const std::vector<TPreset> presets = {
        {"Web", "Pour le web : 2048 pixels au plus grand côté, WebP qualité 80, sans la position GPS",
         {"--long-edge", "2048", "--shrink-only", "--to", "webp", "--quality", "80", "--strip-gps"}, true},
        {"Courriel", "Pour joindre à un courriel : 1280 pixels au plus grand côté, JPEG qualité 80",
         {"--long-edge", "1280", "--shrink-only", "--to", "jpg", "--quality", "80"}, true},
        {"Vignettes", "Vignettes carrées de 256 pixels, recadrées au centre, en JPEG",
         {"--resize", "256x256^", "--crop", "1:1", "--to", "jpg"}, true},
        {"Impression", "Pour l'impression : taille d'origine, TIFF, profil de couleur conservé",
         {"--to", "tif", "--keep-profile"}, true},
        {"Archive sans perte", "Archivage sans perte : JPEG XL sans perte, ou JPEG recompressé sans perte",
         {"--to", "jxl", "--lossless"}, true},
    };
    return presets;
}

std::string PresetDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG Base Directory rules require, and the
    // folder under HOME is used.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
    }
    return base + "/lumivance/presets";
}

// The name becomes a file name, so it may not hold a '/' or begin with a dot. The limit of 100
// counts bytes, and an accented letter takes two in UTF-8. The cast to unsigned char matters:
// where char is signed, the bytes of "é" would be negative and fail the test for control
// characters.
bool ValidPresetName(std::string_view name) {
    if (name.empty() || name.size() > 100 || name.front() == '.') return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7F; });
}

// Writes one option per line, with its value after a space. "--long-edge", "2048", "--shrink-only"
// becomes the two lines "--long-edge 2048" and "--shrink-only", provided flags lists the latter;
// if not, the argument after it would be taken for its value.
std::string PresetText(const TPreset& p, const std::vector<std::string>& flags) {
    std::ostringstream out;
    out << "# Préréglage Lumivance « " << p.name << " »\n";
    if (!p.description.empty()) out << kDescriptionKey << ' ' << p.description << '\n';
    for (size_t i = 0; i < p.arguments.size(); ++i) {
        const std::string& option = p.arguments[i];
        // An option written --name=value already carries its value, so it counts as a flag and
        // takes no further argument.
        const bool flag =
            option.find('=') != std::string::npos || std::find(flags.begin(), flags.end(), option) != flags.end();
        if (option.rfind("--", 0) != 0 || option.find('\n') != std::string::npos)
            throw EConvertError("Préréglage « " + p.name + " » : « " + option + " » n'est pas une option");
        out << option;
        if (!flag && i + 1 < p.arguments.size()) {
            // Steps i past the value, so the loop resumes at the next option.
            const std::string& value = p.arguments[++i];
            // The line holds the value as it stands: it cannot hold a line
            // break or begin or end with a blank.
            if (value.empty() || value.find('\n') != std::string::npos || value != trimmed(value))
                throw EConvertError("Préréglage « " + p.name + " » : la valeur « " + value + " » de " + option +
                                    " ne peut pas être enregistrée");
            out << ' ' << value;
        }
        out << '\n';
    }
    return out.str();
}

// Accepts blank lines, lines starting with '#' and an optional description, of which the last one
// wins. Any error throws and no partial preset is returned. The name comes from the caller; the
// one in the heading PresetText writes is skipped as a comment.
TPreset ParsePresetText(const std::string& name, std::string_view text, const std::vector<std::string>& flags) {
    TPreset p;
    p.name = name;
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string line = trimmed(text.substr(0, end));
        // The last line may lack its line break; the whole rest is then consumed, which ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank lines and comments are skipped, so that messages give the line an
        // editor shows.
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind(kDescriptionKey, 0) == 0) {
            p.description = trimmed(std::string_view(line).substr(std::string_view(kDescriptionKey).size()));
            continue;
        }
        if (line.rfind("--", 0) != 0)
            throw EConvertError("Préréglage « " + name + " », ligne " + std::to_string(lineNumber) +
                                " : une option commençant par « -- » est attendue");
        // Only the first blank separates option from value; blanks inside the value are kept.
        const size_t space = line.find_first_of(" \t");
        const std::string option = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : trimmed(line.substr(space));
        const bool flag = option.find('=') != std::string::npos ||
                          std::find(flags.begin(), flags.end(), option) != flags.end();
        p.arguments.push_back(option);
        if (flag && !value.empty())
            throw EConvertError("Préréglage « " + name + " », ligne " + std::to_string(lineNumber) + " : " + option +
                                " ne prend pas de valeur");
        if (!flag) {
            if (value.empty())
                throw EConvertError("Préréglage « " + name + " », ligne " + std::to_string(lineNumber) + " : " +
                                    option + " attend une valeur");
            p.arguments.push_back(value);
        }
    }
    return p;
}

// Starts from the built-in presets and lays the user's files over them; the map sorts the result
// by name. A file that cannot be read adds a warning, if the caller wants them, and does not stop
// the listing. Without a preset folder the built-in ones are returned alone.
std::vector<TPreset> ListPresets(const std::vector<std::string>& flags, std::vector<std::string>* warnings) {
    std::map<std::string, TPreset> byName;
    for (const TPreset& p : BuiltInPresets()) byName[p.name] = p;
    const std::string dir = PresetDirectory();
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string file = e->d_name;
            const size_t ext = std::string_view(kExtension).size();
            // "Web.preset" has 10 characters, 7 of them the extension, which leaves "Web". A file
            // called just ".preset" has no name left and is skipped.
            if (file.size() <= ext || file.compare(file.size() - ext, ext, kExtension) != 0) continue;
            const std::string name = file.substr(0, file.size() - ext);
            // Keeps the list to names FindPreset would also accept.
            if (!ValidPresetName(name)) continue;
            std::ifstream in(dir + "/" + file, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            // Tells a file that could not be opened. An empty one passes, because copying no
            // characters marks text as failed, not in.
            if (!in) {
                if (warnings) warnings->push_back(dir + "/" + file + " : lecture impossible");
                continue;
            }
            try {
                // The right side is evaluated first, so a parse error leaves the map untouched: a
                // built-in preset of that name stays, and no empty entry appears.
                byName[name] = ParsePresetText(name, text.str(), flags);
            } catch (const Exception& error) {
                if (warnings) warnings->push_back(dir + "/" + file + " : " + error.Message());
            }
        }
        ::closedir(d);
    }
    std::vector<TPreset> out;
    for (auto& [name, p] : byName) out.push_back(std::move(p));
    return out;
}

std::optional<TPreset> FindPreset(const std::string& name, const std::vector<std::string>& flags) {
    // Checked before the name goes into a path, so "../x" finds nothing rather than a file outside
    // the folder.
    if (!ValidPresetName(name)) return std::nullopt;
    const std::string path = PresetDirectory() + "/" + name + kExtension;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        // Unlike in ListPresets, a malformed file raises its exception here; it does not fall back
        // on the built-in preset of that name.
        return ParsePresetText(name, text.str(), flags);
    }
    for (const TPreset& p : BuiltInPresets())
        if (p.name == name) return p;
    return std::nullopt;
}

// Returns the path written. Saving under a built-in name leaves the built-in preset as it is, but
// the file is found first from then on.
std::string SavePreset(const TPreset& preset, const std::vector<std::string>& flags) {
    if (!ValidPresetName(preset.name))
        throw EConvertError("Nom de préréglage incorrect : « " + preset.name + " »");
    const std::string dir = PresetDirectory();
    makeFolders(dir);
    const std::string path = dir + "/" + preset.name + kExtension;
    // The text is complete before the file is touched, so an argument PresetText refuses leaves an
    // earlier preset file as it was.
    const std::string text = PresetText(preset, flags);
    SaveFileSafely(path, [&](TStream& out) { out.WriteBuffer(text.data(), text.size()); });
    return path;
}

}  // namespace lumivance
