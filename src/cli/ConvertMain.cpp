// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <iostream>
#include <unistd.h>

#include "cli/Convert.h"

namespace {

// The first Ctrl-C asks the batch to stop starting pictures; a second one
// ends the program at once (the pictures in flight are written through the
// save contract, so even then nothing half-written takes an output's name).
void onInterrupt(int) { lumivance::ConvertStopRequested() = true; }

}  // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    lumivance::SetConvertProgressTerminal(::isatty(STDERR_FILENO) == 1);
    std::vector<std::string> args(argv + 1, argv + argc);
    return lumivance::RunConvert(args, std::cout, std::cerr, std::cin);
}
