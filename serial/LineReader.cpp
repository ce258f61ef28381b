// SPDX-License-Identifier: MIT
#include "LineReader.h"

#include "LineThread.h"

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

} // namespace

LineReader::LineReader(int line, int reportFd)
    : m_line(line)
    , m_reportFd(reportFd)
    , m_chunk(std::make_unique_for_overwrite<char[]>(kChunk))
{
    // Without a thread isRunning() says so, and the port reads by itself.
    m_thread = LineThread::start(line, m_stop, [this] { run(); });
}

LineReader::~LineReader()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    LineThread::join(m_thread, m_stop);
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
    qint64 lastRaiseNs = LineThread::nowNs() - 2 * kFrameNs; // the first bytes are told at once
    bool holding = false; // bytes wait for the end of the frame; the line is not watched meanwhile
    for (;;) {
        int timeoutMs = -1;
        if (holding)
            timeoutMs = int(std::max<qint64>(0, (lastRaiseNs + kFrameNs - LineThread::nowNs() + 999'999) / 1'000'000));
        std::array<pollfd, 2> fds { { { m_stop.readEnd(), POLLIN, 0 }, { holding ? -1 : m_line, POLLIN, 0 } } };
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
        const qint64 now = LineThread::nowNs();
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
    qsizetype got = 0;
    for (;;) {
        const ssize_t n = ::read(m_line, m_chunk.get(), kChunk);
        const int code = errno;
        if (n > 0) {
            const std::lock_guard lock(m_mutex);
            m_report.bytes.append(m_chunk.get(), qsizetype(n));
            got += n;
            if (size_t(n) < kChunk)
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
    LineThread::raise(m_reportFd);
}
