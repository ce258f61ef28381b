// SPDX-License-Identifier: MIT
#include "HexParser.h"

#include "LineParser.h"
#include "ParallelPlan.h"
#include "PieceDriver.h"

#include <algorithm>
#include <memory>
#include <string>

namespace obj2bin {
namespace {

// The result of the lines read whole, their image in image.
ParseResult finished(const SparseImage &image, const ImageOptions &options, const Summary &summary)
{
    ParseResult result;
    // Empty input leaves the count at 0, which located() takes to mean no line, so the count is
    // raised to 1 and the message still names one.
    const std::uint64_t lastLine = std::max<std::uint64_t>(summary.line, 1);
    // Added before the test for an empty image, so that when all the data lay at or above the end,
    // the warning stands beside the "no data records" error. Bytes are dropped only when an end is
    // set, so options.end holds a value here.
    if (summary.dropped)
        result.warnings.push_back({ 0, leftOutWarning(summary.dropped, *options.end) });
    if (image.empty()) {
        result.error = Diagnostic { summary.sawEnd ? summary.endLine : lastLine, "no data records" };
        return result;
    }
    if (!summary.sawEnd)
        result.warnings.push_back({ lastLine, "warning: no end-of-file record" });
    // A start that was given may lie below the lowest data byte; the range then begins at
    // addresses that no record wrote.
    result.first = options.start ? *options.start : image.lowest();
    result.last = image.highest();
    return result;
}

// A byte written twice with different values, named with both its lines: the source read again up to the first
// record that wrote it.
Diagnostic writtenTwice(ByteSource &source, const ImageOptions &options, bool careful,
    const SparseImage::Conflict &conflict, std::uint64_t line)
{
    std::string reason;
    std::uint64_t earlier = 0;
    // If the source can't be rewound or read again, earlier stays 0 and the message names only the
    // later line; the conflict itself is still reported.
    if (source.rewind(reason)) {
        // Without an image the parser only locates: it stops at the first data record that covers
        // the address.
        LineParser locator(nullptr, options, conflict.address, careful);
        if (!feedPieces(source, locator))
            earlier = locator.foundLine();
    }
    return Diagnostic { line,
        writtenTwiceMessage(conflict.address, conflict.oldValue, earlier, conflict.newValue, line) };
}

// The order of the tests matters. A failed read comes first, and a conflict must be asked for
// before error(), because the parser also sets an error with an empty message when it finds a
// conflict.
ParseResult parseInOnePass(ByteSource &source, SparseImage &image, const ImageOptions &options, bool careful)
{
    ParseResult result;
    LineParser parser(&image, options, 0, careful);
    if (auto failure = feedPieces(source, parser))
        result.error = std::move(failure);
    else if (const auto &conflict = parser.conflict())
        result.error = writtenTwice(source, options, careful, *conflict, parser.line());
    else if (parser.error())
        result.error = parser.error();
    else
        result = finished(image, options, parser.summary());
    return result;
}

} // namespace

ParseResult parseHex(ByteSource &source, SparseImage &image, const ImageOptions &options, const Threads &threads)
{
    if (const std::optional<PartsRead> read = parseInParts(source, image, options, threads)) {
        ParseResult result = finished(image, options, read->summary);
        result.parts = read->parts;
        return result;
    }
    return parseInOnePass(source, image, options, false);
}

std::optional<std::uint64_t> likelyFirstAddress(const ByteSource &source, const ImageOptions &options, std::size_t look)
{
    if (options.start)
        return options.start;
    const std::unique_ptr<char[]> piece(new char[look]);
    std::string error;
    const std::ptrdiff_t n = source.readAt(0, piece.get(), look, error);
    // Covers an empty source as well as a failed read; the reason in error is not passed on.
    if (n <= 0)
        return std::nullopt;
    SparseImage scratch;
    // Only feed() is called, never finish(), so a last line cut off by the end of the piece is
    // left unread instead of being taken for a faulty record.
    LineParser parser(&scratch, options);
    (void)parser.feed(piece.get(), std::size_t(n));
    if (parser.error() || parser.conflict() || scratch.empty())
        return std::nullopt;
    return scratch.lowest();
}

ParseResult parseHexCarefully(ByteSource &source, SparseImage &image, const ImageOptions &options)
{
    return parseInOnePass(source, image, options, true);
}

} // namespace obj2bin
