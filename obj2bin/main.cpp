// SPDX-License-Identifier: MIT
#include "Program.h"

#include <csignal>
#include <iostream>

int main(int argc, char **argv)
{
    // A file size limit then shows as a write error with its reason, not as a killed process.
    std::signal(SIGXFSZ, SIG_IGN);
    // So does a reader of the standard output that went away: "Broken pipe", status 1.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return static_cast<int>(obj2bin::runConverter(arguments, std::cout, std::cerr));
}
