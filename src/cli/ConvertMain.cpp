// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <iostream>
#include <malloc.h>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

#include "cli/Convert.h"
#include "runtime/ResourceLimit.h"

namespace {

// The first Ctrl-C asks the batch to stop starting pictures; a second one
// ends the program at once (the pictures in flight are written through the
// save contract, so even then nothing half-written takes an output's name).
void onInterrupt(int) { lumivance::ConvertStopRequested() = true; }

}  // namespace

int main(int argc, char** argv) {
    // Under an address-space limit, each thread's own allocation arena
    // reserves 64 MiB of it up front; one shared arena leaves that room to
    // the pictures.
    rlimit space{};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);

    lumivance::SetConvertProgressTerminal(::isatty(STDERR_FILENO) == 1);
    // RunConvert turns every failure of a conversion into a message; this
    // catches what could only happen before one starts (running out of
    // memory while reading the arguments), so the command never aborts.
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        // Only a batch stops gently. One conversion keeps the default
        // actions, so Ctrl-C or a kill ends it at once, and the save's own
        // handler removes its temporary file.
        lumivance::TConvertArguments parsed;
        std::string error;
        if (lumivance::ParseConvertArguments(args, parsed, error) &&
            parsed.mode == lumivance::TConvertArguments::TMode::Batch) {
            struct sigaction action {};
            action.sa_handler = onInterrupt;
            action.sa_flags = SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            sigaction(SIGINT, &action, nullptr);
            sigaction(SIGTERM, &action, nullptr);
        }
        return lumivance::RunConvert(args, std::cout, std::cerr, std::cin);
    } catch (const std::bad_alloc&) {
        std::cerr << "lumivance-convert: " << lumivance::kMsgOutOfMemory << "\n";
    } catch (const std::exception& e) {
        std::cerr << "lumivance-convert: " << e.what() << "\n";
    }
    return lumivance::kConvertInputFailed;
}
