// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace obj2bin {

// The bytes of a hex file by address, kept in 64 KiB pages that are made as data arrives; each page knows
// which of its bytes were written, so that a second write of a byte can be checked against the first, and
// so that the gaps can take the fill byte once, when the image is read out.
class SparseImage
{
public:
    static constexpr unsigned kPageBits = 16;
    static constexpr std::size_t kPageSize = std::size_t { 1 } << kPageBits;
    static constexpr std::uint64_t kAddressSpace = std::uint64_t { 1 } << 32;

    // A byte already held with another value than the one stored again.
    struct Conflict
    {
        std::uint64_t address = 0;
        std::uint8_t oldValue = 0;
        std::uint8_t newValue = 0;
    };

    explicit SparseImage(std::uint8_t fill = 0xFF);

    // Stores size bytes at address; address + size must lie within the 4 GiB address space.
    // False when a byte was already written with another value (conflict() tells which); the image is then
    // left as it was.
    bool store(std::uint64_t address, const std::uint8_t *data, std::size_t size)
    {
        // Most records fall into the page of the record before and into one word of its written bits.
        const std::size_t offset = std::size_t(address & (kPageSize - 1));
        const std::size_t bit = offset % 64;
        if (size != 0 && bit + size <= 64 && (address >> kPageBits) == m_cachedIndex) {
            const std::uint64_t mask = (size == 64 ? ~std::uint64_t { 0 } : ((std::uint64_t { 1 } << size) - 1)) << bit;
            std::uint64_t &written = m_cachedPage->written[offset / 64];
            if (!(written & mask)) {
                copySmall(m_cachedPage->data + offset, data, size);
                written |= mask;
                noteStored(address, size);
                return true;
            }
        }
        return storeSlowly(address, data, size);
    }

    // Takes over the pages of other, an image of the same fill byte made apart (on another thread), leaving it
    // empty. False when a byte is held by both with different values (conflict() tells which); the image is then
    // left as it was.
    bool adopt(SparseImage &&other);

    const Conflict &conflict() const { return m_conflict; }

    bool empty() const { return m_stored == 0; }
    // The address of the lowest byte written; meaningful when not empty.
    std::uint64_t lowest() const { return m_lowest; }
    // The address of the highest byte written (inclusive).
    std::uint64_t highest() const { return m_highest; }
    std::uint8_t fill() const { return m_fill; }
    // The byte at address: its data, or the fill byte where nothing was written.
    std::uint8_t at(std::uint64_t address) const;

    // Hands [first, last] to sink(const std::uint8_t *, std::size_t) in address order, as pieces of at most one
    // page each; gaps come as runs of the fill byte.
    template <class Sink> void forEachRun(std::uint64_t first, std::uint64_t last, Sink &&sink) const
    {
        std::uint64_t address = first;
        while (address <= last) {
            const std::size_t offset = std::size_t(address & (kPageSize - 1));
            const std::uint64_t room = std::uint64_t(kPageSize - offset);
            const std::uint64_t left = last - address + 1;
            const std::size_t size = std::size_t(left < room ? left : room);
            Page *page = findPage(address);
            sink(page ? settle(*page).data + offset : fillPage() + offset, size);
            address += size;
        }
    }

private:
    struct Page
    {
        std::uint8_t data[kPageSize];
        std::uint64_t written[kPageSize / 64];
        // Whether the bytes not written hold the fill byte yet: they get it when the page is first read.
        bool settled;
    };

    Page &settle(Page &page) const;

    Page *findPage(std::uint64_t address) const
    {
        const std::size_t index = std::size_t(address >> kPageBits);
        return index < m_pages.size() ? m_pages[index] : nullptr;
    }
    Page &pageFor(std::uint64_t address);
    void addChunk();
    const std::uint8_t *fillPage() const;
    bool storeSlowly(std::uint64_t address, const std::uint8_t *data, std::size_t size);
    // Copies of the usual record sizes are done with fixed sizes, which the compiler makes a few moves.
    static void copySmall(std::uint8_t *to, const std::uint8_t *from, std::size_t size)
    {
        if (size == 16)
            std::memcpy(to, from, 16);
        else if (size == 32)
            std::memcpy(to, from, 32);
        else
            std::memcpy(to, from, size);
    }
    void noteStored(std::uint64_t address, std::size_t size)
    {
        m_lowest = address < m_lowest ? address : m_lowest;
        m_highest = address + size - 1 > m_highest ? address + size - 1 : m_highest;
        m_stored += size;
    }

    std::uint8_t m_fill = 0xFF;
    // Pages by number; they live in m_chunks, which grow in size so that a large image takes few allocations.
    std::vector<Page *> m_pages;
    struct FreeChunk
    {
        void operator()(Page *chunk) const { std::free(chunk); }
    };
    std::vector<std::unique_ptr<Page, FreeChunk>> m_chunks;
    std::size_t m_chunkSize = 0;
    std::size_t m_chunkUsed = 0;
    // A page of the fill byte for the gaps, made when first needed.
    mutable std::unique_ptr<std::uint8_t[]> m_fillPage;
    Conflict m_conflict;
    std::uint64_t m_cachedIndex = ~std::uint64_t { 0 };
    Page *m_cachedPage = nullptr;
    std::uint64_t m_stored = 0;
    std::uint64_t m_lowest = ~std::uint64_t { 0 };
    std::uint64_t m_highest = 0;
};

} // namespace obj2bin
