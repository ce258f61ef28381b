// SPDX-License-Identifier: MIT
#include "LineParser.h"

#include "HexDecode.h"

#include <algorithm>

namespace obj2bin {
namespace {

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

} // namespace

// The usual record, sixteen data bytes alone on their line, decoded without loops. Anything else in it, a
// fault included, is left to the other paths: false, and nothing done.
bool LineParser::quickSixteen(const char *record, std::size_t chars)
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

std::size_t LineParser::feed(const char *data, std::size_t size)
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

void LineParser::finish(const char *data, std::size_t size)
{
    // Nothing follows now: CRs at the end are line ends of their own.
    m_atEnd = true;
    const std::size_t used = m_stopped ? size : feed(data, size);
    if (!m_stopped && used < size) {
        ++m_line;
        parseLine(data + used, data + size, false);
    }
}

void LineParser::longLine(const char *data, std::size_t size)
{
    ++m_line;
    parseLine(data, data + size, true);
}

void LineParser::fail(std::string message, bool overLimit)
{
    m_error = Diagnostic { m_line, std::move(message), overLimit };
    m_stopped = true;
}

bool LineParser::refuse(std::string message)
{
    fail(std::move(message));
    return true;
}

void LineParser::parseLine(const char *const line, const char *end, bool truncated)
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

void LineParser::record(std::uint64_t offset, std::uint8_t type, const std::uint8_t *data, std::size_t length)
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

// [begin, end) is the record without blanks around it; line is where its line starts. Quick, it only tries:
// on a character that is no hex digit it returns false and leaves everything as it was.
bool LineParser::parseRecord(const char *line, const char *begin, const char *end, bool truncated, bool quick)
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
                return refuse(badDigitMessage(digits[at], std::size_t(begin - line) + at + 2));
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

void LineParser::dataRecord(std::uint64_t address, const std::uint8_t *data, std::size_t length)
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

void LineParser::conflictFound()
{
    m_conflict = m_image->conflict();
    fail({});
}

bool LineParser::grow(std::uint64_t address, std::uint64_t last)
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
        fail(tooLargeMessage(low, high, m_options.maxSize), true);
        return false;
    }
    m_low = low;
    m_high = high;
    m_empty = false;
    return true;
}

} // namespace obj2bin
