// SPDX-License-Identifier: MIT
#pragma once

#include "ByteSource.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace obj2bin {

// A hex file read through its descriptor in pieces on the caller's thread. A piece small enough to stay in the
// cache between its copy from the kernel and its decoding reads faster than larger pieces read ahead on a
// second thread, for files of every size measured (docs/performance.md); a file smaller than a piece gets a
// buffer of its own size. A regular file can also be read at any offset, so that a large one is decoded in parts
// on several threads (parseHex); the size is the one the file had when opened.
class FileSource final : public ByteSource
{
public:
    static constexpr std::size_t kPieceSize = std::size_t { 64 } << 10;

    explicit FileSource(int fd);
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    std::optional<std::string_view> next(std::string &error) override;
    bool rewind(std::string &error) override;
    std::optional<std::uint64_t> size() const override { return m_size; }
    std::ptrdiff_t readAt(std::uint64_t offset, char *to, std::size_t count, std::string &error) const override;

private:
    int m_fd = -1;
    std::optional<std::uint64_t> m_size;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    bool m_end = false;
};

} // namespace obj2bin
