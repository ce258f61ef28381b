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

    bool ok() const { return !error; }
    std::uint64_t size() const { return last - first + 1; }
};

// Reads Intel HEX from source into image, in one pass. Every fault of the input ends in an error naming its line.
// A line ends at LF, CR LF, LF CR or a CR alone.
[[nodiscard]] ParseResult parseHex(ByteSource &source, SparseImage &image, const ImageOptions &options);
// The same, with every line taken by the careful path alone: none of the quicker ways to a whole record. The
// result must be parseHex's, whatever the input; a test holds the two equal.
[[nodiscard]] ParseResult parseHexCarefully(ByteSource &source, SparseImage &image, const ImageOptions &options);

// Address as the messages show it: four hex digits below 64 KiB, eight above; widest, when given, is the largest
// address shown beside it, so that both come with the same number of digits.
std::string formatAddress(std::uint64_t address, std::uint64_t widest = 0);
// Size as the messages show it ("2048 bytes", "4 GiB"), rounded up to a tenth.
std::string formatSize(std::uint64_t size);

} // namespace obj2bin
