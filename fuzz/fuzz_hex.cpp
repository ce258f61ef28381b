// SPDX-License-Identifier: MIT
// libFuzzer target for the Intel HEX parser and the image writer, checked against a plain reference reading; the
// same text decoded in parts on threads, and in parts straight into a window of memory as into a mapped output,
// must give what one pass gives. The first bytes of an input choose the options; the rest is the hex text, read
// in pieces of a chosen size.
#include "HexDecode.h"
#include "HexParser.h"
#include "MemorySource.h"
#include "SparseImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kOptionBytes = 8;

struct Reference
{
    bool ok = false;
    std::uint64_t errorLine = 0;
    // A piece of the message that the parser must give for the fault found.
    const char *errorKind = "";
    std::map<std::uint64_t, std::uint8_t> bytes;
    std::uint64_t dropped = 0; // data bytes at or above the end, left out
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The rules of the format written out the slow, obvious way: one line at a time, each byte in a map.
Reference referenceParse(std::string_view text, const obj2bin::ImageOptions &options)
{
    Reference result;
    std::uint64_t line = 0;
    std::uint64_t base = 0;
    std::uint64_t endLine = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    auto fail = [&](std::uint64_t at, const char *kind) {
        result.ok = false;
        result.errorLine = at;
        result.errorKind = kind;
        return result;
    };
    std::size_t position = 0;
    while (position < text.size() && endLine == 0) {
        // A line ends at LF, at CRs before an LF (CR LF) and at a CR before anything else; one CR after an LF
        // belongs to its line end (LF CR).
        const std::size_t stop = text.find_first_of("\r\n", position);
        std::string_view s
            = text.substr(position, stop == std::string_view::npos ? std::string_view::npos : stop - position);
        position = stop == std::string_view::npos ? text.size() : stop;
        if (position < text.size()) {
            std::size_t after = position;
            while (after < text.size() && text[after] == '\r')
                ++after;
            position = after < text.size() && text[after] == '\n' ? after + 1 : position + 1;
            if (text[position - 1] == '\n' && position < text.size() && text[position] == '\r')
                ++position;
        }
        ++line;
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
            s.remove_suffix(1);
        if (s.empty())
            continue;
        if (s[0] != ':')
            return fail(line, "not a record");
        s.remove_prefix(1);
        for (char c : s)
            if (hexValue(c) < 0)
                return fail(line, "not a hex digit");
        if (s.size() % 2)
            return fail(line, "odd number of hex digits");
        std::vector<std::uint8_t> r;
        for (std::size_t i = 0; i < s.size(); i += 2)
            r.push_back(std::uint8_t(hexValue(s[i]) * 16 + hexValue(s[i + 1])));
        if (r.size() < 5)
            return fail(line, "record shorter than its header");
        if (r[0] != r.size() - 5)
            return fail(line, "length field says");
        unsigned sum = 0;
        for (std::uint8_t b : r)
            sum += b;
        if (sum % 256 != 0)
            return fail(line, "bad checksum");
        const std::size_t length = r[0];
        const std::uint64_t offset = std::uint64_t(r[1]) * 256 + r[2];
        switch (r[3]) {
        case 0: {
            if (length == 0)
                break;
            const std::uint64_t address = base + offset;
            std::uint64_t last = address + length - 1;
            if (options.end && last >= *options.end) {
                const std::uint64_t kept = address < *options.end ? *options.end - address : 0;
                result.dropped += length - kept;
                if (kept == 0)
                    break;
                last = address + kept - 1;
            }
            if (last > 0xFFFFFFFFull)
                return fail(line, "runs past 0xFFFFFFFF");
            if (options.start && address < *options.start)
                return fail(line, "lies below the start");
            const std::uint64_t newLow = options.start ? *options.start
                : result.bytes.empty()                 ? address
                                                       : std::min(low, address);
            const std::uint64_t newHigh = result.bytes.empty() ? last : std::max(high, last);
            if (newHigh - newLow + 1 > options.maxSize)
                return fail(line, "more than --max-size");
            for (std::uint64_t i = 0; i <= last - address; ++i) {
                const auto found = result.bytes.find(address + i);
                if (found != result.bytes.end() && found->second != r[4 + i])
                    return fail(line, "written twice with different values");
            }
            for (std::uint64_t i = 0; i <= last - address; ++i)
                result.bytes[address + i] = r[4 + i];
            low = result.bytes.begin()->first;
            high = result.bytes.rbegin()->first;
            break;
        }
        case 1:
            if (length != 0)
                return fail(line, "end-of-file record with");
            endLine = line;
            break;
        case 2:
        case 4:
            if (length != 2)
                return fail(line, "needs 2 data bytes");
            base = (std::uint64_t(r[4]) * 256 + r[5]) << (r[3] == 2 ? 4 : 16);
            break;
        case 3:
        case 5:
            if (length != 4)
                return fail(line, "needs 4 data bytes");
            break;
        default:
            return fail(line, "unknown record type");
        }
    }
    if (result.bytes.empty())
        return fail(endLine ? endLine : std::max<std::uint64_t>(line, 1), "no data records");
    result.ok = true;
    return result;
}

[[noreturn]] void mismatch(const char *what, const char *how = nullptr)
{
    if (how)
        std::fprintf(stderr, "%s and in one pass: %s\n", how, what);
    else
        std::fprintf(stderr, "parser and reference disagree: %s\n", what);
    std::abort();
}

// Another reading of the same text (in parts, into a window) must give the one pass's result to the letter.
void sameAsOnePass(const char *how, const obj2bin::ParseResult &onePass, const obj2bin::SparseImage &onePassImage,
    const obj2bin::ParseResult &other, const obj2bin::SparseImage &otherImage)
{
    if (other.ok() != onePass.ok())
        mismatch("accepted by one only", how);
    if (!onePass.ok() && (other.error->line != onePass.error->line || other.error->message != onePass.error->message))
        mismatch("the error", how);
    if (other.warnings.size() != onePass.warnings.size()
        || (!onePass.warnings.empty() && other.warnings[0].line != onePass.warnings[0].line))
        mismatch("the warnings", how);
    if (!onePass.ok())
        return;
    if (other.first != onePass.first || other.last != onePass.last)
        mismatch("the range", how);
    for (std::uint64_t address = onePass.first; address <= onePass.last; ++address) {
        if (otherImage.at(address) != onePassImage.at(address))
            mismatch("a byte", how);
    }
}

// The window of the run in hand, for its release to check what the parts hand back: a mapping's page table
// entries dropped outside it would be those of other memory.
const std::uint8_t *gWindowBegin = nullptr;
const std::uint8_t *gWindowEnd = nullptr;

void checkRelease(std::uint8_t *begin, std::size_t size)
{
    if (size == 0 || begin < gWindowBegin || begin + size > gWindowEnd)
        mismatch("memory handed back outside the window", "in a window");
}

// The text decoded as a large file is when its output can be mapped: straight into a window of memory from where
// the first piece says the image starts, with the cuts of threads. The memory starts out holding other bytes, as a
// mapping that parts wrote into before the input was read again would. Where the image starts at the window's
// base, the window filled must hold what the one pass writes; below it, the program decodes again into memory.
void decodeIntoWindow(std::string_view text, const obj2bin::ImageOptions &options, const obj2bin::Threads &threads,
    const obj2bin::ParseResult &onePass, const obj2bin::SparseImage &onePassImage)
{
    obj2bin::MemorySource source(text);
    // The program looks at a small share of a large file: here the first of the three parts wanted.
    const std::optional<std::uint64_t> base = obj2bin::likelyFirstAddress(source, options, text.size() / 3);
    if (!base)
        return;
    const std::uint64_t size = std::min(options.maxSize, obj2bin::SparseImage::kAddressSpace - *base);
    std::vector<std::uint8_t> memory(std::size_t(size), std::uint8_t(~options.fill));
    gWindowBegin = memory.data();
    gWindowEnd = memory.data() + memory.size();
    obj2bin::SparseImage image(options.fill, { memory.data(), *base, size, checkRelease });
    const obj2bin::ParseResult result = obj2bin::parseHex(source, image, options, threads);
    sameAsOnePass("in a window", onePass, onePassImage, result, image);
    if (!result.ok() || result.first != *base)
        return;
    image.fillWindow(result.last);
    std::uint64_t address = result.first;
    onePassImage.forEachRun(result.first, result.last, [&](const std::uint8_t *bytes, std::size_t count) {
        if (std::memcmp(memory.data() + (address - *base), bytes, count) != 0)
            mismatch("a byte of the window filled", "in a window");
        address += count;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < kOptionBytes)
        return 0;
    obj2bin::ImageOptions options;
    options.fill = data[0];
    const std::size_t piece = data[1] & 0x80 ? 0 : std::size_t(data[1]) + 1;
    // Small limits reach the size checks; the largest keeps one run of the target quick.
    options.maxSize = data[2] & 0x80 ? (std::uint64_t(data[2] & 0x7F) + 1) * 4 : std::uint64_t(64) << 10;
    if (data[3] & 1)
        options.start = std::uint64_t(data[4]) | std::uint64_t(data[5]) << 8 | std::uint64_t(data[6]) << 16
            | std::uint64_t(data[7]) << 24;
    // An end from the same bytes read the other way round, so that it may lie above or below the start.
    if (data[3] & 2)
        options.end = (std::uint64_t(data[7]) | std::uint64_t(data[6]) << 8 | std::uint64_t(data[5]) << 16
                          | std::uint64_t(data[4]) << 24)
            + 1;
    const std::string_view text(reinterpret_cast<const char *>(data) + kOptionBytes, size - kOptionBytes);

    // The quick decoders on the text as it comes, from its first character and from the one after.
    const auto *digits = data + kOptionBytes;
    const std::size_t length = size - kOptionBytes;
    if (!obj2bin::decodersAgree(digits, length / 2)
        || (length > 0 && !obj2bin::decodersAgree(digits + 1, (length - 1) / 2)))
        mismatch("quick and plain decoders");

    obj2bin::SparseImage image(options.fill);
    obj2bin::MemorySource source(text, piece);
    const obj2bin::ParseResult result = obj2bin::parseHex(source, image, options);
    const Reference expected = referenceParse(text, options);

    // The same text cut for threads at three places, each moved on to a line that sets the address: the
    // result must be that of the one pass, to the letter.
    obj2bin::Threads threads;
    threads.cuts = { text.size() / 3, text.size() / 2, text.size() * 2 / 3 };
    obj2bin::SparseImage partsImage(options.fill);
    obj2bin::MemorySource partsSource(text);
    const obj2bin::ParseResult inParts = obj2bin::parseHex(partsSource, partsImage, options, threads);
    sameAsOnePass("in parts", result, image, inParts, partsImage);
    decodeIntoWindow(text, options, threads, result, image);

    if (result.ok() != expected.ok)
        mismatch(result.ok() ? "accepted what should be refused" : "refused what should be accepted");
    if (!result.ok()) {
        if (result.error->line != expected.errorLine)
            mismatch("error line");
        if (result.error->message.find(expected.errorKind) == std::string::npos) {
            std::fprintf(
                stderr, "message \"%s\", expected \"%s\"\n", result.error->message.c_str(), expected.errorKind);
            mismatch("kind of error");
        }
        return 0;
    }
    const std::uint64_t first = options.start ? *options.start : expected.bytes.begin()->first;
    if (result.first != first || result.last != expected.bytes.rbegin()->first)
        mismatch("image range");
    if (result.size() > options.maxSize)
        mismatch("image larger than allowed");

    // The writer's view of the image: what a file would hold, byte for byte.
    std::vector<std::uint8_t> written;
    image.forEachRun(result.first, result.last,
        [&](const std::uint8_t *bytes, std::size_t count) { written.insert(written.end(), bytes, bytes + count); });
    if (written.size() != result.size())
        mismatch("written size");
    auto next = expected.bytes.begin();
    for (std::size_t i = 0; i < written.size(); ++i) {
        std::uint8_t want = options.fill;
        if (next != expected.bytes.end() && next->first == result.first + i)
            want = (next++)->second;
        if (written[i] != want)
            mismatch("written byte");
    }
    if (next != expected.bytes.end())
        mismatch("data outside the image");
    std::uint64_t dropped = 0;
    for (const obj2bin::Diagnostic &warning : result.warnings) {
        if (warning.message.find("at or above --end") != std::string::npos)
            dropped = std::strtoull(warning.message.c_str() + std::strlen("warning: "), nullptr, 10);
    }
    if (dropped != expected.dropped)
        mismatch("bytes left out at the end");
    return 0;
}
