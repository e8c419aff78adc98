// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include "cli/Convert.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return lumivance::RunConvert(args, std::cout, std::cerr);
}
