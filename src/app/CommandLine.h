// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the command-line twin that redoes what the main
// window shows: its file, its three slider values and an output file.
#pragma once

#include <string>
#include <vector>

#include "runtime/FileNames.h"  // ShellQuote

namespace lumivance {

// "lumivance-convert --brightness 40 ... INPUT OUTPUT"; sliders at 0 are
// left out, since 0 is every effect's default. allFrames adds "--frame all":
// every frame of an animation, as "Exporter sous…" wrote them.
// options: the export's other options ("--long-edge", "800", "--strip"…),
// after the sliders.
std::string ConvertCommandLine(const std::string& input, int brightness, int contrast, int saturation,
                               const std::string& output, bool allFrames = false,
                               const std::vector<std::string>& options = {});

// What the window program was asked on its command line:
//   lumivance [FICHIER]            opens FICHIER as the open dialog would
//   lumivance FICHIER… | DOSSIER   several files or a folder: the batch window
//   lumivance --batch [FICHIER…]   the batch window with these (the file managers' actions)
// "--" ends the options, so a file may begin with "-".
struct TWindowArguments {
    bool batch = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
    std::string error;  // a usage error, in French; empty when none
};
TWindowArguments ParseWindowArguments(const std::vector<std::string>& arguments);
// The window program's --help text.
extern const char* const kWindowUsage;

}  // namespace lumivance
