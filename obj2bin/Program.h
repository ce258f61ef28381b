// SPDX-License-Identifier: MIT
#pragma once

#include "Options.h"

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

// The whole program: converts as the arguments say, prints on out and err, and returns the exit status.
// unnamedTemporary false makes the output go through a named temporary file.
[[nodiscard]] ExitCode runConverter(
    const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err, bool unnamedTemporary = true);

extern const char *const kVersion;

} // namespace obj2bin
