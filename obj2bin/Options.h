// SPDX-License-Identifier: MIT
#pragma once

#include "HexParser.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace obj2bin {

// What the command line asks for.
struct CommandLine
{
    ImageOptions image;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::string input;
    std::string output;
    // "-" given as a name before "--": the standard input and output.
    bool standardInput = false;
    bool standardOutput = false;
};

// One option, declared once: the parser, the help text and the manual page's check all read this.
struct Option
{
    std::string_view shortName; // "-q", or empty
    std::string_view longName; // "--quiet", or empty
    std::string_view valueName; // "HH" for an option with a value, empty for a flag
    std::string_view help;
    // Takes the value (empty for a flag) into the command line; returns the problem of a bad value. Null for
    // "--", which ends the options.
    std::optional<std::string> (*apply)(std::string_view value, CommandLine &commandLine);
};

// Every option, in the order the help shows them.
std::span<const Option> options();

// The names of an option as the help shows them: "-q, --quiet", "--fill HH".
std::string optionSynopsis(const Option &option);

// The usage line, and the whole help that follows it.
extern const char *const kUsage;
std::string helpText();

// Reads the arguments (without the program name); returns the problem of a bad command line.
[[nodiscard]] std::optional<std::string> parseCommandLine(
    const std::vector<std::string> &arguments, CommandLine &commandLine);

} // namespace obj2bin
