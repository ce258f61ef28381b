// SPDX-License-Identifier: MIT
#pragma once

#include "Obj2binContract.h"
#include "Options.h"
#include "StandardStreams.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace obj2bin {

// How the program was started, as main() finds it; the defaults are those of a caller in the same process.
struct Start
{
    // The standard streams that were closed (now open on /dev/null): a - naming one of them is refused.
    ClosedStreams closed;
    // false makes the output go through a named temporary file.
    bool unnamedTemporary = true;
};

// The whole program: converts as the arguments say, prints on out and err, and returns the exit status.
[[nodiscard]] ExitCode runConverter(
    const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err, const Start &start = {});

extern const char *const kVersion;

} // namespace obj2bin
