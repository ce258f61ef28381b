// SPDX-License-Identifier: MIT
#include "HexParser.h"

#include "HexDecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <vector>

namespace obj2bin {
namespace {

constexpr std::size_t kHeaderBytes = 4; // length, address high, address low, type
constexpr std::size_t kMaxRecordBytes = kHeaderBytes + 255 + 1;
// A line may be at most this long, blanks included.
constexpr std::size_t kMaxLine = std::size_t { 64 } << 10;

// ':' and the digits of a record without data.
constexpr std::size_t kShortestRecord = 1 + 2 * (kHeaderBytes + 1);

enum RecordType : std::uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kSegmentAddress = 0x02,
    kStartSegment = 0x03,
    kLinearAddress = 0x04,
    kStartLinear = 0x05,
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

const char *skipCarriageReturns(const char *p, const char *end)
{
    while (p < end && *p == '\r')
        ++p;
    return p;
}

std::string textf(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string textf(const char *format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer, n < 0 ? 0 : std::min(std::size_t(n), sizeof buffer - 1));
}

// A size as --max-size takes it: with K, M or G where that is exact.
std::string sizeOption(std::uint64_t size)
{
    static constexpr struct
    {
        unsigned shift;
        char suffix;
    } kSuffixes[] = { { 30, 'G' }, { 20, 'M' }, { 10, 'K' } };
    for (const auto &[shift, suffix] : kSuffixes) {
        if (size != 0 && size % (std::uint64_t { 1 } << shift) == 0)
            return textf("%llu%c", static_cast<unsigned long long>(size >> shift), suffix);
    }
    return textf("%llu", static_cast<unsigned long long>(size));
}

// Parses lines one at a time into the image. In locate mode it stores nothing and stops at the first data
// record that covers the address looked for (used to name the earlier line of a double write).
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
    std::size_t feed(const char *data, std::size_t size)
    {
        const char *p = data;
        const char *const end = data + size;
        while (!m_stopped) {
            // A record alone on its line is found from its length field, without a search for the line end.
            const std::size_t left = std::size_t(end - p);
            if (!m_careful && left > kShortestRecord && p[0] == ':') {
                const unsigned length = pairValue(static_cast<unsigned char>(p[1]), static_cast<unsigned char>(p[2]));
                const std::size_t chars = 1 + 2 * (std::size_t(length) + kHeaderBytes + 1);
                if (length < kBadDigit && chars < left) {
                    std::size_t lineEnd = 0;
                    if (p[chars] == '\n')
                        lineEnd = chars + 1;
                    else if (p[chars] == '\r' && chars + 1 < left && p[chars + 1] == '\n')
                        lineEnd = chars + 2;
                    else if (p[chars] == '\r' && chars + 1 < left && p[chars + 1] != '\r')
                        lineEnd = chars + 1;
                    // A character that is no hex digit may be the end of a shorter line: such a line is left to
                    // the careful path below, which finds its true end and the true fault.
                    if (lineEnd != 0 && (quickSixteen(p, chars) || parseRecord(p, p, p + chars, false, true))) {
                        p += lineEnd;
                        continue;
                    }
                }
            }
            if (p == end)
                break;
            // A CR after an LF belongs to its line end (LF CR).
            if (*p == '\r' && (p > data ? p[-1] == '\n' : m_afterLf)) {
                ++p;
                continue;
            }
            const char *lineEnd = p;
            while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
                ++lineEnd;
            if (lineEnd == end)
                break;
            const char *next = lineEnd + 1;
            if (*lineEnd == '\r') {
                // CRs before an LF end the line with it (CR LF); a CR before anything else ends a line alone.
                const char *after = skipCarriageReturns(lineEnd, end);
                if (after == end && !m_atEnd)
                    break;
                if (after < end && *after == '\n')
                    next = after + 1;
            }
            ++m_line;
            parseLine(p, lineEnd, false);
            p = next;
        }
        if (p > data)
            m_afterLf = p[-1] == '\n';
        return std::size_t(p - data);
    }

    // The usual record, sixteen data bytes alone on their line, decoded without loops. Anything else in it, a
    // fault included, is left to the other paths: false, and nothing done.
    bool quickSixteen(const char *record, std::size_t chars)
    {
#if defined(__SSE2__)
        constexpr std::size_t kChars = 1 + 2 * (kHeaderBytes + 16 + 1);
        if constexpr (!kHaveEight)
            return false;
        if (chars != kChars)
            return false;
        const auto *digits = reinterpret_cast<const unsigned char *>(record + 1);
        std::uint8_t header[kHeaderBytes];
        __m128i data;
        if (!decodeEight(digits, header) || header[3] != kData || !decodeThirtyTwo(digits + 8, data))
            return false;
        const unsigned checksum = pairValue(digits[40], digits[41]);
        const unsigned sum = unsigned(header[0] + header[1] + header[2] + header[3]) + sumSixteen(data) + checksum;
        if (checksum > 0xFF || (sum & 0xFF) != 0)
            return false;
        std::uint8_t bytes[16];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), data);
        ++m_line;
        dataRecord(m_base + (std::uint64_t(header[1]) << 8 | header[2]), bytes, 16);
        return true;
#else
        (void)record;
        (void)chars;
        return false;
#endif
    }

    // The text after the last line end.
    void finish(const char *data, std::size_t size)
    {
        // Nothing follows now: CRs at the end are line ends of their own.
        m_atEnd = true;
        const std::size_t used = m_stopped ? size : feed(data, size);
        if (!m_stopped && used < size) {
            ++m_line;
            parseLine(data + used, data + size, false);
        }
    }

    // A line too long for any record: it is checked as far as it goes, and refused.
    void longLine(const char *data, std::size_t size)
    {
        ++m_line;
        parseLine(data, data + size, true);
    }

    bool stopped() const
    {
        return m_stopped;
    }
    bool sawEnd() const
    {
        return m_endLine != 0;
    }
    std::uint64_t endLine() const
    {
        return m_endLine;
    }
    std::uint64_t line() const
    {
        return m_line;
    }
    const std::optional<Diagnostic> &error() const
    {
        return m_error;
    }
    const std::optional<SparseImage::Conflict> &conflict() const
    {
        return m_conflict;
    }
    std::uint64_t foundLine() const
    {
        return m_found;
    }
    std::uint64_t dropped() const
    {
        return m_dropped;
    }

    void fail(std::string message)
    {
        m_error = Diagnostic { m_line, std::move(message) };
        m_stopped = true;
    }

    // A fault of the line in hand: the line is dealt with.
    bool refuse(std::string message)
    {
        fail(std::move(message));
        return true;
    }

private:
    void parseLine(const char *const line, const char *end, bool truncated)
    {
        // A line longer than any record can be is refused whatever follows; only its start is looked at, so
        // that where the reads cut it does not change the message.
        if (truncated || std::size_t(end - line) > kMaxLine) {
            truncated = true;
            end = std::min(end, line + kMaxLine);
        }
        const char *begin = line;
        while (begin < end && isBlank(*begin))
            ++begin;
        if (!truncated) {
            while (end > begin && (isBlank(end[-1]) || end[-1] == '\r'))
                --end;
        }
        if (begin == end) {
            if (truncated)
                fail(textf("line longer than any record can be (over %zu characters)", kMaxLine));
            return;
        }
        parseRecord(line, begin, end, truncated);
    }

    // [begin, end) is the record without blanks around it; line is where its line starts. Quick, it only tries:
    // on a character that is no hex digit it returns false and leaves everything as it was.
    bool parseRecord(const char *line, const char *begin, const char *end, bool truncated, bool quick = false)
    {
        if (*begin != ':')
            return refuse("not a record: a record starts with ':'");
        const auto *digits = reinterpret_cast<const unsigned char *>(begin + 1);
        const std::size_t count = std::size_t(end - begin - 1);
        const std::size_t size = count / 2;
        const std::size_t decoded = std::min(size, kMaxRecordBytes);
        unsigned bad = 0;
        std::size_t i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= decoded; i += 16) {
            if (!decodeThirtyTwo(digits + 2 * i, m_bytes + i))
                bad = kBadDigit;
        }
#endif
        if constexpr (kHaveEight) {
            for (; i + 4 <= decoded; i += 4) {
                if (!decodeEight(digits + 2 * i, m_bytes + i))
                    bad = kBadDigit;
            }
        }
        for (; i < decoded; ++i) {
            const unsigned value = pairValue(digits[2 * i], digits[2 * i + 1]);
            bad |= value;
            m_bytes[i] = std::uint8_t(value);
        }
        if (bad > 0xFF || decoded != size || count % 2 != 0) {
            if (quick)
                return false;
            for (std::size_t at = 0; at < count; ++at) {
                if (digitValue(digits[at]) < 0)
                    return refuse(badDigit(digits[at], std::size_t(begin - line) + at + 2));
            }
        }
        // Now the record is known to be its whole line: the line counts from here on.
        if (quick)
            ++m_line;
        if (truncated)
            return refuse(textf("record longer than any record can be (over %zu characters)", kMaxLine));
        if (count % 2 != 0)
            return refuse(textf("odd number of hex digits (%zu)", count));
        if (size < kHeaderBytes + 1)
            return refuse(textf("record shorter than its header (%zu bytes)", size));
        const std::size_t length = m_bytes[0];
        if (size != length + kHeaderBytes + 1)
            return refuse(textf("length field says %zu data bytes, but the record holds %zu", length,
                size < kHeaderBytes + 1 ? 0 : size - kHeaderBytes - 1));
        unsigned sum = 0;
        for (std::size_t at = 0; at + 1 < size; ++at)
            sum += m_bytes[at];
        const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
        if (m_bytes[size - 1] != expected)
            return refuse(textf("bad checksum 0x%02X, should be 0x%02X", m_bytes[size - 1], expected));
        record(std::uint64_t(m_bytes[1]) << 8 | m_bytes[2], m_bytes[3], m_bytes + kHeaderBytes, length);
        return true;
    }

    std::string badDigit(unsigned char c, std::size_t column) const
    {
        if (c > ' ' && c < 0x7F)
            return textf("not a hex digit: '%c' (column %zu)", c, column);
        return textf("not a hex digit: byte 0x%02X (column %zu)", c, column);
    }

    void record(std::uint64_t offset, std::uint8_t type, const std::uint8_t *data, std::size_t length)
    {
        switch (type) {
        case kData:
            return dataRecord(m_base + offset, data, length);
        case kEndOfFile:
            if (length != 0)
                return fail(textf("end-of-file record with %zu data bytes; it has none", length));
            m_endLine = m_line;
            m_stopped = true;
            return;
        case kSegmentAddress:
        case kLinearAddress:
            if (length != 2)
                return fail(textf("record type %02X needs 2 data bytes, not %zu", type, length));
            m_base = (std::uint64_t(data[0]) << 8 | data[1]) << (type == kSegmentAddress ? 4 : 16);
            return;
        case kStartSegment:
        case kStartLinear:
            if (length != 4)
                return fail(textf("record type %02X needs 4 data bytes, not %zu", type, length));
            return;
        default:
            return fail(textf("unknown record type %02X", type));
        }
    }

    void dataRecord(std::uint64_t address, const std::uint8_t *data, std::size_t length)
    {
        if (length == 0)
            return;
        std::uint64_t last = address + length - 1;
        if (!m_image) {
            if (address <= m_locate && m_locate <= last) {
                m_found = m_line;
                m_stopped = true;
            }
            return;
        }
        // Data within the image as it stands, or just above it and still within the limits, needs no more checks.
        const bool inside = !m_empty && address >= m_low && last <= m_high;
        if (!inside) {
            // Below the end the image's range holds all data: only data outside it can reach the end.
            if (m_options.end && last >= *m_options.end) {
                const std::uint64_t kept = address < *m_options.end ? *m_options.end - address : 0;
                m_dropped += length - kept;
                if (kept == 0)
                    return;
                length = std::size_t(kept);
                last = address + kept - 1;
            }
            if (!m_empty && address >= m_low && last < SparseImage::kAddressSpace && last - m_low < m_options.maxSize) {
                m_high = std::max(m_high, last);
            } else if (!grow(address, last)) {
                return;
            }
        }
        if (!m_image->store(address, data, length))
            conflictFound();
    }

    [[gnu::noinline]] void conflictFound()
    {
        m_conflict = m_image->conflict();
        fail({});
    }

    // Takes [address, last] into the image's range, or refuses it with the reason. Kept out of line: the usual
    // record does not come here, and the code that does is large.
    [[gnu::noinline]] bool grow(std::uint64_t address, std::uint64_t last)
    {
        if (last >= SparseImage::kAddressSpace) {
            fail(textf("data at %s runs past 0xFFFFFFFF", formatAddress(address).c_str()));
            return false;
        }
        if (m_options.start && address < *m_options.start) {
            fail(textf("data at %s lies below the start %s", formatAddress(address, *m_options.start).c_str(),
                formatAddress(*m_options.start, address).c_str()));
            return false;
        }
        const std::uint64_t low = m_options.start ? *m_options.start : m_empty ? address : std::min(m_low, address);
        const std::uint64_t high = m_empty ? last : std::max(m_high, last);
        if (high - low + 1 > m_options.maxSize) {
            fail(textf("image %s-%s is %s, more than --max-size %s; keep a range with --start and --end",
                formatAddress(low, high).c_str(), formatAddress(high, low).c_str(), formatSize(high - low + 1).c_str(),
                sizeOption(m_options.maxSize).c_str()));
            return false;
        }
        m_low = low;
        m_high = high;
        m_empty = false;
        return true;
    }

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

} // namespace

namespace {

// Feeds the whole source to parser piece by piece; a line cut between two pieces is carried over.
std::optional<Diagnostic> run(ByteSource &source, LineParser &parser)
{
    std::string carried;
    std::string reason;
    while (!parser.stopped()) {
        const std::optional<std::string_view> piece = source.next(reason);
        if (!piece)
            return Diagnostic { 0, "cannot read: " + reason };
        if (piece->empty()) {
            parser.finish(carried.data(), carried.size());
            break;
        }
        std::string_view rest = *piece;
        // The carried line is completed up to its line end and the character after it, which tells a CR's kind.
        while (!carried.empty() && !rest.empty()) {
            std::size_t take = 0;
            while (take < rest.size() && rest[take] != '\n' && rest[take] != '\r')
                ++take;
            take = std::min(take + 2, rest.size());
            const std::size_t held = carried.size();
            carried.append(rest.data(), take);
            const std::size_t used = parser.feed(carried.data(), carried.size());
            if (used >= held) {
                // The carried text is taken: the rest of the piece is read where it lies, without a copy.
                rest.remove_prefix(used - held);
                carried.clear();
            } else {
                rest.remove_prefix(take);
                carried.erase(0, used);
            }
            if (parser.stopped())
                break;
        }
        if (parser.stopped())
            break;
        if (!carried.empty()) {
            if (carried.size() > kMaxLine) {
                parser.longLine(carried.data(), carried.size());
                break;
            }
            continue;
        }
        rest.remove_prefix(parser.feed(rest.data(), rest.size()));
        if (parser.stopped())
            break;
        if (rest.size() > kMaxLine) {
            parser.longLine(rest.data(), rest.size());
            break;
        }
        carried.assign(rest);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> MemorySource::next(std::string &)
{
    std::size_t n = m_text.size() - m_position;
    if (m_pieceSize != 0)
        n = std::min(n, m_pieceSize);
    const std::string_view piece = m_text.substr(m_position, n);
    m_position += n;
    return piece;
}

bool MemorySource::rewind(std::string &)
{
    m_position = 0;
    return true;
}

std::ptrdiff_t MemorySource::readAt(std::uint64_t offset, char *to, std::size_t count, std::string &) const
{
    if (offset >= m_text.size())
        return 0;
    const std::size_t n = std::min(count, std::size_t(m_text.size() - offset));
    std::memcpy(to, m_text.data() + offset, n);
    return std::ptrdiff_t(n);
}

namespace {

// What the lines read tell the result besides the image.
struct Summary
{
    std::uint64_t line = 0;
    bool sawEnd = false;
    std::uint64_t endLine = 0;
    std::uint64_t dropped = 0; // bytes at or above --end, left out
};

ParseResult finished(const SparseImage &image, const ImageOptions &options, const Summary &summary)
{
    ParseResult result;
    const std::uint64_t lastLine = std::max<std::uint64_t>(summary.line, 1);
    if (summary.dropped) {
        result.warnings.push_back({ 0,
            textf("warning: %llu byte%s at or above --end %s left out",
                static_cast<unsigned long long>(summary.dropped), summary.dropped == 1 ? "" : "s",
                formatAddress(*options.end).c_str()) });
    }
    if (image.empty()) {
        result.error = Diagnostic { summary.sawEnd ? summary.endLine : lastLine, "no data records" };
        return result;
    }
    if (!summary.sawEnd)
        result.warnings.push_back({ lastLine, "warning: no end-of-file record" });
    result.first = options.start ? *options.start : image.lowest();
    result.last = image.highest();
    return result;
}

ParseResult parse(ByteSource &source, SparseImage &image, const ImageOptions &options, bool careful)
{
    ParseResult result;
    LineParser parser(&image, options, 0, careful);
    if (auto failure = run(source, parser)) {
        result.error = std::move(failure);
        return result;
    }
    if (const auto &conflict = parser.conflict()) {
        // Read again up to the first record that wrote the byte, to name its line.
        std::string reason;
        std::uint64_t earlier = 0;
        if (source.rewind(reason)) {
            LineParser locator(nullptr, options, conflict->address, careful);
            if (!run(source, locator))
                earlier = locator.foundLine();
        }
        const std::string where = earlier ? textf(" on line %llu", static_cast<unsigned long long>(earlier)) : "";
        result.error = Diagnostic { parser.line(),
            textf("%s written twice with different values: 0x%02X%s, 0x%02X on line %llu",
                formatAddress(conflict->address).c_str(), conflict->oldValue, where.c_str(), conflict->newValue,
                static_cast<unsigned long long>(parser.line())) };
        return result;
    }
    if (parser.error()) {
        result.error = parser.error();
        return result;
    }
    return finished(image, options, Summary { parser.line(), parser.sawEnd(), parser.endLine(), parser.dropped() });
}

constexpr std::uint64_t kToTheEnd = ~std::uint64_t { 0 };

// [begin, end) of another source, read at its offsets in pieces of a buffer of its own; the part that ends the
// input is read to whatever end the file has by then.
class PartSource final : public ByteSource
{
public:
    PartSource(const ByteSource &whole, std::uint64_t begin, std::uint64_t end)
        : m_whole(whole)
        , m_position(begin)
        , m_end(end)
        , m_buffer(new char[kPiece])
    { }

    std::optional<std::string_view> next(std::string &error) override
    {
        if (m_position >= m_end)
            return std::string_view();
        const std::size_t want = std::size_t(std::min<std::uint64_t>(kPiece, m_end - m_position));
        const std::ptrdiff_t n = m_whole.readAt(m_position, m_buffer.get(), want, error);
        if (n < 0)
            return std::nullopt;
        if (n == 0 && m_end != kToTheEnd)
            m_short = true;
        m_position += std::uint64_t(n);
        return std::string_view(m_buffer.get(), std::size_t(n));
    }
    bool rewind(std::string &error) override
    {
        error = "a part is read once";
        return false;
    }
    // The input ended before the part did: the file has shrunk since it was measured.
    bool readShort() const { return m_short; }

private:
    // As the pieces of a file read in one pass: small enough to stay in the cache until decoded.
    static constexpr std::size_t kPiece = std::size_t { 64 } << 10;
    const ByteSource &m_whole;
    std::uint64_t m_position = 0;
    std::uint64_t m_end = 0;
    std::unique_ptr<char[]> m_buffer;
    bool m_short = false;
};

// The start of the first line from at on that sets the upper address (types 04 and 02, which need nothing from
// the lines before them), within a few windows; nothing when there is none so near.
std::optional<std::uint64_t> cutBefore(const ByteSource &source, std::uint64_t at, std::uint64_t size)
{
    constexpr std::size_t kWindow = std::size_t { 256 } << 10;
    constexpr int kWindows = 4;
    constexpr std::string_view kLead = "\n:020000";
    constexpr std::size_t kSeen = kLead.size() + 2;
    if (at == 0 || at >= size)
        return std::nullopt;
    std::vector<char> window(kWindow);
    std::string error;
    // From the character before at, so that a line starting at at is found.
    std::uint64_t from = at - 1;
    for (int i = 0; i < kWindows && from < size; ++i) {
        const std::ptrdiff_t n = source.readAt(from, window.data(), kWindow, error);
        if (n <= 0)
            return std::nullopt;
        const std::string_view text(window.data(), std::size_t(n));
        for (std::size_t hit = text.find(kLead); hit != std::string_view::npos; hit = text.find(kLead, hit + 1)) {
            if (hit + kSeen > text.size())
                break;
            const std::string_view type = text.substr(hit + kLead.size(), 2);
            if (type == "04" || type == "02")
                return from + hit + 1;
        }
        if (std::size_t(n) < kSeen)
            return std::nullopt;
        // The next window overlaps this one, so that a lead cut between the two is seen whole.
        from += std::uint64_t(n) - (kSeen - 1);
    }
    return std::nullopt;
}

struct Part
{
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    SparseImage image;
    Summary summary;
    // Decoded to its end, or to an end record, with nothing out of the usual.
    bool clean = false;
};

void decodePart(const ByteSource &source, const ImageOptions &options, Part &part)
{
    try {
        PartSource input(source, part.begin, part.end);
        LineParser parser(&part.image, options);
        if (run(input, parser) || parser.error() || parser.conflict() || input.readShort())
            return;
        part.summary = Summary { parser.line(), parser.sawEnd(), parser.endLine(), parser.dropped() };
        part.clean = true;
    } catch (...) {
        // Out of memory, say: the pass in order meets it again and reports it.
    }
}

// The input decoded in parts on threads of their own, if it is large enough and can be cut; nothing when it
// must be read in one pass, image then as it was.
std::optional<ParseResult> parseInParts(
    ByteSource &source, SparseImage &image, const ImageOptions &options, const Threads &threads)
{
    const std::optional<std::uint64_t> size = source.size();
    const std::uint64_t partSize = std::max<std::uint64_t>(threads.partSize, 1);
    // A small file costs no more system calls than before: not even the count of the cores.
    if (!size || (threads.cuts.empty() && *size / partSize < 2))
        return std::nullopt;
    // Under a limit on the address space, what threads reserve and keep after they end (their stacks, the
    // allocator's arenas) could take the room that the image needs in one pass, should that be needed.
    rlimit space = {};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        return std::nullopt;
    std::vector<std::uint64_t> wanted = threads.cuts;
    if (wanted.empty()) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned most = threads.count ? threads.count : std::min(cores, Threads::kMostThreads);
        const std::uint64_t parts = std::min<std::uint64_t>(most, *size / partSize);
        for (std::uint64_t i = 1; i < parts; ++i)
            wanted.push_back(*size / parts * i);
    }
    std::vector<std::uint64_t> cuts;
    for (const std::uint64_t at : wanted) {
        const std::optional<std::uint64_t> cut = cutBefore(source, at, *size);
        if (cut && (cuts.empty() || *cut > cuts.back()))
            cuts.push_back(*cut);
    }
    if (cuts.empty())
        return std::nullopt;

    std::vector<Part> parts(cuts.size() + 1);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i].image = SparseImage(image.fill());
        parts[i].begin = i == 0 ? 0 : cuts[i - 1];
        parts[i].end = i < cuts.size() ? cuts[i] : kToTheEnd;
    }
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            try {
                workers.emplace_back([&, i] { decodePart(source, options, parts[i]); });
            } catch (const std::system_error &) {
                // No thread to be had (a limit on processes or memory): the part is decoded here.
                decodePart(source, options, parts[i]);
            }
        }
        decodePart(source, options, parts[0]);
    }

    // The parts in order, up to the one with the end record: what follows it is not read in one pass either.
    Summary summary;
    std::size_t used = 0;
    for (Part &part : parts) {
        if (!part.clean)
            return std::nullopt;
        ++used;
        if (part.summary.sawEnd) {
            summary.sawEnd = true;
            summary.endLine = summary.line + part.summary.endLine;
        }
        summary.line += part.summary.line;
        summary.dropped += part.summary.dropped;
        if (summary.sawEnd)
            break;
    }
    for (std::size_t i = 0; i < used; ++i) {
        if (!image.adopt(std::move(parts[i].image))) {
            image = SparseImage(image.fill());
            return std::nullopt;
        }
    }
    // Each part kept within the limits by itself; together they may not be.
    if (!image.empty() && image.highest() - (options.start ? *options.start : image.lowest()) + 1 > options.maxSize) {
        image = SparseImage(image.fill());
        return std::nullopt;
    }
    ParseResult result = finished(image, options, summary);
    result.parts = used;
    return result;
}

} // namespace

ParseResult parseHex(ByteSource &source, SparseImage &image, const ImageOptions &options, const Threads &threads)
{
    if (auto result = parseInParts(source, image, options, threads))
        return std::move(*result);
    return parse(source, image, options, false);
}

ParseResult parseHexCarefully(ByteSource &source, SparseImage &image, const ImageOptions &options)
{
    return parse(source, image, options, true);
}

std::string formatAddress(std::uint64_t address, std::uint64_t widest)
{
    return textf(
        std::max(address, widest) > 0xFFFF ? "0x%08llX" : "0x%04llX", static_cast<unsigned long long>(address));
}

std::string formatSize(std::uint64_t size)
{
    static constexpr const char *kUnits[] = { "KiB", "MiB", "GiB", "TiB" };
    if (size < 1024)
        return textf("%llu byte%s", static_cast<unsigned long long>(size), size == 1 ? "" : "s");
    std::size_t unit = 0;
    std::uint64_t scale = 1024;
    while (unit + 1 < std::size(kUnits) && size >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    // Rounded up, so that a size just over a limit never reads as the limit itself.
    const std::uint64_t tenths = (size * 10 + scale - 1) / scale;
    if (tenths % 10 == 0)
        return textf("%llu %s", static_cast<unsigned long long>(tenths / 10), kUnits[unit]);
    return textf("%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
        static_cast<unsigned long long>(tenths % 10), kUnits[unit]);
}

} // namespace obj2bin
