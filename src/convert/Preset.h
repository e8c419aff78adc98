// SPDX-License-Identifier: GPL-3.0-or-later
// Presets: a conversion's options kept under a name, for the twin and the
// windows alike. Each is a small text file NAME.preset in the presets
// folder ($XDG_CONFIG_HOME/lumivance/presets, else
// ~/.config/lumivance/presets):
//
//   # Préréglage Lumivance
//   description: Pour le web : 2048 px au plus grand côté, WebP qualité 80
//   --long-edge 2048
//   --to webp
//
// One option a line, its value the rest of the line as it stands (so a
// value may hold spaces and quotes without escaping); lines starting with
// '#' and empty lines are skipped. A few presets are built in; a file of
// the same name takes their place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivance {

struct TPreset {
    std::string name;
    std::string description;
    std::vector<std::string> arguments;  // as on the command line: "--to", "webp", "--flip"…
    bool builtIn = false;
    bool operator==(const TPreset&) const = default;
};

// « Web », « Courriel », « Vignettes », « Impression », « Archive sans perte ».
const std::vector<TPreset>& BuiltInPresets();

// The presets folder (not created).
std::string PresetDirectory();

// A usable preset name: not empty, at most 100 bytes, no '/', no control
// character, not starting with '.' (the name is the file's name).
bool ValidPresetName(std::string_view name);

// The file text of a preset, and back. flagOptions lists the options that
// take no value (every other option line is "--option value"; an option
// written "--option=value" is one argument). A value that a line cannot
// hold as it stands (a line break, blanks at either end) raises EConvertError.
std::string PresetText(const TPreset& preset, const std::vector<std::string>& flagOptions);
TPreset ParsePresetText(const std::string& name, std::string_view text, const std::vector<std::string>& flagOptions);

// The built-in presets and the folder's files by name (the files' taking
// the place of built-ins of their name), sorted by name. A file that cannot
// be read is skipped; its message goes to warnings when given.
std::vector<TPreset> ListPresets(const std::vector<std::string>& flagOptions,
                                 std::vector<std::string>* warnings = nullptr);
// The preset of that name, or nullopt.
std::optional<TPreset> FindPreset(const std::string& name, const std::vector<std::string>& flagOptions);
// Writes the preset's file through the save contract, creating the folder
// when needed; EConvertError for a bad name, the save's errors otherwise.
// Returns the file's path.
std::string SavePreset(const TPreset& preset, const std::vector<std::string>& flagOptions);

}  // namespace lumivance
