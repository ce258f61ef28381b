#pragma once

#include "HexParser.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace obj2bin {

// The exit statuses of the program, named once.
enum class ExitCode : int {
    Success = 0,
    DataError = 1, // bad input, or a file that cannot be read or written
    UsageError = 2,
};

struct CommandLine
{
    ImageOptions image;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::string input;
    std::string output;
};

// Reads the arguments (without the program name); returns the problem of a bad command line.
std::optional<std::string> parseCommandLine(const std::vector<std::string> &arguments, CommandLine &commandLine);

// The whole program: converts as the arguments say, prints on out and err, and returns the exit status.
// unnamedTemporary false makes the output go through a named temporary file.
ExitCode runConverter(
    const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err, bool unnamedTemporary = true);

extern const char *const kVersion;

} // namespace obj2bin
