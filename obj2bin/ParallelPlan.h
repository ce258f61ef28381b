// SPDX-License-Identifier: MIT
#pragma once

#include "HexParser.h"
#include "LineParser.h"

#include <cstddef>
#include <optional>

namespace obj2bin {

// What a reading in parts found: the lines of the parts used, and how many there were.
struct PartsRead
{
    Summary summary;
    std::size_t parts = 0;
};

// Whether an input of size bytes (nothing: one read in order only) is to be cut into parts at all.
bool worthCutting(std::optional<std::uint64_t> size, const Threads &threads);

// Decodes the input into image in parts on threads of their own (as Threads says), if it is large enough and can
// be cut; nothing when it must be read in one pass, image then as it was.
std::optional<PartsRead> parseInParts(
    const ByteSource &source, SparseImage &image, const ImageOptions &options, const Threads &threads);

} // namespace obj2bin
