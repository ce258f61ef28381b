// SPDX-License-Identifier: MIT
#include "ParallelPlan.h"

#include "PieceDriver.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <vector>

namespace obj2bin {
namespace {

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
        if (feedPieces(input, parser) || parser.error() || parser.conflict() || input.readShort())
            return;
        part.summary = parser.summary();
        part.clean = true;
        // Done with its pages for now: for a mapped output, the mapping's end costs less so, spread over the threads.
        part.image.releaseWindow();
    } catch (...) {
        // Out of memory, say: the pass in order meets it again and reports it.
    }
}

unsigned threadCount(const Threads &threads)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return threads.count ? threads.count : std::min(cores, Threads::kMostThreads);
}

// Where the parts would start: the places asked for, or near equal parts, a few for each thread.
std::vector<std::uint64_t> wantedCuts(std::uint64_t size, const Threads &threads)
{
    if (!threads.cuts.empty())
        return threads.cuts;
    const std::uint64_t partSize = std::max<std::uint64_t>(threads.partSize, 1);
    const std::uint64_t most = std::uint64_t(threadCount(threads)) * std::max(threads.partsPerThread, 1u);
    const std::uint64_t parts = std::min(most, size / partSize);
    std::vector<std::uint64_t> wanted;
    for (std::uint64_t i = 1; i < parts; ++i)
        wanted.push_back(size / parts * i);
    return wanted;
}

// The wanted places, each moved on to the next line that sets the upper address; in order, each once.
std::vector<std::uint64_t> cutsBeforeAddresses(
    const ByteSource &source, const std::vector<std::uint64_t> &wanted, std::uint64_t size)
{
    std::vector<std::uint64_t> cuts;
    for (const std::uint64_t at : wanted) {
        const std::optional<std::uint64_t> cut = cutBefore(source, at, size);
        if (cut && (cuts.empty() || *cut > cuts.back()))
            cuts.push_back(*cut);
    }
    return cuts;
}

// The parts between the cuts, each with an image of its own in image's window, whose pages they claim.
std::vector<Part> partsBetween(
    const std::vector<std::uint64_t> &cuts, const SparseImage &image, std::atomic<bool> *claims)
{
    SparseImage::Window window = image.window();
    window.claims = claims;
    std::vector<Part> parts(cuts.size() + 1);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i].image = SparseImage(image.fill(), window);
        parts[i].begin = i == 0 ? 0 : cuts[i - 1];
        parts[i].end = i < cuts.size() ? cuts[i] : kToTheEnd;
    }
    return parts;
}

// The parts on up to count threads, this one among them, each taking the next part not yet taken: a thread that
// runs slower (on a busy core) takes fewer. Returns when all are done.
void decodeOnThreads(const ByteSource &source, const ImageOptions &options, std::vector<Part> &parts, unsigned count)
{
    std::atomic<std::size_t> next { 0 };
    const auto work = [&] {
        for (std::size_t i = next++; i < parts.size(); i = next++)
            decodePart(source, options, parts[i]);
    };
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < std::min<std::size_t>(count, parts.size()); ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error &) {
            // No thread to be had (a limit on processes or memory): the threads there are take its parts.
            break;
        }
    }
    work();
}

// The parts in order, up to the one with the end record (what follows it is not read in one pass either), joined
// into image; nothing when any of them needs the pass in order, image then as it was.
std::optional<PartsRead> joinParts(std::vector<Part> &parts, SparseImage &image, const ImageOptions &options)
{
    PartsRead read;
    Summary &summary = read.summary;
    for (Part &part : parts) {
        if (!part.clean)
            return std::nullopt;
        ++read.parts;
        if (part.summary.sawEnd) {
            summary.sawEnd = true;
            summary.endLine = summary.line + part.summary.endLine;
        }
        summary.line += part.summary.line;
        summary.dropped += part.summary.dropped;
        if (summary.sawEnd)
            break;
    }
    for (std::size_t i = 0; i < read.parts; ++i) {
        if (!image.adopt(std::move(parts[i].image))) {
            image = SparseImage(image.fill(), image.window());
            return std::nullopt;
        }
    }
    // Each part kept within the limits by itself; together they may not be.
    if (!image.empty() && image.highest() - (options.start ? *options.start : image.lowest()) + 1 > options.maxSize) {
        image = SparseImage(image.fill(), image.window());
        return std::nullopt;
    }
    return read;
}

} // namespace

bool worthCutting(std::optional<std::uint64_t> size, const Threads &threads)
{
    const std::uint64_t partSize = std::max<std::uint64_t>(threads.partSize, 1);
    // A small file costs no more system calls than before: not even the count of the cores.
    if (!size || (threads.cuts.empty() && *size / partSize < 2))
        return false;
    // Under a limit on the address space, what threads reserve and keep after they end (their stacks, the
    // allocator's arenas) could take the room that the image needs in one pass, should that be needed.
    rlimit space = {};
    return !(::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY);
}

std::optional<PartsRead> parseInParts(
    const ByteSource &source, SparseImage &image, const ImageOptions &options, const Threads &threads)
{
    const std::optional<std::uint64_t> size = source.size();
    if (!worthCutting(size, threads))
        return std::nullopt;
    const std::vector<std::uint64_t> cuts = cutsBeforeAddresses(source, wantedCuts(*size, threads), *size);
    if (cuts.empty())
        return std::nullopt;
    std::vector<std::atomic<bool>> claims(SparseImage::wholePages(image.window()));
    std::vector<Part> parts = partsBetween(cuts, image, claims.data());
    decodeOnThreads(source, options, parts, threadCount(threads));
    return joinParts(parts, image, options);
}

} // namespace obj2bin
