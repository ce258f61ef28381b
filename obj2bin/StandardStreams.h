// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

namespace obj2bin {

// Which of the standard input, output and error were closed when the program started.
struct ClosedStreams
{
    bool input = false;
    bool output = false;
    bool error = false;
};

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null. Called before any other file is opened: a
// file opened later would take the lowest free number and get what is written to that stream (the warnings,
// into the image). Returns which were closed; nothing when /dev/null cannot be opened.
[[nodiscard]] std::optional<ClosedStreams> openClosedStandardStreams();

} // namespace obj2bin
