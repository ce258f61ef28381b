// SPDX-License-Identifier: MIT
#include "LineWriter.h"

#include "LineThread.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace {

// Arrays handed to the line in one writev(); small writes (typed lines) go out together.
constexpr int kMostSlices = 64;
// How long a full pseudo-terminal is given to make room before it counts as full.
constexpr int kSettleMs = 10;

// The kernel's count of bytes in the line's output queue, or -1.
qint64 kernelQueue(int line)
{
    int count = 0;
    return ::ioctl(line, TIOCOUTQ, &count) == 0 ? qint64(count) : -1;
}

// A pseudo-terminal's slave: its driver never counts its queue (TIOCOUTQ says 0).
bool isPtySlave(int line)
{
#ifdef __linux__
    struct stat status = {};
    constexpr unsigned kFirstMajor = 136; // the Unix98 slaves' eight majors
    return ::fstat(line, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) >= kFirstMajor
        && major(status.st_rdev) < kFirstMajor + 8;
#else
    (void)line;
    return false;
#endif
}

bool makeRaw(int fd)
{
    termios attributes {};
    if (::tcgetattr(fd, &attributes) != 0)
        return false;
    ::cfmakeraw(&attributes);
    return ::tcsetattr(fd, TCSANOW, &attributes) == 0;
}

// Fills a fresh pair, the master unread, in small writes: in large ones the kernel keeps less. A
// pair written and read in other ways was seen to hold up to a sixth more; twice that is the bound.
qint64 measurePtyCapacity()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return -1;
    qint64 held = -1;
    std::array<char, 128> name {};
    if (::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname_r(master, name.data(), name.size()) == 0) {
        const int slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave >= 0 && makeRaw(master) && makeRaw(slave)) {
            std::array<char, 16> piece {};
            qint64 written = 0;
            for (;;) {
                const ssize_t n = ::write(slave, piece.data(), piece.size());
                if (n > 0) {
                    written += n;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
                    break;
                // Full for now: the kernel makes room once it has moved the first bytes on.
                pollfd room { slave, POLLOUT, 0 };
                if (::poll(&room, 1, kSettleMs) <= 0) {
                    held = written;
                    break;
                }
            }
        }
        if (slave >= 0)
            ::close(slave);
    }
    ::close(master);
    return held > 0 ? 2 * held : -1;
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

qint64 LineWriter::ptyCapacity()
{
    static const qint64 capacity = measurePtyCapacity();
    return capacity;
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
    return qint64(std::ceil(m_estimate.at(LineThread::nowNs())));
}

void LineWriter::setLineRate(qint64 bytesPerSecond)
{
    const std::lock_guard lock(m_mutex);
    m_lineRate = std::max<qint64>(bytesPerSecond, 1);
    m_estimate.setRate(m_lineRate, LineThread::nowNs());
}

void LineWriter::handed(qint64 count, bool refused, qint64 startNs)
{
    m_estimate.handed(count, refused, m_queue.empty(), startNs, LineThread::nowNs());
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
    const qint64 capacity = isPtySlave(m_line) ? ptyCapacity() : -1; // measured outside the lock
    std::unique_lock lock(m_mutex);
    m_estimate = QueueEstimate(capacity > 0 ? double(capacity) : QueueEstimate::kUnbounded);
    m_estimate.setRate(m_lineRate, LineThread::nowNs());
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
        const qint64 startNs = LineThread::nowNs();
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
            handed(0, true, startNs);
            if (!waitForRoom(lock))
                return;
            continue;
        }
        take(taken);
        handed(taken, size_t(taken) < asked, startNs);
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
