// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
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

    // Memory where the bytes go straight to their place in the output (the file being written, mapped): the byte
    // at address base + i is origin[i], for i < size. A page wholly within it keeps its bytes there, others in
    // memory of their own. Images made apart on threads with one window claim its pages: the first to make a page
    // writes it in place, the others keep theirs apart, so that no two threads write one byte of the window and
    // adopt() can compare what each wrote.
    struct Window
    {
        std::uint8_t *origin = nullptr;
        std::uint64_t base = 0;
        std::uint64_t size = 0;
        // Told of memory of the window that an image is done with for now (releaseWindow); may be none.
        void (*release)(std::uint8_t *begin, std::size_t size) = nullptr;
        // A flag for each page the window holds whole (wholePages), all clear at first, shared by the images made
        // apart; none for an image alone.
        std::atomic<bool> *claims = nullptr;
    };
    // How many pages the window holds whole: the claims that images made apart need.
    static std::size_t wholePages(const Window &window);

    explicit SparseImage(std::uint8_t fill = 0xFF);
    SparseImage(std::uint8_t fill, const Window &window);

    // Stores size bytes at address; address + size must lie within the 4 GiB address space.
    // False when a byte was already written with another value (conflict() tells which); the image is then
    // left as it was.
    bool store(std::uint64_t address, const std::uint8_t *data, std::size_t size)
    {
        // Most records fall into the page of the record before and into one word of its written bits.
        const std::size_t offset = std::size_t(address & (kPageSize - 1));
        const std::size_t bit = offset % 64;
        if (size != 0 && bit + size <= 64 && (address >> kPageBits) == m_cachedIndex && m_cachedPage->written) {
            const std::uint64_t mask = (size == 64 ? ~std::uint64_t { 0 } : ((std::uint64_t { 1 } << size) - 1)) << bit;
            std::uint64_t &written = m_cachedPage->written[offset / 64];
            if (!(written & mask)) {
                copySmall(m_cachedPage->data + offset, data, size);
                written |= mask;
                noteStored(address, size);
                noteWritten(*m_cachedPage, size);
                return true;
            }
        }
        return storeSlowly(address, data, size);
    }

    // Takes over the pages of other, an image of the same fill byte and window made apart (on another thread, the
    // window's pages claimed), leaving it empty. False when a byte is held by both with different values (conflict()
    // tells which); the image is then left as it was.
    bool adopt(SparseImage &&other);

    const Conflict &conflict() const { return m_conflict; }

    // Makes the window hold [window base, last] whole, as forEachRun hands it out: the gaps get the fill byte, and
    // pages kept apart (which the window covers only in part) are copied in. last lies within the window, and
    // nothing was written below its base.
    void fillWindow(std::uint64_t last) const;
    // Hands the memory of the window between this image's lowest and highest byte to the window's release,
    // but for the pages that hold those two, which another image may be writing into: for a mapping, say, its
    // page table entries are dropped now, on this thread, and not all at once when it ends.
    void releaseWindow() const;

    bool empty() const { return m_stored == 0; }
    // The address of the lowest byte written; meaningful when not empty.
    std::uint64_t lowest() const { return m_lowest; }
    // The address of the highest byte written (inclusive).
    std::uint64_t highest() const { return m_highest; }
    std::uint8_t fill() const { return m_fill; }
    const Window &window() const { return m_window; }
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
    static constexpr std::size_t kWords = kPageSize / 64;

    struct Page
    {
        std::uint8_t *data;
        // A bit for each byte written; none once every byte is, the bits then going to the next page made.
        std::uint64_t *written;
        std::size_t count; // bytes written
        // Whether the bytes not written hold the fill byte yet: they get it when the page is first read.
        bool settled;
    };

    // The written bits of word i of page: all of them once the page is full.
    static std::uint64_t writtenWord(const Page &page, std::size_t i)
    {
        return page.written ? page.written[i] : ~std::uint64_t { 0 };
    }
    void noteWritten(Page &page, std::size_t fresh)
    {
        page.count += fresh;
        if (page.count == kPageSize)
            releaseBits(page);
    }
    void releaseBits(Page &page);
    // For adopt: false, with the conflict, where other holds a byte that this one holds with another value.
    bool sameWhereBothWrote(const SparseImage &other);
    // For adopt: the pages of other put in, or their bytes copied into the pages of the same number.
    void takePages(SparseImage &other);

    Page &settle(Page &page) const;

    bool inWindow(std::size_t index) const
    {
        const std::uint64_t begin = std::uint64_t(index) << kPageBits;
        return m_window.origin && begin >= m_window.base && begin + kPageSize <= m_window.base + m_window.size;
    }
    // Whether page index is to be kept in place in the window: one it holds whole, not claimed by another image.
    bool takeWindowPage(std::size_t index);
    Page *findPage(std::uint64_t address) const
    {
        const std::size_t index = std::size_t(address >> kPageBits);
        return index < m_pages.size() ? m_pages[index] : nullptr;
    }
    Page &pageFor(std::uint64_t address);
    template <class T> struct Blocks;
    // A piece of the given number of Ts from blocks, which grow from one piece to most pieces each; a block of
    // most pieces is aligned to align bytes and advised as a huge page when align is not 0.
    template <class T> static T *take(Blocks<T> &blocks, std::size_t piece, std::size_t most, std::size_t align);
    std::uint64_t *takeBits();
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

    // Storage taken in blocks that are never moved, so that pages can point into them and an image can take over
    // another's blocks whole; a block is used from its start, the last one being the one in use.
    template <class T> struct Blocks
    {
        struct Free
        {
            void operator()(T *block) const { std::free(block); }
        };
        std::vector<std::unique_ptr<T, Free>> blocks;
        std::size_t size = 0; // of the last block, in Ts
        std::size_t used = 0;
    };

    std::uint8_t m_fill = 0xFF;
    Window m_window;
    // Pages by number.
    std::vector<Page *> m_pages;
    Blocks<Page> m_records;
    // The data of the pages: a large image's in blocks of one huge page each.
    Blocks<std::uint8_t> m_data;
    // Written bits, a page's worth a piece; the pieces of full pages wait in m_freeBits for the next pages.
    Blocks<std::uint64_t> m_bits;
    std::vector<std::uint64_t *> m_freeBits;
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
