// SPDX-License-Identifier: MIT
#include "Pty.h"

#include "PortLock.h"
#include "RawLine.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Plays the far end of a serial line on the master of a pseudo-terminal, moving bytes from the
// event loop without blocking it. Incoming bytes reach m_received through readSome(), driven by a
// read notifier at full speed or by a timer once a pace is set. Outgoing bytes wait in m_toSend
// until the write notifier lets writeRaw() pass them on, while writeNow() goes round that queue.
// The waiting calls run a nested event loop, which the progress signals wake.
constexpr qint64 kChunk = 65536;
constexpr int kPaceTickMs = 10;
constexpr qint64 kPacedRead = 16; // bytes of one read on a paced line, as a UART's FIFO
constexpr int kBitsPerByte = 10;

// Runs the event loop until done() holds or the time is up, waking at each step of the pty.
template <typename Done> bool spinUntil(Pty *pty, Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0. A wake-up only means progress, hence the new test each round.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(pty, &Pty::receivedMore, &loop, &QEventLoop::quit);
        QObject::connect(pty, &Pty::sentAll, &loop, &QEventLoop::quit);
        // The deadline may run out between the check above and here; at least 1 ms keeps the
        // interval positive.
        timer.start(int(qMax<qint64>(1, deadline.remainingTime())));
        loop.exec();
    }
    return true;
}

// Opens a pseudo-terminal whose number no lock file claims. A test whose far end hangs up holds its
// line's lock until its port has seen the loss, while the kernel may already hand the freed number to
// another test running beside it, whose port would then rightly find the line in use.
bool openUnclaimedPty(int &master, int &slave, QString &path)
{
    constexpr int kTries = 16;
    std::vector<std::pair<int, int>> claimed; // kept open meanwhile, so that no number comes twice
    bool opened = false;
    for (int i = 0; i < kTries && !opened; ++i) {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            break;
        path = QString::fromLocal8Bit(name);
        const QString lock = PortLock::path(path);
        opened = lock.isEmpty() || !QFile::exists(lock);
        if (!opened)
            claimed.emplace_back(master, slave);
    }
    // Saved before the closes below, which may overwrite errno. The caller gets the system's own
    // error if no pair was opened at all, and EBUSY if each pair opened was claimed.
    const int code = errno;
    for (const auto &[claimedMaster, claimedSlave] : claimed) {
        ::close(claimedMaster);
        ::close(claimedSlave);
    }
    errno = opened ? 0 : (claimed.empty() ? code : EBUSY);
    return opened;
}

} // namespace

Pty::Pty(QObject *parent)
    : QObject(parent)
{
    if (!openUnclaimedPty(m_master, m_slave, m_slavePath)) {
        m_errorString = QString::fromLocal8Bit(std::strerror(errno));
        // The descriptors may still hold the numbers of pairs closed already; -1 keeps the
        // destructor from closing whatever has those numbers by then.
        m_master = m_slave = -1;
        return;
    }
    // The read and write loops run until the kernel has no more to give or take, so a blocking
    // master would stall the event loop there.
    if (!makeRaw(m_slave) || !makeRaw(m_master)
        || ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0) {
        m_errorString = QString::fromLocal8Bit(std::strerror(errno));
        closeMaster();
        return;
    }
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &Pty::readMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // A master with room to write is ready nearly all the time, so the notifier is on only while
    // bytes are queued; otherwise it would fire without end.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &Pty::writeMaster);
}

Pty::~Pty()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

qint64 Pty::writeNow(const QByteArray &bytes)
{
    return writeRaw(bytes.constData(), bytes.size());
}

qint64 Pty::writeRaw(const char *bytes, qint64 size)
{
    qint64 done = 0;
    // A short write ends the loop with the rest unwritten, and the caller learns how far it got. A
    // full line and a real error look the same here.
    while (m_master >= 0 && done < size) {
        const ssize_t n = ::write(m_master, bytes + done, size_t(qMin(kChunk, size - done)));
        if (n <= 0)
            break;
        done += n;
    }
    m_sent += done;
    return done;
}

void Pty::send(const QByteArray &bytes)
{
    // Drops what has gone already before appending: with 100 bytes queued, 40 of them sent, adding
    // 10 leaves 70 and the position at 0.
    m_toSend = m_toSend.mid(m_sendPos) + bytes;
    m_sendPos = 0;
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(true);
}

bool Pty::waitForSent(int timeoutMs)
{
    return spinUntil(
        this, [this] { return pendingSend() == 0; }, timeoutMs);
}

bool Pty::waitForReceived(qint64 count, int timeoutMs)
{
    return spinUntil(
        this, [this, count] { return m_received.size() >= count; }, timeoutMs);
}

void Pty::setReading(bool reading)
{
    m_reading = reading;
    // The notifier and the pace timer take turns: a paced line must not be drained by the notifier
    // as soon as bytes arrive.
    if (m_readNotifier)
        m_readNotifier->setEnabled(reading && m_pace == 0);
    if (m_paceTimer && !reading)
        m_paceTimer->stop();
    if (m_paceTimer && reading && m_pace > 0)
        m_paceTimer->start();
}

void Pty::setPace(int baud)
{
    // 1200 baud gives 120 bytes a second. A rate below 10 divides down to 0 and so means full
    // speed.
    m_pace = baud > 0 ? baud / kBitsPerByte : 0;
    if (!m_paceTimer) {
        m_paceTimer = new QTimer(this);
        m_paceTimer->setTimerType(Qt::PreciseTimer);
        m_paceTimer->setInterval(kPaceTickMs);
        connect(m_paceTimer, &QTimer::timeout, this, &Pty::readDue);
    }
    // Time and bytes counted at the old rate must not enter the sum for the new one.
    m_paceClock.invalidate();
    m_pacedRead = 0;
    setReading(m_reading);
}

qint64 Pty::unread() const
{
    int count = 0;
    if (m_master < 0 || ::ioctl(m_master, FIONREAD, &count) != 0)
        return -1;
    return count;
}

qint64 Pty::waitingForPort() const
{
    int count = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &count) != 0)
        return -1;
    return count;
}

void Pty::closeMaster()
{
    // The notifiers go before the descriptor they watch is closed, since its number may be reused
    // at once. The slave stays open until the destructor.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    delete m_paceTimer;
    m_paceTimer = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool Pty::refuseWritesOn(int fd)
{
    // The port keeps the line to itself (TIOCEXCL); a second open needs that lifted.
    if (m_slave < 0 || ::ioctl(m_slave, TIOCNXCL) != 0)
        return false;
    const int readOnly
        = ::open(QFile::encodeName(m_slavePath).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (readOnly < 0)
        return false;
    // dup3() closes fd and puts the new descriptor under the same number in one step, so the owner
    // of fd goes on using it unaware.
    const bool placed = ::dup3(readOnly, fd, O_CLOEXEC) == fd;
    ::close(readOnly);
    return placed;
}

long Pty::slaveOutputSpeed() const
{
    termios attributes {};
    if (m_slave < 0 || ::tcgetattr(m_slave, &attributes) != 0)
        return -1;
    return long(::cfgetospeed(&attributes));
}

void Pty::readMaster()
{
    if (readSome(std::numeric_limits<qint64>::max()) > 0)
        emit receivedMore();
}

void Pty::readDue()
{
    if (m_pace == 0 || !m_reading || m_master < 0)
        return;
    // The first tick after a reset only starts the clock, so bytes fall due from the next one on.
    if (!m_paceClock.isValid())
        m_paceClock.start();
    // Worked out from the whole elapsed time, so fractions of a byte are not lost from tick to
    // tick: at 120 bytes a second, 50 ms in with 4 bytes read, 6 - 4 = 2 are due.
    const qint64 due = m_paceClock.elapsed() * m_pace / 1000 - m_pacedRead;
    qint64 got = 0;
    while (got < due) {
        const qint64 n = readSome(std::min(kPacedRead, due - got));
        if (n <= 0)
            break;
        got += n;
    }
    m_pacedRead += got;
    if (got < due) {
        // The line ran dry: its clock starts again with the next byte.
        m_paceClock.invalidate();
        m_pacedRead = 0;
    }
    if (got > 0)
        emit receivedMore();
}

qint64 Pty::readSome(qint64 most)
{
    char buffer[kChunk];
    qint64 total = 0;
    while (total < most) {
        const ssize_t n = ::read(m_master, buffer, size_t(std::min<qint64>(kChunk, most - total)));
        // On the non-blocking master this is the usual end, when nothing more waits; errors end
        // the loop in the same way.
        if (n <= 0)
            break;
        m_received.append(buffer, n);
        total += n;
    }
    return total;
}

void Pty::writeMaster()
{
    const qint64 done = writeRaw(m_toSend.constData() + m_sendPos, pendingSend());
    m_sendPos += done;
    if (pendingSend() == 0) {
        m_toSend.clear();
        m_sendPos = 0;
        m_writeNotifier->setEnabled(false);
        // Emitted last, so that a slot calling send() finds the queue empty and its enabling of
        // the notifier is not undone.
        emit sentAll();
    }
}
