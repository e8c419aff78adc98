// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the command-line twin in process with its standard streams in memory.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Convert.h"

namespace lumivance::test {

struct ConvertOutcome {
    int status;
    std::string out, err;
};

// input is what the twin reads on its standard input (--files-from -);
// it never reads the test's own.
inline ConvertOutcome RunTwin(const std::vector<std::string>& args, const std::string& input = {}) {
    std::ostringstream out, err;
    std::istringstream in(input);
    const int status = RunConvert(args, out, err, in);
    return {status, out.str(), err.str()};
}

}  // namespace lumivance::test
