// SPDX-License-Identifier: MIT
#include "FileSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace obj2bin {

// The descriptor is borrowed: it is never closed here and must outlive this object. Only a regular
// file gets a size; for a pipe m_size stays empty.
FileSource::FileSource(int fd)
    : m_fd(fd)
{
    constexpr std::size_t kSmallest = 4096;
    struct stat info = {};
    m_capacity = kPieceSize;
    // One read then holds a small file, with room to see its end.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        m_size = std::uint64_t(info.st_size);
        if (std::size_t(info.st_size) < m_capacity)
            m_capacity = std::max(std::size_t(info.st_size) + 1, kSmallest);
    }
    m_buffer.reset(new char[m_capacity]);
}

// The returned view lasts until the next call. An empty view means the end, nullopt an error; a
// short read is simply a shorter piece.
std::optional<std::string_view> FileSource::next(std::string &error)
{
    // The piece handed out before is done with: the buffer is read into again.
    while (!m_end) {
        const ssize_t n = ::read(m_fd, m_buffer.get(), m_capacity);
        if (n > 0)
            return std::string_view(m_buffer.get(), std::size_t(n));
        if (n == 0) {
            m_end = true;
        } else if (errno != EINTR) {
            error = std::strerror(errno);
            return std::nullopt;
        }
    }
    return std::string_view();
}

// pread leaves the file position alone, so this does not disturb next(). It may return fewer than
// count bytes, and 0 at the end.
std::ptrdiff_t FileSource::readAt(std::uint64_t offset, char *to, std::size_t count, std::string &error) const
{
    for (;;) {
        const ssize_t n = ::pread(m_fd, to, count, off_t(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error = std::strerror(errno);
            return -1;
        }
    }
}

// A pipe cannot seek and fails here, with m_end left as it was.
bool FileSource::rewind(std::string &error)
{
    if (::lseek(m_fd, 0, SEEK_SET) != 0) {
        error = std::strerror(errno);
        return false;
    }
    m_end = false;
    return true;
}

} // namespace obj2bin
