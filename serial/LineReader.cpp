// SPDX-License-Identifier: MIT
#include "LineReader.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace {

// A round that brought at least this much is no trickle: it is told at once, so that a flood is never
// held back by a frame's wait while the line's buffer fills.
constexpr qsizetype kTrickle = 512;

bool makeNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void writeOneByte(int fd)
{
    const char byte = 1;
    // A full pipe is a raised one already.
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) { }
}

} // namespace

LineReader::LineReader(int line, int reportFd)
    : m_line(line)
    , m_reportFd(reportFd)
{
    // A blocking read would hold a close for as long as the line stays quiet.
    const int lineFlags = ::fcntl(line, F_GETFL);
    if (lineFlags < 0 || (lineFlags & O_NONBLOCK) == 0)
        return;
    std::array<int, 2> stop { -1, -1 };
    if (::pipe(stop.data()) != 0)
        return;
    m_stopRead = stop[0];
    m_stopWrite = stop[1];
    if (!makeNonBlocking(m_stopRead) || !makeNonBlocking(m_stopWrite))
        return;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        // No thread: isRunning() says so and the port reads by itself.
    }
}

LineReader::~LineReader()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    if (m_thread.joinable()) {
        writeOneByte(m_stopWrite);
        m_thread.join();
    }
    if (m_stopRead >= 0)
        ::close(m_stopRead);
    if (m_stopWrite >= 0)
        ::close(m_stopWrite);
}

LineReader::Report LineReader::takeReport()
{
    const std::lock_guard lock(m_mutex);
    Report report = std::move(m_report);
    m_report = Report {};
    m_reportRaised = false;
    return report;
}

void LineReader::run()
{
    qint64 lastRaiseNs = nowNs() - 2 * kFrameNs; // the first bytes are told at once
    bool holding = false; // bytes wait for the end of the frame; the line is not watched meanwhile
    for (;;) {
        int timeoutMs = -1;
        if (holding)
            timeoutMs = int(std::max<qint64>(0, (lastRaiseNs + kFrameNs - nowNs() + 999'999) / 1'000'000));
        std::array<pollfd, 2> fds { { { m_stopRead, POLLIN, 0 }, { holding ? -1 : m_line, POLLIN, 0 } } };
        int ready = 0;
        do {
            ready = ::poll(fds.data(), fds.size(), timeoutMs);
        } while (ready < 0 && errno == EINTR);
        const int code = errno;
        if (fds[0].revents != 0)
            return; // stopped
        if (ready < 0) {
            const std::lock_guard lock(m_mutex);
            fail(false, code);
            return;
        }
        if (!holding && fds[1].revents == 0)
            continue;
        const qsizetype got = readAvailable(!holding, fds[1].revents);
        if (got < 0)
            return;
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        holding = false;
        if (m_report.bytes.isEmpty() || m_reportRaised)
            continue;
        const qint64 now = nowNs();
        if (got >= kTrickle || m_report.bytes.size() >= kFlood || now - lastRaiseNs >= kFrameNs) {
            raiseReport();
            lastRaiseNs = now;
        } else {
            holding = true;
        }
    }
}

qsizetype LineReader::readAvailable(bool announced, short events)
{
    std::array<char, 65536> chunk {};
    qsizetype got = 0;
    for (;;) {
        const ssize_t n = ::read(m_line, chunk.data(), chunk.size());
        const int code = errno;
        if (n > 0) {
            const std::lock_guard lock(m_mutex);
            m_report.bytes.append(chunk.data(), qsizetype(n));
            got += n;
            if (size_t(n) < chunk.size())
                break; // the line held no more
            continue;
        }
        if (n < 0 && code == EINTR)
            continue;
        if (n < 0 && (code == EAGAIN || code == EWOULDBLOCK))
            break;
        // A raw line with nothing to give reads 0 bytes; after a readable poll that means it hung up.
        if (n == 0 && !(announced && got == 0))
            break;
        const std::lock_guard lock(m_mutex);
        fail(n == 0 || (events & POLLHUP), n == 0 ? EIO : code);
        return -1;
    }
    if (events & (POLLHUP | POLLERR | POLLNVAL)) {
        const std::lock_guard lock(m_mutex);
        fail(events & POLLHUP, events & POLLNVAL ? EBADF : EIO);
        return -1;
    }
    return got;
}

void LineReader::fail(bool hungUp, int error)
{
    m_report.failed = true;
    m_report.hungUp = hungUp;
    m_report.error = error;
    raiseReport();
}

void LineReader::raiseReport()
{
    if (m_reportRaised)
        return;
    m_reportRaised = true;
    writeOneByte(m_reportFd);
}
