// SPDX-License-Identifier: MIT
#include "Program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

int main(int argc, char **argv)
{
    // Before any file is opened, so that none takes the number of a closed standard stream.
    const std::optional<obj2bin::ClosedStreams> closed = obj2bin::openClosedStandardStreams();
    if (!closed) {
        std::cerr << "obj2bin: cannot open /dev/null in place of a closed standard stream: " << std::strerror(errno)
                  << '\n';
        return static_cast<int>(obj2bin::ExitCode::DataError);
    }
    // A file size limit then shows as a write error with its reason, not as a killed process.
    std::signal(SIGXFSZ, SIG_IGN);
    // So does a reader of the standard output that went away: "Broken pipe", status 1.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return static_cast<int>(obj2bin::runConverter(arguments, std::cout, std::cerr, { *closed }));
}
