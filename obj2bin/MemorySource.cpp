// SPDX-License-Identifier: MIT
#include "MemorySource.h"

#include <algorithm>
#include <cstring>

namespace obj2bin {

// Hands out text held in memory as views into it, without copying. next() and rewind() share one
// position, and at the end next() gives an empty piece, not nullopt; readAt() copies from any
// offset and leaves that position alone.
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
    // Also keeps the subtraction below from wrapping.
    if (offset >= m_text.size())
        return 0;
    const std::size_t n = std::min(count, std::size_t(m_text.size() - offset));
    std::memcpy(to, m_text.data() + offset, n);
    return std::ptrdiff_t(n);
}

} // namespace obj2bin
