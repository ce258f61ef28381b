// SPDX-License-Identifier: MIT
#pragma once

#include "HexParser.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace obj2bin {

inline constexpr std::size_t kHeaderBytes = 4; // length, address high, address low, type
inline constexpr std::size_t kMaxRecordBytes = kHeaderBytes + 255 + 1;
// A line may be at most this long, blanks included.
inline constexpr std::size_t kMaxLine = std::size_t { 64 } << 10;

// What the lines read tell the result besides the image.
struct Summary
{
    std::uint64_t line = 0;
    bool sawEnd = false;
    std::uint64_t endLine = 0;
    std::uint64_t dropped = 0; // bytes at or above --end, left out
};

// The record grammar: parses lines one at a time into the image, the usual records by quick paths of their own.
// In locate mode it stores nothing and stops at the first data record that covers the address looked for (used
// to name the earlier line of a double write).
class LineParser
{
public:
    LineParser(SparseImage *image, const ImageOptions &options, std::uint64_t locate = 0, bool careful = false)
        : m_image(image)
        , m_options(options)
        , m_locate(locate)
        , m_careful(careful)
    { }

    // Parses the complete lines in [data, data + size); returns how many bytes they took.
    std::size_t feed(const char *data, std::size_t size);
    // The text after the last line end.
    void finish(const char *data, std::size_t size);
    // A line too long for any record: it is checked as far as it goes, and refused.
    void longLine(const char *data, std::size_t size);

    bool stopped() const { return m_stopped; }
    std::uint64_t line() const { return m_line; }
    const std::optional<Diagnostic> &error() const { return m_error; }
    const std::optional<SparseImage::Conflict> &conflict() const { return m_conflict; }
    std::uint64_t foundLine() const { return m_found; }
    Summary summary() const { return Summary { m_line, m_endLine != 0, m_endLine, m_dropped }; }

private:
    // Inlined into their one caller each (feed, parseRecord), in the same file: the usual record costs no call.
    [[gnu::always_inline]] inline bool quickSixteen(const char *record, std::size_t chars);
    void parseLine(const char *line, const char *end, bool truncated);
    bool parseRecord(const char *line, const char *begin, const char *end, bool truncated, bool quick = false);
    [[gnu::always_inline]] inline void record(
        std::uint64_t offset, std::uint8_t type, const std::uint8_t *data, std::size_t length);
    void dataRecord(std::uint64_t address, const std::uint8_t *data, std::size_t length);
    [[gnu::noinline]] void conflictFound();
    // Takes [address, last] into the image's range, or refuses it with the reason. Kept out of line: the usual
    // record does not come here, and the code that does is large.
    [[gnu::noinline]] bool grow(std::uint64_t address, std::uint64_t last);
    void fail(std::string message, bool overLimit = false);
    // A fault of the line in hand: the line is dealt with.
    bool refuse(std::string message);

    SparseImage *m_image = nullptr;
    ImageOptions m_options;
    std::uint64_t m_locate = 0;
    bool m_careful = false;
    std::uint64_t m_line = 0;
    std::uint64_t m_base = 0;
    std::uint64_t m_endLine = 0;
    std::uint64_t m_found = 0;
    // The range of the image so far: from the start, or the lowest data, to the highest data byte.
    bool m_empty = true;
    std::uint64_t m_low = 0;
    std::uint64_t m_high = 0;
    std::uint64_t m_dropped = 0; // data bytes at or above the end, left out
    bool m_afterLf = false; // the last line end taken was an LF
    bool m_atEnd = false; // the text fed is the last of the input
    bool m_stopped = false;
    std::optional<Diagnostic> m_error;
    std::optional<SparseImage::Conflict> m_conflict;
    std::uint8_t m_bytes[kMaxRecordBytes] = {};
};

} // namespace obj2bin
