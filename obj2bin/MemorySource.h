// SPDX-License-Identifier: MIT
#pragma once

#include "ByteSource.h"

namespace obj2bin {

// Hex text held in memory; pieceSize limits each piece, so that a test can cut lines at any place.
class MemorySource final : public ByteSource
{
public:
    explicit MemorySource(std::string_view text, std::size_t pieceSize = 0)
        : m_text(text)
        , m_pieceSize(pieceSize)
    { }
    std::optional<std::string_view> next(std::string &error) override;
    bool rewind(std::string &error) override;
    std::optional<std::uint64_t> size() const override { return m_text.size(); }
    std::ptrdiff_t readAt(std::uint64_t offset, char *to, std::size_t count, std::string &error) const override;

private:
    std::string_view m_text;
    std::size_t m_pieceSize = 0;
    std::size_t m_position = 0;
};

} // namespace obj2bin
