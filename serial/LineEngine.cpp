// SPDX-License-Identifier: MIT
#include "LineEngine.h"

#include "RawLine.h"
#include "SystemReason.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>

namespace {

// One read's room. A line's driver hands what its line discipline holds, usually up to 4 KiB, but
// more when it refills during the read: with room for only 4 KiB a flood took one read more in
// seven and woke the window more often (a flood through a pty 5 to 8% slower).
constexpr size_t kReadRoom = 65536;
// What one turn reads at most before it looks at the queue again, so that a typed line goes out
// during a flood.
constexpr qsizetype kReadRound = 65536;
// Fewer bytes than this told of and not taken, or taken at once, are a trickle: the next ones wait in
// the kernel for the next take.
constexpr qsizetype kTrickle = 512;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void raise(int fd)
{
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) { }
}

void drain(int fd)
{
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) { }
}

// Sets a timer descriptor to go off once, after ns (0: never).
void setTimer(int fd, qint64 ns)
{
    itimerspec when {};
    when.it_value = { time_t(ns / 1'000'000'000), long(ns % 1'000'000'000) };
    ::timerfd_settime(fd, 0, &when, nullptr);
}

// True when the timer went off and was not set again since.
bool timerWentOff(int fd)
{
    std::uint64_t count = 0;
    ssize_t n = 0;
    while ((n = ::read(fd, &count, sizeof count)) < 0 && errno == EINTR) { }
    return n == ssize_t(sizeof count) && count > 0;
}

// A pseudo-terminal's slave: its driver never counts its queue (TIOCOUTQ says 0).
bool isPtySlave(int line)
{
    struct stat status = {};
    constexpr unsigned kFirstMajor = 136; // the Unix98 slaves' eight majors
    return ::fstat(line, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) >= kFirstMajor
        && major(status.st_rdev) < kFirstMajor + 8;
}

bool countsItsQueue(int line)
{
    int count = 0;
    return !isPtySlave(line) && ::ioctl(line, TIOCOUTQ, &count) == 0;
}

// Fills a fresh pair, the master unread, in small writes: in large ones the kernel keeps less. A
// pair written and read in other ways was seen to hold up to a sixth more; twice that is the bound.
qint64 measurePtyCapacity()
{
    // How long a full pseudo-terminal is given to make room before it counts as full.
    constexpr int kSettleMs = 10;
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

// The measure of a pseudo-terminal, taken once on a thread of its own: a line waits for it before its
// first write, never before its first read (the measure takes 10 ms and more, a flood's first tenth).
std::shared_future<qint64> ptyCapacityLater()
{
    static const std::shared_future<qint64> capacity = [] {
        try {
            return std::async(std::launch::async, measurePtyCapacity).share();
        } catch (const std::system_error &) {
            return std::async(std::launch::deferred, measurePtyCapacity).share(); // measured by its first user
        }
    }();
    return capacity;
}

} // namespace

LineEngine::LineEngine(int line, LineLoss::Origin origin, qint64 bytesPerSecond)
    : m_line(line)
    , m_origin(std::move(origin))
    , m_counted(countsItsQueue(line))
    , m_bounded(m_counted || !isPtySlave(line))
    , m_rate(bytesPerSecond)
    , m_readRoom(std::make_unique_for_overwrite<char[]>(kReadRoom))
{
    m_estimate.setRate(m_rate, nowNs());
    if (!m_bounded)
        m_capacity = ptyCapacityLater();
}

LineEngine::~LineEngine()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        raise(m_wakeFd);
        m_thread.join();
    }
    for (const int fd : { m_wakeFd, m_reportFd, m_takeDueFd }) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool LineEngine::start()
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd >= 0)
        m_reportFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_reportFd >= 0)
        m_takeDueFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_wakeFd < 0 || m_reportFd < 0 || m_takeDueFd < 0) {
        m_failure = systemReason(errno);
        return false;
    }
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &error) {
        m_failure = systemReason(error.code().value());
        return false;
    }
    return true;
}

qint64 LineEngine::ptyCapacity()
{
    return ptyCapacityLater().get();
}

LineEngine::Report LineEngine::takeReport()
{
    // Drained before the report is taken: news that comes after this raises the descriptor again.
    drain(m_reportFd);
    const std::lock_guard lock(m_mutex);
    Report report = std::exchange(m_report, Report {});
    m_reportRaised = false;
    report.drained = report.written > 0 && m_pending == 0;
    // Taken already, since the news was raised.
    report.received = report.received && !m_received.isEmpty();
    return report;
}

void LineEngine::write(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        wake = m_queue.empty();
        m_queue.push_back(bytes);
        m_pending += bytes.size();
    }
    if (wake)
        raise(m_wakeFd);
}

QByteArray LineEngine::takeReceived()
{
    // A reader that takes a trickle at a display's frames (16 ms) takes again within this; when it
    // does not, the thread reads what waits and tells of it.
    constexpr qint64 kNextTakeNs = 24'000'000;
    QByteArray taken;
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_parked) {
            // What the trickle brought since it was told of waits in the kernel: it is taken with the
            // rest, so that no byte waits for a second take. A hang-up or a failure the thread sees.
            readParkedLocked();
        }
        m_receivedTold = false;
        taken = std::exchange(m_received, QByteArray());
        if (m_parked) {
            if (!taken.isEmpty() && taken.size() < kTrickle) {
                // Still a trickle: the reader comes back at its next frame and reads on; the thread
                // sleeps on, unless that take is late.
                setTimer(m_takeDueFd, kNextTakeNs);
            } else {
                unparkLocked();
                wake = true; // the thread watches the line again
            }
        }
    }
    if (wake)
        raise(m_wakeFd);
    return taken;
}

qint64 LineEngine::pending() const
{
    const std::lock_guard lock(m_mutex);
    return m_pending;
}

qint64 LineEngine::lineQueue() const
{
    if (m_counted) {
        int count = 0;
        return ::ioctl(m_line, TIOCOUTQ, &count) == 0 ? qint64(count) : 0;
    }
    const std::lock_guard lock(m_mutex);
    return qint64(std::ceil(m_estimate.at(nowNs())));
}

void LineEngine::setRate(qint64 bytesPerSecond)
{
    const std::lock_guard lock(m_mutex);
    m_rate = bytesPerSecond;
    m_estimate.setRate(m_rate, nowNs());
}

bool LineEngine::stopping() const
{
    const std::lock_guard lock(m_mutex);
    return m_stopping;
}

void LineEngine::raiseLocked()
{
    if (m_reportRaised)
        return;
    m_reportRaised = true;
    raise(m_reportFd);
}

void LineEngine::run()
{
    ::pthread_setname_np(::pthread_self(), kThreadName);
    bool full = false; // the line refused bytes; it is watched for room
    for (;;) {
        bool queued = false;
        bool parked = false;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            queued = !m_queue.empty();
            parked = parkLocked();
        }
        if (queued && !m_bounded)
            boundEstimate();
        if (queued && !full && !writeSome(full, queued))
            return;
        const short out = queued && full ? POLLOUT : 0;
        // A hang-up or an error is told also while the line's input is not watched.
        std::array<pollfd, 3> fds { { { m_wakeFd, POLLIN, 0 }, { m_line, short((parked ? 0 : POLLIN) | out), 0 },
            { m_takeDueFd, POLLIN, 0 } } };
        // While the line takes bytes, it is only looked at between writes.
        const int timeout = queued && !full ? 0 : -1;
        int ready = 0;
        do {
            ready = ::poll(fds.data(), fds.size(), timeout);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) {
            lose(false, errno);
            return;
        }
        if (fds[0].revents != 0)
            drain(m_wakeFd);
        // No take came in time: the thread reads what the kernel holds, so that it never runs out of
        // room and a reader that does not take at frames still hears of every byte.
        const bool takeLate = fds[2].revents != 0 && timerWentOff(m_takeDueFd) && parked;
        const short line = fds[1].revents;
        if (line & POLLNVAL) {
            lose(false, EBADF);
            return;
        }
        if (((line & (POLLIN | POLLHUP | POLLERR)) || takeLate) && !readSome(line, parked))
            return;
        if (line & (POLLHUP | POLLERR)) {
            // Still reporting a hang-up or an error with nothing left to read.
            lose(line & POLLHUP, line & POLLHUP ? 0 : EIO);
            return;
        }
        if (line & POLLOUT)
            full = false;
    }
}

void LineEngine::boundEstimate()
{
    const qint64 capacity = m_capacity.get(); // outside the lock: the window never waits for it
    m_bounded = true;
    const std::lock_guard lock(m_mutex);
    m_estimate = QueueEstimate(capacity > 0 ? double(capacity) : QueueEstimate::kUnbounded);
    m_estimate.setRate(m_rate, nowNs());
}

bool LineEngine::parkLocked()
{
    // Told of and not yet taken, a trickle waits in the kernel no longer than the line needs to bring
    // this much at its rate, far less than the kernel holds.
    constexpr qint64 kHeldAtMost = 1024;
    // A few bytes told of and not yet taken: more of a trickle can wait in the kernel until the window
    // takes these, and the take reads them, so that a trickle does not wake this thread once a byte.
    // A flood's worth is read on as it comes.
    if (!m_parked && m_receivedTold && m_received.size() < kTrickle) {
        m_parked = true;
        setTimer(m_takeDueFd, kHeldAtMost * 1'000'000'000 / std::max<qint64>(m_rate, 1));
    }
    return m_parked;
}

void LineEngine::readParkedLocked()
{
    // A frame's worth of a trickle is a few hundred bytes.
    constexpr size_t kParkedRoom = 4096;
    std::array<char, kParkedRoom> piece;
    for (qsizetype got = 0; got < kReadRound;) {
        const ssize_t n = ::read(m_line, piece.data(), piece.size());
        if (n <= 0)
            return;
        m_received.append(piece.data(), qsizetype(n));
        got += n;
        if (size_t(n) < piece.size())
            return;
    }
}

void LineEngine::unparkLocked()
{
    m_parked = false;
    setTimer(m_takeDueFd, 0);
}

bool LineEngine::readSome(short events, bool parked)
{
    if (parked) {
        // From here on this thread reads, outside the lock so that the window never waits for the
        // line; the window's thread reads the line only while the thread is parked.
        const std::lock_guard lock(m_mutex);
        unparkLocked();
    }
    char *const piece = m_readRoom.get();
    qsizetype got = 0;
    while (got < kReadRound) {
        const ssize_t n = ::read(m_line, piece, kReadRoom);
        const int code = errno;
        if (n > 0) {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return false;
            m_received.append(piece, qsizetype(n));
            if (!m_receivedTold) {
                m_receivedTold = true;
                m_report.received = true;
                raiseLocked();
            }
            got += n;
            if (size_t(n) < kReadRoom)
                break; // the line held no more
            continue;
        }
        if (n < 0 && code == EINTR)
            continue;
        if (n < 0 && (code == EAGAIN || code == EWOULDBLOCK))
            break;
        // A line that waits for a byte reads none only when it has hung up.
        lose(n == 0 || (events & POLLHUP), n == 0 ? 0 : code);
        return false;
    }
    return true;
}

bool LineEngine::writeSome(bool &full, bool &queued)
{
    // Arrays handed to the line in one writev(); small writes (typed lines) go out together.
    constexpr int kMostSlices = 64;
    std::array<iovec, kMostSlices> slices {};
    int count = 0;
    size_t asked = 0;
    {
        const std::lock_guard lock(m_mutex);
        qsizetype offset = m_frontOffset;
        for (auto array = m_queue.begin(); array != m_queue.end() && count < kMostSlices; ++array) {
            // writev() only reads what the slices point to.
            const auto size = size_t(array->size() - offset);
            slices[size_t(count++)] = { const_cast<char *>(array->constData() + offset), size };
            asked += size;
            offset = 0;
        }
    }
    const qint64 startNs = nowNs();
    const ssize_t taken = ::writev(m_line, slices.data(), count);
    const int code = errno;
    if (taken < 0 && code == EINTR)
        return true;
    if (taken < 0 && code != EAGAIN && code != EWOULDBLOCK) {
        pollfd line { m_line, 0, 0 };
        ::poll(&line, 1, 0);
        lose(line.revents & POLLHUP, code);
        return false;
    }
    const qint64 count64 = std::max<ssize_t>(taken, 0);
    full = size_t(count64) < asked;
    const std::lock_guard lock(m_mutex);
    m_pending -= count64;
    m_report.written += count64;
    for (qint64 left = count64; left > 0;) {
        const qint64 inFront = m_queue.front().size() - m_frontOffset;
        if (left < inFront) {
            m_frontOffset += left;
            break;
        }
        left -= inFront;
        m_queue.pop_front();
        m_frontOffset = 0;
    }
    queued = !m_queue.empty();
    if (!m_counted)
        m_estimate.handed(count64, full, !queued, startNs, nowNs());
    if (count64 > 0)
        raiseLocked();
    return true;
}

void LineEngine::lose(bool hungUp, int error)
{
    // The line is neither read nor written any more; a close during the wait for its node ends it.
    const QString reason = LineLoss::reason(m_origin, hungUp, error, [this](int ms) {
        pollfd wake { m_wakeFd, POLLIN, 0 };
        if (::poll(&wake, 1, ms) > 0)
            drain(m_wakeFd);
        return !stopping();
    });
    const std::lock_guard lock(m_mutex);
    m_report.lost = true;
    m_report.reason = reason;
    raiseLocked();
}
