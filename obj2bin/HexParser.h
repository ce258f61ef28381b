// SPDX-License-Identifier: MIT
#pragma once

#include "SparseImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obj2bin {

inline constexpr std::uint64_t kDefaultMaxSize = std::uint64_t { 16 } << 20;

// What the image may hold: where it starts (the lowest data address when not given), where data stops being
// taken (the bytes at end and above are left out and counted in a warning), and how large it may get.
struct ImageOptions
{
    std::uint8_t fill = 0xFF;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    std::uint64_t maxSize = kDefaultMaxSize;
};

// A message about the input; line 0 speaks of the file as a whole.
struct Diagnostic
{
    std::uint64_t line = 0;
    std::string message;
};

// The bytes of a hex file in large pieces that the source holds itself; rewound once when an error needs a
// second look.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // The next piece, valid until the next call of next() or rewind(); empty at the end. On failure returns
    // nothing and puts the reason into error.
    virtual std::optional<std::string_view> next(std::string &error) = 0;
    virtual bool rewind(std::string &error) = 0;

    // The number of bytes where any of them can be read at any time (readAt), so that parts of a large file
    // can be decoded at once on several threads; nothing where they come only in order, as from a pipe.
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
    // Up to count bytes from offset into to, safe from several threads at once and apart from next(): how
    // many, 0 at the end, or -1 with the reason in error.
    virtual std::ptrdiff_t readAt(std::uint64_t offset, char *to, std::size_t count, std::string &error) const
    {
        (void)offset;
        (void)to;
        (void)count;
        error = "not readable at an offset";
        return -1;
    }
};

// Hex text held in memory; pieceSize limits each piece, so that a test can cut lines at any place.
class MemorySource final : public ByteSource
{
public:
    explicit MemorySource(std::string_view text, std::size_t pieceSize = 0)
        : m_text(text)
        , m_pieceSize(pieceSize)
    { }
    std::optional<std::string_view> next(std::string &error) override;
    bool rewind(std::string &error) override;
    std::optional<std::uint64_t> size() const override { return m_text.size(); }
    std::ptrdiff_t readAt(std::uint64_t offset, char *to, std::size_t count, std::string &error) const override;

private:
    std::string_view m_text;
    std::size_t m_pieceSize = 0;
    std::size_t m_position = 0;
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
// The same, with every line taken by the careful path alone: none of the quicker ways to a whole record. The
// result must be parseHex's, whatever the input; a test holds the two equal.
[[nodiscard]] ParseResult parseHexCarefully(ByteSource &source, SparseImage &image, const ImageOptions &options);

// Address as the messages show it: four hex digits below 64 KiB, eight above; widest, when given, is the largest
// address shown beside it, so that both come with the same number of digits.
std::string formatAddress(std::uint64_t address, std::uint64_t widest = 0);
// Size as the messages show it ("2048 bytes", "4 GiB"), rounded up to a tenth.
std::string formatSize(std::uint64_t size);

} // namespace obj2bin
