// SPDX-License-Identifier: MIT
#include "LineDevice.h"

#include "PortLock.h"

#include <QFile>
#include <QLockFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// False (errno EINVAL) for a rate the line is never asked to run at.
bool setSpeed(termios &line, int baud)
{
    speed_t speed = B0;
    switch (baud) {
    case 1200:
        speed = B1200;
        break;
    case 2400:
        speed = B2400;
        break;
    case 4800:
        speed = B4800;
        break;
    case 9600:
        speed = B9600;
        break;
    default:
        errno = EINVAL;
        return false;
    }
    return ::cfsetispeed(&line, speed) == 0 && ::cfsetospeed(&line, speed) == 0;
}

// Raw bytes both ways, 8N1, no flow control, the modem lines ignored. A read that finds nothing
// says EAGAIN and one that reads 0 bytes means the line hung up.
void makeLine(termios &line)
{
    ::cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD | CS8;
    line.c_cflag &= ~tcflag_t(PARENB | PARODD | CSTOPB | CRTSCTS);
    line.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    line.c_iflag |= IGNPAR;
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
}

} // namespace

LineDevice::LineDevice() = default;

LineDevice::~LineDevice()
{
    close();
}

bool LineDevice::open(const QString &path, int baud)
{
    close();
    m_failure = {};
    const QString lockPath = PortLock::path(path);
    if (lockPath.isEmpty()) {
        m_failure = { EACCES, QStringLiteral("no lock directory can be written") };
        return false;
    }
    auto lock = std::make_unique<QLockFile>(lockPath);
    if (!lock->tryLock()) {
        m_failure = { 0, QStringLiteral("in use by another program (its lock file %1)").arg(lockPath) };
        return false;
    }
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail(errno);
    // Refused by what is no terminal; the settings below say so.
    ::ioctl(m_fd, TIOCEXCL);
    if (::tcgetattr(m_fd, &m_found) != 0)
        return fail(errno);
    termios line = m_found;
    makeLine(line);
    if (!setSpeed(line, baud) || ::tcsetattr(m_fd, TCSANOW, &line) != 0)
        return fail(errno);
    // A line without modem lines (a pseudo-terminal) refuses this; it works all the same.
    const int rts = TIOCM_RTS;
    ::ioctl(m_fd, TIOCMBIS, &rts);
    m_lock = std::move(lock);
    return true;
}

bool LineDevice::fail(int code)
{
    m_failure = { code, QString::fromLocal8Bit(std::strerror(code)) };
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    return false;
}

bool LineDevice::setRate(int baud)
{
    termios line {};
    if (::tcgetattr(m_fd, &line) == 0 && setSpeed(line, baud) && ::tcsetattr(m_fd, TCSANOW, &line) == 0)
        return true;
    const int code = errno;
    m_failure = { code, QString::fromLocal8Bit(std::strerror(code)) };
    return false;
}

void LineDevice::close()
{
    if (m_fd < 0)
        return;
    // Left in the kernel's queue these bytes would still reach the board, and a UART's last close
    // would wait for them to drain (closing_wait, 30 s by default) with the window frozen.
    ::tcflush(m_fd, TCOFLUSH);
    ::tcsetattr(m_fd, TCSANOW, &m_found);
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
    m_lock.reset();
}
