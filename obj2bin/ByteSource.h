// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace obj2bin {

// The bytes of a hex file in large pieces that the source holds itself; rewound once when an error needs a
// second look.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // The next piece, valid until the next call of next() or rewind(); empty at the end. On failure returns
    // nothing and puts the reason into error.
    virtual std::optional<std::string_view> next(std::string &error) = 0;
    virtual bool rewind(std::string &error) = 0;

    // The number of bytes where any of them can be read at any time (readAt), so that parts of a large file
    // can be decoded at once on several threads; nothing where they come only in order, as from a pipe.
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
    // Up to count bytes from offset into to, safe from several threads at once and apart from next(): how
    // many, 0 at the end, or -1 with the reason in error.
    virtual std::ptrdiff_t readAt(std::uint64_t offset, char *to, std::size_t count, std::string &error) const
    {
        (void)offset;
        (void)to;
        (void)count;
        error = "not readable at an offset";
        return -1;
    }
};

} // namespace obj2bin
