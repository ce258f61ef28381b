// SPDX-License-Identifier: MIT
#include "LineWriter.h"

#include "LineThread.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>

namespace {

// Arrays handed to the line in one writev(); small writes (typed lines) go out together.
constexpr int kMostSlices = 64;

// The kernel's count of bytes in the line's output queue, or -1.
qint64 kernelQueue(int line)
{
    int count = 0;
    return ::ioctl(line, TIOCOUTQ, &count) == 0 ? qint64(count) : -1;
}

} // namespace

LineWriter::LineWriter(int line, int reportFd)
    : m_line(line)
    , m_reportFd(reportFd)
{
    // Without a thread isRunning() says so, and the port writes by itself.
    m_thread = LineThread::start(line, m_stop, [this] { run(); });
}

LineWriter::~LineWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_all();
    LineThread::join(m_thread, m_stop);
}

void LineWriter::enqueue(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(bytes);
        m_pending += bytes.size();
    }
    m_queued.notify_one();
}

qint64 LineWriter::pending() const
{
    const std::lock_guard lock(m_mutex);
    return m_pending;
}

qint64 LineWriter::lineQueue() const
{
    const std::lock_guard lock(m_mutex);
    if (m_lineCounts)
        return std::max<qint64>(kernelQueue(m_line), 0);
    return qint64(std::ceil(estimateAt(LineThread::nowNs())));
}

void LineWriter::setLineRate(qint64 bytesPerSecond)
{
    const std::lock_guard lock(m_mutex);
    const qint64 now = LineThread::nowNs();
    m_estimate = estimateAt(now);
    m_estimateNs = now;
    m_lineRate = std::max<qint64>(bytesPerSecond, 1);
}

double LineWriter::estimateAt(qint64 now) const
{
    if (m_fullSinceNs >= 0)
        return m_estimate; // a full line holds what it held when it filled
    const double rate = std::max(double(m_lineRate), m_seenRate);
    return std::max(0.0, m_estimate - rate * double(now - m_estimateNs) / 1e9);
}

void LineWriter::handed(qint64 count, bool refused)
{
    const qint64 now = LineThread::nowNs();
    if (m_fullSinceNs >= 0) {
        // While the line is full, what it takes is what has left it.
        m_takenSinceFull += count;
        if (now > m_fullSinceNs)
            m_seenRate = double(m_takenSinceFull) * 1e9 / double(now - m_fullSinceNs);
    } else {
        m_estimate = estimateAt(now) + double(count);
    }
    m_estimateNs = now;
    if (refused && m_fullSinceNs < 0) {
        m_fullSinceNs = now;
        m_takenSinceFull = 0;
    }
    if (m_queue.empty())
        m_fullSinceNs = -1;
    if (count > 0 && !m_lineCounts && kernelQueue(m_line) > 0)
        m_lineCounts = true;
}

LineWriter::Report LineWriter::takeReport()
{
    const std::lock_guard lock(m_mutex);
    Report report = m_report;
    m_report = Report {};
    m_reportRaised = false;
    return report;
}

void LineWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        std::array<iovec, kMostSlices> slices {};
        int count = 0;
        size_t asked = 0;
        qsizetype offset = m_frontOffset;
        for (auto array = m_queue.begin(); array != m_queue.end() && count < kMostSlices; ++array) {
            // writev() only reads what the slices point to.
            const auto size = size_t(array->size() - offset);
            slices[size_t(count++)] = { const_cast<char *>(array->constData() + offset), size };
            asked += size;
            offset = 0;
        }
        lock.unlock();
        const ssize_t taken = ::writev(m_line, slices.data(), count);
        const int code = errno;
        lock.lock();
        if (m_stopping)
            return;
        if (taken < 0) {
            if (code == EINTR)
                continue;
            if (code != EAGAIN && code != EWOULDBLOCK) {
                fail(false, code);
                return;
            }
            handed(0, true);
            if (!waitForRoom(lock))
                return;
            continue;
        }
        take(taken);
        handed(taken, size_t(taken) < asked);
        // A line that took less is full: wait for room rather than ask again at once.
        if (size_t(taken) < asked && !waitForRoom(lock))
            return;
    }
}

bool LineWriter::waitForRoom(std::unique_lock<std::mutex> &lock)
{
    std::array<pollfd, 2> fds { { { m_line, POLLOUT, 0 }, { m_stop.readEnd(), POLLIN, 0 } } };
    lock.unlock();
    int ready = 0;
    do {
        ready = ::poll(fds.data(), fds.size(), -1);
    } while (ready < 0 && errno == EINTR);
    const int code = errno;
    lock.lock();
    if (m_stopping)
        return false;
    if (ready < 0) {
        fail(false, code);
        return false;
    }
    const short line = fds[0].revents;
    if (line & (POLLHUP | POLLERR | POLLNVAL)) {
        fail(line & POLLHUP, line & POLLNVAL ? EBADF : EIO);
        return false;
    }
    return true;
}

void LineWriter::take(qint64 count)
{
    m_pending -= count;
    m_report.written += count;
    while (count > 0) {
        const qint64 left = m_queue.front().size() - m_frontOffset;
        if (count < left) {
            m_frontOffset += count;
            break;
        }
        count -= left;
        m_queue.pop_front();
        m_frontOffset = 0;
    }
    raiseReport();
}

void LineWriter::fail(bool hungUp, int error)
{
    m_report.failed = true;
    m_report.hungUp = hungUp;
    m_report.error = error;
    raiseReport();
}

void LineWriter::raiseReport()
{
    if (m_reportRaised)
        return;
    m_reportRaised = true;
    LineThread::raise(m_reportFd);
}
