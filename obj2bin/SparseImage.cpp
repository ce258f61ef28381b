#include "SparseImage.h"

#include <algorithm>

namespace obj2bin {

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
    return page ? page->data[address & (kPageSize - 1)] : m_fill;
}

SparseImage::Page &SparseImage::pageFor(std::uint64_t address)
{
    const std::size_t index = std::size_t(address >> kPageBits);
    if (index >= m_pages.size())
        m_pages.resize(index + 1);
    std::unique_ptr<Page> &page = m_pages[index];
    if (!page) {
        // Default-initialised on purpose: every byte is set just below, once.
        page.reset(new Page);
        std::memset(page->data, m_fill, sizeof page->data);
        std::memset(page->written, 0, sizeof page->written);
    }
    return *page;
}

std::optional<SparseImage::Conflict> SparseImage::storeSlowly(
    std::uint64_t address, const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return std::nullopt;
    const std::uint64_t begin = address;
    // Check every page first, so that a conflict leaves the image untouched.
    for (std::uint64_t at = begin, end = begin + size; at < end;) {
        const std::size_t offset = std::size_t(at & (kPageSize - 1));
        const std::size_t count = std::size_t(std::min<std::uint64_t>(end - at, kPageSize - offset));
        if (const Page *page = findPage(at)) {
            for (std::size_t i = offset; i < offset + count;) {
                const std::size_t word = i / 64;
                const std::size_t bit = i % 64;
                const std::size_t span = std::min<std::size_t>(64 - bit, offset + count - i);
                const std::uint64_t mask = (span == 64 ? ~std::uint64_t { 0 } : ((std::uint64_t { 1 } << span) - 1))
                    << bit;
                if (page->written[word] & mask) {
                    for (std::size_t j = i; j < i + span; ++j) {
                        const std::uint8_t value = data[at - begin + (j - offset)];
                        if ((page->written[j / 64] >> (j % 64) & 1) && page->data[j] != value)
                            return Conflict { (at & ~std::uint64_t(kPageSize - 1)) + j, page->data[j], value };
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
    return std::nullopt;
}

} // namespace obj2bin
