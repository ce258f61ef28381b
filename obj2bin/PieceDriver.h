// SPDX-License-Identifier: MIT
#pragma once

#include "ByteSource.h"
#include "LineParser.h"

#include <optional>

namespace obj2bin {

// Feeds the whole source to parser piece by piece; a line cut between two pieces is carried over. Returns the
// reason a piece could not be read; the parser holds what the lines said.
std::optional<Diagnostic> feedPieces(ByteSource &source, LineParser &parser);

} // namespace obj2bin
