// SPDX-License-Identifier: GPL-3.0-or-later
// lumivance-convert: the command-line twin of the program's open, adjust and
// export road, for one picture or a batch. Split from main() so tests can run
// it in-process: parsing fills a TConvertArguments, running it is separate.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

#include "convert/Batch.h"

namespace lumivance {

enum TConvertStatus {
    kConvertDone = 0,
    kConvertUsage = 1,
    kConvertInputFailed = 2,
    kConvertOutputFailed = 3,  // the output file, or standard output, could not be written
    kConvertEffectFailed = 4,
    kConvertInterrupted = 130,  // Ctrl-C during a batch
};

struct TConvertArguments {
    enum class TMode { Single, Batch, Info, Help, Version };
    TMode mode = TMode::Single;
    std::vector<TEffectSetting> effects;  // in the order given
    std::vector<std::string> files;       // INPUT OUTPUT, or the batch's inputs
    // Batch mode (--to and what goes with it).
    TBatchSettings batch;
    std::string filesFrom;                // "-": standard input
    bool nulSeparated = false;            // -0
    bool json = false;
    bool dryRun = false;
    bool progress = false;                // --progress: even when stderr is not a terminal
    std::string frame;                    // --frame: "" (the picture), N (1 = first) or "all"
};

// Fills arguments from args (without the program name). false: a usage
// error, described in error.
bool ParseConvertArguments(const std::vector<std::string>& args, TConvertArguments& arguments, std::string& error);

// Every option of the twin's option table (each row's names), whether it
// takes a value, in --help's order: for tests and shell completions.
std::vector<std::pair<std::string, bool>> ConvertOptionNames();

// Runs the command with its arguments (without the program name); messages
// go to out and err, --files-from - reads in. Returns the exit status.
int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in);

// Set by the Ctrl-C handler of the program: a batch stops starting pictures.
std::atomic<bool>& ConvertStopRequested();
// Whether standard error is a terminal (the progress line's default);
// tests set it.
void SetConvertProgressTerminal(bool terminal);

}  // namespace lumivance
