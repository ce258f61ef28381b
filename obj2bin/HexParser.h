// SPDX-License-Identifier: MIT
#pragma once

#include "ByteSource.h"
#include "Messages.h"
#include "Obj2binContract.h"
#include "SparseImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace obj2bin {

// What the image may hold: where it starts (the lowest data address when not given), where data stops being
// taken (the bytes at end and above are left out and counted in a warning), and how large it may get.
struct ImageOptions
{
    std::uint8_t fill = 0xFF;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    std::uint64_t maxSize = kDefaultMaxSize;
};

struct ParseResult
{
    std::optional<Diagnostic> error;
    std::vector<Diagnostic> warnings;
    // The range of the image, inclusive; meaningful without an error.
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // Into how many parts the input was cut to be decoded at once; 1 when it was read in one pass.
    std::size_t parts = 1;

    bool ok() const { return !error; }
    std::uint64_t size() const { return last - first + 1; }
};

// How a large input is decoded on several threads. It is cut before lines that set the upper address (which
// need nothing from the lines before them), near equal parts; each part is decoded into an image of its own,
// and the images are joined. Anything out of the usual, a fault of the input, two parts writing one byte
// differently, a part that reads short, makes the whole input be read again in one pass, which names it.
struct Threads
{
    // Threads at most; 0 takes the number of cores, up to kMostThreads.
    unsigned count = 0;
    // Parts for each thread, taken in turns: a thread that runs slower (on a busy core) takes fewer.
    unsigned partsPerThread = 3;
    // The fewest bytes of input for each thread: below about twice this, a second thread did not pay.
    std::uint64_t partSize = std::uint64_t { 2 } << 20;
    // Where to cut instead of into equal parts: each place is moved on to the next line that sets the upper
    // address. For tests.
    std::vector<std::uint64_t> cuts;

    static constexpr unsigned kMostThreads = 8;
};

// Reads Intel HEX from source into image, which must be empty. Every fault of the input ends in an error naming
// its line; the result is that of one pass in order, however many threads decode it. A line ends at LF, CR LF,
// LF CR or a CR alone.
[[nodiscard]] ParseResult parseHex(
    ByteSource &source, SparseImage &image, const ImageOptions &options, const Threads &threads = {});
// Where the image of source is likely to start, from its first look bytes: the start given, or the lowest data
// address there; nothing when they hold no data or a fault. A guess, to be held against the result. The fuzz
// target looks at less, its inputs being small.
inline constexpr std::size_t kFirstLook = std::size_t { 64 } << 10;
[[nodiscard]] std::optional<std::uint64_t> likelyFirstAddress(
    const ByteSource &source, const ImageOptions &options, std::size_t look = kFirstLook);
// The same, with every line taken by the careful path alone: none of the quicker ways to a whole record. The
// result must be parseHex's, whatever the input; a test holds the two equal.
[[nodiscard]] ParseResult parseHexCarefully(ByteSource &source, SparseImage &image, const ImageOptions &options);

} // namespace obj2bin
