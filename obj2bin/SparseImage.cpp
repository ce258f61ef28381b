// SPDX-License-Identifier: MIT
#include "SparseImage.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <sys/mman.h>

namespace obj2bin {

// Keeps bytes by address in pages made by the first store to them. Storing and merging both
// compare before they write, so a conflict is reported with no byte changed. Pages are carved out
// of chunks, and m_pages holds bare pointers to them, so they stay put while that table grows.
// Gaps are left undefined until settle() fills them when a run is first read from the page; at()
// goes by the written bits instead.
SparseImage::SparseImage(std::uint8_t fill)
    : m_fill(fill)
{ }

const std::uint8_t *SparseImage::fillPage() const
{
    if (!m_fillPage) {
        m_fillPage.reset(new std::uint8_t[kPageSize]);
        std::memset(m_fillPage.get(), m_fill, kPageSize);
    }
    return m_fillPage.get();
}

std::uint8_t SparseImage::at(std::uint64_t address) const
{
    const Page *page = findPage(address);
    const std::size_t offset = std::size_t(address & (kPageSize - 1));
    // The written bit decides, since an unwritten byte of an unsettled page has no defined value.
    // Address 0x12345 gives page 1 and offset 0x2345 (9029), so word 141, bit 5.
    return page && (page->written[offset / 64] >> (offset % 64) & 1) ? page->data[offset] : m_fill;
}

// Fills the gaps of a page once. Later stores leave the flag set: they put data over fill bytes,
// and the remaining gaps keep theirs. The page is written to although the method is const, so a
// first read is not a pure read for other threads.
SparseImage::Page &SparseImage::settle(Page &page) const
{
    if (page.settled)
        return page;
    for (std::size_t word = 0; word < kPageSize / 64; ++word) {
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

SparseImage::Page &SparseImage::pageFor(std::uint64_t address)
{
    const std::size_t index = std::size_t(address >> kPageBits);
    if (index >= m_pages.size())
        m_pages.resize(index + 1, nullptr);
    Page *&page = m_pages[index];
    if (!page) {
        // Both counters start at 0, so the very first page also comes this way.
        if (m_chunkUsed == m_chunkSize)
            addChunk();
        page = m_chunks.back().get() + m_chunkUsed++;
        std::memset(page->written, 0, sizeof page->written);
        page->settled = false;
    }
    return *page;
}

void SparseImage::addChunk()
{
    // Small images take small chunks; a large one takes chunks of one huge page each, which the kernel can map
    // with a single fault instead of one for every 4 KiB.
    constexpr std::size_t kHugePage = std::size_t { 2 } << 20;
    // A Page is 65536 data bytes, 8192 bytes of written bits and a padded flag, 73736 in all, so
    // 28 fit into 2 MiB.
    constexpr std::size_t kPagesPerHugePage = kHugePage / sizeof(Page);
    constexpr std::size_t kSmallChunks = 16;
    // The small chunks hold 1, 2, 4, 8 and 16 pages, 31 together; the 32nd page made here opens
    // the first huge one.
    if (m_chunkSize < kSmallChunks) {
        m_chunkSize = m_chunkSize == 0 ? 1 : m_chunkSize * 2;
        // Left uninitialised on purpose: a byte of a page is read only once written or filled.
        m_chunks.emplace_back(static_cast<Page *>(std::malloc(m_chunkSize * sizeof(Page))));
    } else {
        m_chunkSize = kPagesPerHugePage;
        m_chunks.emplace_back(static_cast<Page *>(std::aligned_alloc(kHugePage, kHugePage)));
#ifdef MADV_HUGEPAGE
        if (m_chunks.back())
            ::madvise(m_chunks.back().get(), kHugePage, MADV_HUGEPAGE);
#endif
    }
    if (!m_chunks.back())
        throw std::bad_alloc();
    m_chunkUsed = 0;
}

bool SparseImage::adopt(SparseImage &&other)
{
    // Parts cut at line starts mostly meet in one page: only there are bytes compared and copied.
    for (std::size_t index = 0; index < other.m_pages.size(); ++index) {
        const Page *theirs = other.m_pages[index];
        const Page *mine = index < m_pages.size() ? m_pages[index] : nullptr;
        if (!theirs || !mine)
            continue;
        for (std::size_t word = 0; word < kPageSize / 64; ++word) {
            const std::uint64_t both = mine->written[word] & theirs->written[word];
            for (unsigned bit = 0; both && bit < 64; ++bit) {
                const std::size_t at = word * 64 + bit;
                if ((both >> bit & 1) && mine->data[at] != theirs->data[at]) {
                    m_conflict
                        = Conflict { (std::uint64_t(index) << kPageBits) + at, mine->data[at], theirs->data[at] };
                    return false;
                }
            }
        }
    }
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
        for (std::size_t word = 0; word < kPageSize / 64; ++word) {
            // With 0110 in theirs and 0011 in mine, 0100 is left to copy; bytes held by both are
            // known to be equal by now.
            const std::uint64_t only = theirs->written[word] & ~mine->written[word];
            for (unsigned bit = 0; only && bit < 64; ++bit) {
                if (only >> bit & 1)
                    mine->data[word * 64 + bit] = theirs->data[word * 64 + bit];
            }
            mine->written[word] |= only;
        }
    }
    // In front: the last chunk is the one that new pages of this image are taken from.
    m_chunks.insert(m_chunks.begin(), std::make_move_iterator(other.m_chunks.begin()),
        std::make_move_iterator(other.m_chunks.end()));
    if (other.m_stored != 0) {
        m_lowest = std::min(m_lowest, other.m_lowest);
        m_highest = std::max(m_highest, other.m_highest);
        // Bytes held by both count twice, which does no harm to empty(), the sum's one reader.
        m_stored += other.m_stored;
    }
    // Drops the page table and cached page of other, which still point into chunks this image now
    // owns; a later store to other would write there.
    other = SparseImage(other.m_fill);
    return true;
}

// Takes what the inline path of store() leaves: empty input, runs that cross a word, pages other
// than the cached one, and bytes already written.
bool SparseImage::storeSlowly(std::uint64_t address, const std::uint8_t *data, std::size_t size)
{
    // noteStored() computes address + size - 1, which for no bytes would name the byte before, or
    // wrap at address 0.
    if (size == 0)
        return true;
    const std::uint64_t begin = address;
    // Check every page first, so that a conflict leaves the image untouched.
    for (std::uint64_t at = begin, end = begin + size; at < end;) {
        const std::size_t offset = std::size_t(at & (kPageSize - 1));
        // Cuts the run at page ends: 100 bytes at 0xFFF0 go as 16, then as 84 from offset 0 of the
        // next page.
        const std::size_t count = std::size_t(std::min<std::uint64_t>(end - at, kPageSize - offset));
        if (const Page *page = findPage(at)) {
            for (std::size_t i = offset; i < offset + count;) {
                const std::size_t word = i / 64;
                const std::size_t bit = i % 64;
                const std::size_t span = std::min<std::size_t>(64 - bit, offset + count - i);
                // Ten bytes from offset 60 take bits 60 to 63, then bits 0 to 5 of the next word.
                // A full word is set apart because shifting a 64-bit value by 64 is undefined.
                const std::uint64_t mask = (span == 64 ? ~std::uint64_t { 0 } : ((std::uint64_t { 1 } << span) - 1))
                    << bit;
                if (page->written[word] & mask) {
                    for (std::size_t j = i; j < i + span; ++j) {
                        const std::uint8_t value = data[at - begin + (j - offset)];
                        if ((page->written[j / 64] >> (j % 64) & 1) && page->data[j] != value) {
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
        // Lets the next store() to this page take the inline path.
        m_cachedIndex = at >> kPageBits;
        m_cachedPage = &page;
        std::memcpy(page.data + offset, data + (at - begin), count);
        for (std::size_t i = offset; i < offset + count;) {
            const std::size_t bit = i % 64;
            const std::size_t span = std::min<std::size_t>(64 - bit, offset + count - i);
            page.written[i / 64] |= (span == 64 ? ~std::uint64_t { 0 } : ((std::uint64_t { 1 } << span) - 1)) << bit;
            i += span;
        }
        at += count;
    }
    noteStored(begin, size);
    return true;
}

} // namespace obj2bin
