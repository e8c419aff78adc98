// SPDX-License-Identifier: GPL-3.0-or-later
// lumivance-convert: the command-line twin of the program's open, adjust and
// export road. Split from main() so tests can run it in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace lumivance {

enum TConvertStatus {
    kConvertDone = 0,
    kConvertUsage = 1,
    kConvertInputFailed = 2,
    kConvertOutputFailed = 3,  // the output file, or standard output, could not be written
    kConvertEffectFailed = 4,
};

// Runs the command with its arguments (without the program name); messages
// go to out and err. Returns the exit status.
int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lumivance
