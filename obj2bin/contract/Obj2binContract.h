// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// What a caller of the program may rely on, as its manual page and --help say: its exit statuses and the largest
// image it writes when not told otherwise. Free of the library, for the window that starts the program.
namespace obj2bin {

// The exit statuses of the program, named once.
enum class ExitCode : int {
    Success = 0,
    DataError = 1, // bad input, or a file that cannot be read or written
    UsageError = 2,
    TooLarge = 3, // the image would be larger than --max-size
};

inline constexpr std::uint64_t kDefaultMaxSize = std::uint64_t { 16 } << 20;

} // namespace obj2bin
