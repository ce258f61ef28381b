// SPDX-License-Identifier: MIT
#include "SparseImage.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>
#include <new>
#include <sys/mman.h>

namespace obj2bin {
namespace {

// Holds an image as a table of pages made when a byte is first stored in them, each with a bitmap
// of its written bytes; a null bitmap means all are written. A page's bytes lie in the window
// where this image may take that page, else in blocks the image owns. Storing first looks for
// contradicting bytes, then copies and sets bits. Images filled apart, sharing a window through
// its claims, are joined by adopt() after the same check. Gaps hold no defined byte until settle()
// fills them.
constexpr std::size_t kHugePage = std::size_t { 2 } << 20;

// The blocks change owner but their memory does not move, so page pointers into them stay valid.
template <class T> void takeOver(std::vector<T> &mine, std::vector<T> &theirs)
{
    // In front: the last block is the one that new pieces of this image are taken from.
    mine.insert(mine.begin(), std::make_move_iterator(theirs.begin()), std::make_move_iterator(theirs.end()));
    theirs.clear();
}

} // namespace

SparseImage::SparseImage(std::uint8_t fill)
    : m_fill(fill)
{ }

SparseImage::SparseImage(std::uint8_t fill, const Window &window)
    : m_fill(fill)
    , m_window(window)
{ }

const std::uint8_t *SparseImage::fillPage() const
{
    if (!m_fillPage) {
        m_fillPage.reset(new std::uint8_t[kPageSize]);
        std::memset(m_fillPage.get(), m_fill, kPageSize);
    }
    return m_fillPage.get();
}

// The stored byte cannot tell whether it was written, and may be uninitialised, so the bitmap
// decides. Offset 130 is bit 2 of word 2.
std::uint8_t SparseImage::at(std::uint64_t address) const
{
    const Page *page = findPage(address);
    const std::size_t offset = std::size_t(address & (kPageSize - 1));
    return page && (writtenWord(*page, offset / 64) >> (offset % 64) & 1) ? page->data[offset] : m_fill;
}

// Fills the gaps but leaves the bitmap alone: filled bytes still count as unwritten, so a later
// store there is no conflict. Such a store only turns fill into data, which is why settled need
// not be cleared again.
SparseImage::Page &SparseImage::settle(Page &page) const
{
    if (page.settled || !page.written)
        return page;
    for (std::size_t word = 0; word < kWords; ++word) {
        const std::uint64_t written = page.written[word];
        std::uint8_t *bytes = page.data + word * 64;
        if (written == ~std::uint64_t { 0 })
            continue;
        if (written == 0) {
            std::memset(bytes, m_fill, 64);
            continue;
        }
        for (unsigned bit = 0; bit < 64; ++bit) {
            if (!(written >> bit & 1))
                bytes[bit] = m_fill;
        }
    }
    page.settled = true;
    return page;
}

// Blocks are never resized, so pieces handed out stay where they are; size and used describe the
// last block only. With most at 8, successive blocks hold 1, 2, 4, 8 and 8 pieces.
template <class T> T *SparseImage::take(Blocks<T> &blocks, std::size_t piece, std::size_t most, std::size_t align)
{
    if (blocks.used == blocks.size) {
        // Small images take small blocks; a large one takes blocks of one huge page each, which the kernel can
        // map with a single fault instead of one for every 4 KiB.
        const std::size_t size = blocks.size == 0 ? 1 : std::min(blocks.size * 2, most);
        const std::size_t bytes = size * piece * sizeof(T);
        const bool huge = align != 0 && size == most;
        // Left uninitialised on purpose: a byte of a page is read only once written or filled.
        void *memory = huge ? std::aligned_alloc(align, bytes) : std::malloc(bytes);
        if (!memory)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        if (huge)
            ::madvise(memory, bytes, MADV_HUGEPAGE);
#endif
        blocks.blocks.emplace_back(static_cast<T *>(memory));
        blocks.size = size;
        blocks.used = 0;
    }
    return blocks.blocks.back().get() + piece * blocks.used++;
}

// Bitmaps given back by full pages are used first. Old or new, the words hold leftovers and must
// be cleared.
std::uint64_t *SparseImage::takeBits()
{
    std::uint64_t *bits = nullptr;
    if (m_freeBits.empty()) {
        constexpr std::size_t kMostPieces = 8;
        bits = take(m_bits, kWords, kMostPieces, 0);
    } else {
        bits = m_freeBits.back();
        m_freeBits.pop_back();
    }
    std::memset(bits, 0, kWords * sizeof(std::uint64_t));
    return bits;
}

// Only for a page whose bytes are all written: from here on its null bitmap says so.
void SparseImage::releaseBits(Page &page)
{
    m_freeBits.push_back(page.written);
    page.written = nullptr;
}

// The table runs from page 0 to the highest page used, null where no page was made. Growing it
// moves the pointers, not the records, so Page references stay valid.
SparseImage::Page &SparseImage::pageFor(std::uint64_t address)
{
    const std::size_t index = std::size_t(address >> kPageBits);
    if (index >= m_pages.size())
        m_pages.resize(index + 1, nullptr);
    Page *&page = m_pages[index];
    if (!page) {
        constexpr std::size_t kMostRecords = 64;
        page = take(m_records, 1, kMostRecords, 0);
        // The window's first byte stands for address base, so a page starting at base + 0x300 has
        // its bytes at origin + 0x300.
        page->data = takeWindowPage(index) ? m_window.origin + ((std::uint64_t(index) << kPageBits) - m_window.base)
                                           : take(m_data, kPageSize, kHugePage / kPageSize, kHugePage);
        page->written = takeBits();
        page->count = 0;
        page->settled = false;
    }
    return *page;
}

// Counts the pages that lie wholly inside: base is rounded up, the end down. A window two pages
// long that starts one byte into page 5 holds only page 6 whole, so the result is 1.
std::size_t SparseImage::wholePages(const Window &window)
{
    const std::uint64_t first = (window.base + kPageSize - 1) >> kPageBits;
    const std::uint64_t end = (window.base + window.size) >> kPageBits;
    return window.origin && end > first ? std::size_t(end - first) : 0;
}

// Of the images sharing the claims, the first to ask gets the page; the others see the flag set
// and use their own blocks. To be asked once for a page: a second call would refuse even the
// winner.
bool SparseImage::takeWindowPage(std::size_t index)
{
    if (!inWindow(index))
        return false;
    if (!m_window.claims)
        return true;
    // Flag 0 belongs to the first whole page, by the same rounding as in wholePages(), which gives
    // the number of flags.
    const std::size_t first = std::size_t((m_window.base + kPageSize - 1) >> kPageBits);
    // Relaxed: the flag decides only who writes the page; the end of the threads orders their bytes before the join.
    return !m_window.claims[index - first].exchange(true, std::memory_order_relaxed);
}

// Needs a window that reaches to last. After a join, a page inside the window may still lie in a
// block, because another part had claimed its place; its bytes then replace what the window holds
// there.
void SparseImage::fillWindow(std::uint64_t last) const
{
    std::uint8_t *to = m_window.origin;
    forEachRun(m_window.base, last, [&](const std::uint8_t *data, std::size_t size) {
        // A page within the window holds its bytes in place already, settled by forEachRun.
        if (data != to)
            std::memcpy(to, data, size);
        to += size;
    });
}

// Leaves out the pages of the lowest and highest byte, which neighbouring parts may share. With
// pages of P bytes, lowest at P + 5 and highest at 4P + 9, a window covering them has pages 2 and
// 3 released.
void SparseImage::releaseWindow() const
{
    if (!m_window.release || empty())
        return;
    // Page boundaries within the window: the first after the lowest byte's page, the last before the highest's.
    const std::uint64_t from = std::max((m_lowest | (kPageSize - 1)) + 1, m_window.base);
    const std::uint64_t to = std::min(m_highest & ~std::uint64_t(kPageSize - 1), m_window.base + m_window.size);
    if (from >= to)
        return;
    m_window.release(m_window.origin + (from - m_window.base), std::size_t(to - from));
}

// On false only the conflict is recorded; both images keep their bytes.
bool SparseImage::adopt(SparseImage &&other)
{
    if (!sameWhereBothWrote(other))
        return false;
    // The pages taken here point into other's blocks, so those must be owned by this image before
    // other is reset below.
    takePages(other);
    takeOver(m_records.blocks, other.m_records.blocks);
    takeOver(m_data.blocks, other.m_data.blocks);
    takeOver(m_bits.blocks, other.m_bits.blocks);
    m_freeBits.insert(m_freeBits.end(), other.m_freeBits.begin(), other.m_freeBits.end());
    // An empty image has no bounds to merge. Bytes held by both count twice in the sum.
    if (other.m_stored != 0) {
        m_lowest = std::min(m_lowest, other.m_lowest);
        m_highest = std::max(m_highest, other.m_highest);
        m_stored += other.m_stored;
    }
    other = SparseImage(other.m_fill);
    return true;
}

bool SparseImage::sameWhereBothWrote(const SparseImage &other)
{
    // Parts cut at line starts mostly meet in one page: only there are bytes compared and copied.
    for (std::size_t index = 0; index < other.m_pages.size(); ++index) {
        const Page *theirs = other.m_pages[index];
        const Page *mine = index < m_pages.size() ? m_pages[index] : nullptr;
        if (!theirs || !mine)
            continue;
        for (std::size_t word = 0; word < kWords; ++word) {
            const std::uint64_t both = writtenWord(*mine, word) & writtenWord(*theirs, word);
            const std::size_t first = word * 64;
            // Whole words are compared at once; the bit loop runs where a word is partly shared,
            // or differs and the exact address is wanted.
            if (both == 0
                || (both == ~std::uint64_t { 0 } && !std::memcmp(mine->data + first, theirs->data + first, 64)))
                continue;
            for (unsigned bit = 0; bit < 64; ++bit) {
                const std::size_t at = first + bit;
                if ((both >> bit & 1) && mine->data[at] != theirs->data[at]) {
                    m_conflict
                        = Conflict { (std::uint64_t(index) << kPageBits) + at, mine->data[at], theirs->data[at] };
                    return false;
                }
            }
        }
    }
    return true;
}

// Relies on sameWhereBothWrote() having returned true. A page missing here is taken by its
// pointer; one already full here needs nothing.
void SparseImage::takePages(SparseImage &other)
{
    if (m_pages.size() < other.m_pages.size())
        m_pages.resize(other.m_pages.size(), nullptr);
    for (std::size_t index = 0; index < other.m_pages.size(); ++index) {
        Page *theirs = other.m_pages[index];
        Page *&mine = m_pages[index];
        if (!theirs)
            continue;
        if (!mine) {
            mine = theirs;
            continue;
        }
        // Bytes held by both are the same: only what this one lacks is copied.
        if (mine->written && !theirs->written) {
            // Without claims, two images on one window have the same memory for a page, and memcpy
            // must not be given overlapping ranges.
            if (mine->data != theirs->data)
                std::memcpy(mine->data, theirs->data, kPageSize);
            mine->count = kPageSize;
            releaseBits(*mine);
        } else if (mine->written) {
            std::size_t fresh = 0;
            for (std::size_t word = 0; word < kWords; ++word) {
                // With theirs at 1110 and mine at 0111 this gives 1000: one byte is copied and
                // fresh grows by 1.
                const std::uint64_t only = theirs->written[word] & ~mine->written[word];
                for (unsigned bit = 0; only && bit < 64; ++bit) {
                    if (only >> bit & 1)
                        mine->data[word * 64 + bit] = theirs->data[word * 64 + bit];
                }
                mine->written[word] |= only;
                fresh += std::size_t(std::popcount(only));
            }
            noteWritten(*mine, fresh);
        }
    }
}

bool SparseImage::storeSlowly(std::uint64_t address, const std::uint8_t *data, std::size_t size)
{
    // No page is made and no bounds are noted for an address without a byte.
    if (size == 0)
        return true;
    const std::uint64_t begin = address;
    // Check every page first, so that a conflict leaves the image untouched.
    for (std::uint64_t at = begin, end = begin + size; at < end;) {
        const std::size_t offset = std::size_t(at & (kPageSize - 1));
        const std::size_t count = std::size_t(std::min<std::uint64_t>(end - at, kPageSize - offset));
        if (const Page *page = findPage(at)) {
            for (std::size_t i = offset; i < offset + count;) {
                const std::size_t word = i / 64;
                const std::size_t bit = i % 64;
                // Ten bytes from offset 60 give a span of 4 (bits 60 to 63 of word 0), then one of
                // 6 (bits 0 to 5 of word 1).
                const std::size_t span = std::min<std::size_t>(64 - bit, offset + count - i);
                // Shifting a 64-bit value by 64 is undefined, so a whole word is a case of its
                // own.
                const std::uint64_t mask = (span == 64 ? ~std::uint64_t { 0 } : ((std::uint64_t { 1 } << span) - 1))
                    << bit;
                if (writtenWord(*page, word) & mask) {
                    for (std::size_t j = i; j < i + span; ++j) {
                        const std::uint8_t value = data[at - begin + (j - offset)];
                        if ((writtenWord(*page, j / 64) >> (j % 64) & 1) && page->data[j] != value) {
                            m_conflict = Conflict { (at & ~std::uint64_t(kPageSize - 1)) + j, page->data[j], value };
                            return false;
                        }
                    }
                }
                i += span;
            }
        }
        at += count;
    }
    for (std::uint64_t at = begin, end = begin + size; at < end;) {
        const std::size_t offset = std::size_t(at & (kPageSize - 1));
        const std::size_t count = std::size_t(std::min<std::uint64_t>(end - at, kPageSize - offset));
        Page &page = pageFor(at);
        m_cachedIndex = at >> kPageBits;
        m_cachedPage = &page;
        // A full page already holds these very bytes.
        if (page.written) {
            // Bytes written before are overwritten with equal ones, as the first pass made sure.
            std::memcpy(page.data + offset, data + (at - begin), count);
            std::size_t fresh = 0;
            for (std::size_t i = offset; i < offset + count;) {
                const std::size_t bit = i % 64;
                const std::size_t span = std::min<std::size_t>(64 - bit, offset + count - i);
                const std::uint64_t mask = (span == 64 ? ~std::uint64_t { 0 } : ((std::uint64_t { 1 } << span) - 1))
                    << bit;
                // Counted before the bits are set, else nothing would look new. Eight bytes stored
                // over three already written add 5.
                fresh += std::size_t(std::popcount(mask & ~page.written[i / 64]));
                page.written[i / 64] |= mask;
                i += span;
            }
            noteWritten(page, fresh);
        }
        at += count;
    }
    // Gets the full size, repeated bytes included, where noteWritten() gets only the new ones.
    noteStored(begin, size);
    return true;
}

} // namespace obj2bin
