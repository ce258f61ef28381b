#include "FileSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace obj2bin {

FileSource::FileSource(int fd)
    : m_fd(fd)
{
    constexpr std::size_t kSmallest = 4096;
    struct stat info = {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    m_readAhead = regular && std::size_t(info.st_size) >= kThreadedFrom;
    // A small file gets a small buffer: one read then holds it all.
    std::size_t capacity = kPieceSize;
    if (regular && std::size_t(info.st_size) < capacity)
        capacity = std::max(std::size_t(info.st_size) + 1, kSmallest);
    // Without the reading thread one buffer will do.
    for (Buffer &buffer : m_buffers) {
        buffer.data.reset(new char[capacity]);
        buffer.capacity = capacity;
        if (!m_readAhead)
            break;
    }
    start();
}

FileSource::~FileSource()
{
    stop();
}

bool FileSource::readInto(Buffer &buffer)
{
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data.get(), buffer.capacity);
        if (n >= 0) {
            buffer.size = std::size_t(n);
            buffer.end = n == 0;
            return !buffer.end;
        }
        if (errno != EINTR) {
            buffer.size = 0;
            buffer.error = errno;
            return false;
        }
    }
}

void FileSource::readAhead()
{
    for (std::size_t index = 0;; index ^= 1) {
        Buffer &buffer = m_buffers[index];
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || !buffer.full; });
            if (m_stopping)
                return;
        }
        // Until it is marked full, the buffer is the reader's alone.
        const bool more = readInto(buffer);
        {
            std::lock_guard lock(m_mutex);
            buffer.full = true;
        }
        m_changed.notify_all();
        if (!more)
            return;
    }
}

void FileSource::start()
{
    m_current = 0;
    m_holding = false;
    m_stopping = false;
    for (Buffer &buffer : m_buffers) {
        buffer.size = 0;
        buffer.full = false;
        buffer.end = false;
        buffer.error = 0;
    }
    m_threaded = false;
    if (!m_readAhead)
        return;
    try {
        m_reader = std::thread(&FileSource::readAhead, this);
        m_threaded = true;
    } catch (const std::system_error &) {
        // No thread to be had: the file is read on the caller's thread.
    }
}

void FileSource::stop()
{
    if (!m_reader.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_reader.join();
}

std::optional<std::string_view> FileSource::next(std::string &error)
{
    if (!m_threaded) {
        // One buffer will do: the piece handed out before is done with.
        Buffer &only = m_buffers[0];
        if (!only.end && !readInto(only) && only.error != 0) {
            error = std::strerror(only.error);
            return std::nullopt;
        }
        return std::string_view(only.data.get(), only.size);
    }
    Buffer &buffer = m_buffers[m_current];
    {
        std::unique_lock lock(m_mutex);
        // The piece handed out before goes back to the reader.
        if (m_holding)
            m_buffers[m_current ^ 1].full = false;
        m_holding = false;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return buffer.full; });
    }
    if (buffer.error != 0) {
        error = std::strerror(buffer.error);
        return std::nullopt;
    }
    if (buffer.end)
        return std::string_view();
    m_holding = true;
    m_current ^= 1;
    return std::string_view(buffer.data.get(), buffer.size);
}

bool FileSource::rewind(std::string &error)
{
    stop();
    if (::lseek(m_fd, 0, SEEK_SET) != 0) {
        error = std::strerror(errno);
        return false;
    }
    start();
    return true;
}

} // namespace obj2bin
