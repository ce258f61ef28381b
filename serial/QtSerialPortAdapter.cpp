// SPDX-License-Identifier: MIT
#include "QtSerialPortAdapter.h"

#include "PortLock.h"
#include "PortResolver.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include "LineReader.h"
#include "LineWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#else
class LineReader
{
};
class LineWriter
{
};
#endif

namespace {

constexpr int kBitsPerByte = 10; // start bit, eight data bits, stop bit

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool isMissingDevice(int code)
{
    return code == ENOENT || code == ENODEV || code == ENXIO;
}

} // namespace

QtSerialPortAdapter::QtSerialPortAdapter(QObject *parent)
    : SerialPort(parent)
    , m_port(new QSerialPort(this))
{
    // Unlimited: what the line delivered while the window was busy waits here, never dropped.
    m_port->setReadBufferSize(0);
    m_port->setBaudRate(m_settings.toInt());
    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::received);
    connect(m_port, &QSerialPort::bytesWritten, this, &QtSerialPortAdapter::onBytesWritten);
    connect(m_port, &QSerialPort::errorOccurred, this, &QtSerialPortAdapter::onError);
#ifdef Q_OS_UNIX
    if (::pipe(m_reportPipe.data()) != 0) {
        m_reportPipe = { -1, -1 };
        return; // no writer or reader thread then: QSerialPort writes and reads
    }
    for (const int fd : m_reportPipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    m_reportNotifier = new QSocketNotifier(m_reportPipe[0], QSocketNotifier::Read, this);
    connect(m_reportNotifier, &QSocketNotifier::activated, this, &QtSerialPortAdapter::onReport);
#endif
}

QtSerialPortAdapter::~QtSerialPortAdapter()
{
    m_port->disconnect(this);
    m_reader.reset();
    m_writer.reset();
    if (m_port->isOpen()) {
        dropLineQueue();
        m_port->close();
    }
#ifdef Q_OS_UNIX
    delete m_reportNotifier;
    for (const int fd : m_reportPipe) {
        if (fd >= 0)
            ::close(fd);
    }
#endif
}

bool QtSerialPortAdapter::isOpen() const
{
    return m_port->isOpen();
}

bool QtSerialPortAdapter::open()
{
    if (isOpen())
        return true;
    const QString device = PortResolver::device(m_portNumber);
    m_error = PortError { device, {}, false, device.isEmpty() };
    m_error.portNumber = m_portNumber;
    if (device.isEmpty()) {
        m_error.reason = QStringLiteral("no serial device answers to COM%1").arg(m_portNumber);
        return false;
    }
#ifdef Q_OS_UNIX
    // The system's own answer tells a missing device and a missing group membership apart;
    // QSerialPort calls a busy device and another program's lock a permission error too.
    if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0) {
        const int code = errno;
        m_error.reason = systemReason(code);
        m_error.noSuchPort = isMissingDevice(code);
        m_error.permissionDenied = code == EACCES || code == EPERM;
        return false;
    }
    // QSerialPort's own lock takes a live holder's lock file without a name line for stale and writes
    // over it; it is judged here first, as the other users of the lock folder judge it.
    m_error.lock = PortLock::clear(PortLock::path(device));
    if (m_error.lock.state != PortLock::State::Free) {
        m_error.reason = QStringLiteral("in use: %1 keeps it closed").arg(m_error.lock.path);
        return false;
    }
#endif
    m_port->setPortName(device);
    m_port->setBaudRate(m_settings.toInt());
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_error.reason = m_port->errorString();
        m_error.noSuchPort = m_port->error() == QSerialPort::DeviceNotFoundError;
        if (m_port->error() == QSerialPort::PermissionError) {
            m_error.permissionDenied = m_error.reason == systemReason(EACCES);
            m_error.heldExclusively = m_error.reason == systemReason(EBUSY);
            // The lock file could not be taken: QSerialPort's words for it sound like a missing right.
            if (!m_error.permissionDenied && !m_error.heldExclusively)
                m_error.reason = m_error.lock.path.isEmpty()
                    ? QStringLiteral("in use by another program (%1)").arg(m_error.reason)
                    : QStringLiteral("its lock file %1 could not be taken (%2)").arg(m_error.lock.path, m_error.reason);
        }
        return false;
    }
    ++m_session;
    m_openDevice = device;
    m_writtenSinceOpen = 0;
    m_goneSeen = 0;
    // A line without modem lines (a pseudo-terminal) refuses this; it works all the same.
    m_port->setRequestToSend(true);
#ifdef Q_OS_UNIX
    // QSerialPort opened the line non-blocking; the reader reads it, the writer writes it.
    if (m_reportNotifier) {
        startReader();
        m_writer = std::make_unique<LineWriter>(int(m_port->handle()), m_reportPipe[1]);
        if (!m_writer->isRunning())
            m_writer.reset();
        else
            m_writer->setLineRate(m_settings.toInt() / kBitsPerByte);
    }
#endif
    emit opened();
    return true;
}

void QtSerialPortAdapter::close()
{
    if (!m_port->isOpen())
        return;
    closeQuietly();
    emit closed();
}

void QtSerialPortAdapter::closeQuietly()
{
    if (!m_port->isOpen())
        return;
    // Counted before the queues are dropped: what they held never leaves.
    m_goneAtClose = m_writtenSinceOpen - pendingOutput();
    m_closing = true;
    // The writer stops before the descriptor it writes is closed, and before the kernel's queue is
    // emptied, so that no write lands behind the flush.
    m_reader.reset();
    m_writer.reset();
    dropLineQueue();
    m_port->close();
    m_received.clear();
    m_closing = false;
    m_openDevice.clear();
}

void QtSerialPortAdapter::dropLineQueue()
{
#ifdef Q_OS_UNIX
    // Left in the kernel's queue these bytes would still reach the board, and a UART's last close
    // would wait for them to drain (closing_wait, 30 s by default) with the window frozen.
    ::tcflush(int(m_port->handle()), TCOFLUSH);
#endif
}

bool QtSerialPortAdapter::setPortNumber(int number)
{
    if (isOpen() || !isPortNumber(number))
        return false;
    m_portNumber = number;
    return true;
}

bool QtSerialPortAdapter::setSettings(const QString &settings)
{
    if (!isRate(settings))
        return false;
    // Only the rate: parity, data bits, stop bits and flow control keep their values.
    if (!m_port->setBaudRate(settings.toInt())) {
        m_error = PortError { m_openDevice, m_port->errorString(), false, false };
        return false;
    }
    m_settings = settings;
#ifdef Q_OS_UNIX
    if (m_writer)
        m_writer->setLineRate(settings.toInt() / kBitsPerByte);
#endif
    return true;
}

bool QtSerialPortAdapter::write(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    if (bytes.isEmpty())
        return true;
#ifdef Q_OS_UNIX
    if (m_writer) {
        m_writer->enqueue(bytes);
        m_writtenSinceOpen += bytes.size();
        return true;
    }
#endif
    // QSerialPort queues all of it and drains the queue as the line takes it.
    const qint64 queued = m_port->write(bytes);
    m_writtenSinceOpen += std::max<qint64>(queued, 0);
    return queued == bytes.size();
}

QByteArray QtSerialPortAdapter::readAll()
{
    if (!isOpen())
        return {}; // closing dropped what was left
#ifdef Q_OS_UNIX
    if (m_reader)
        return std::exchange(m_received, QByteArray());
#endif
    return m_port->readAll();
}

qint64 QtSerialPortAdapter::programQueue() const
{
    if (!isOpen())
        return 0;
#ifdef Q_OS_UNIX
    if (m_writer)
        return m_writer->pending();
#endif
    return m_port->bytesToWrite();
}

qint64 QtSerialPortAdapter::pendingOutput() const
{
    if (!isOpen())
        return 0;
    qint64 queued = programQueue();
#ifdef Q_OS_UNIX
    if (m_writer) {
        queued += m_writer->lineQueue();
    } else if (int count = 0; ::ioctl(int(m_port->handle()), TIOCOUTQ, &count) == 0) {
        queued += count;
    }
#endif
    // Read apart, a byte handed to the kernel in between counts twice for a moment, never not at all.
    m_goneSeen = std::clamp(m_writtenSinceOpen - queued, m_goneSeen, m_writtenSinceOpen);
    return m_writtenSinceOpen - m_goneSeen;
}

QString QtSerialPortAdapter::deviceName() const
{
    return isOpen() ? m_openDevice : PortResolver::device(m_portNumber);
}

void QtSerialPortAdapter::onBytesWritten(qint64 count)
{
    emit bytesWritten(count);
    if (isOpen() && m_port->bytesToWrite() == 0)
        emit outputDrained();
}

void QtSerialPortAdapter::startReader()
{
#ifdef Q_OS_UNIX
    // QSerialPort watches the line for reading through a notifier of its own, which wakes the
    // window's thread for every byte; it is switched off while the reader runs. It stays off:
    // QSerialPort switches it on again only when read from, and it is not read from.
    const int line = int(m_port->handle());
    QSocketNotifier *own = nullptr;
    for (QSocketNotifier *notifier : m_port->findChildren<QSocketNotifier *>()) {
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == line && notifier->isEnabled())
            own = notifier;
    }
    if (!own)
        return; // not found: QSerialPort goes on reading
    m_reader = std::make_unique<LineReader>(line, m_reportPipe[1]);
    if (m_reader->isRunning())
        own->setEnabled(false);
    else
        m_reader.reset();
#endif
}

void QtSerialPortAdapter::onReport()
{
#ifdef Q_OS_UNIX
    std::array<char, 64> raised {};
    while (::read(m_reportPipe[0], raised.data(), raised.size()) > 0) { }
    const quint64 session = m_session;
    onReaderReport();
    if (session != m_session || !m_writer)
        return; // news of a line since closed, or a handler closed it
    const LineWriter::Report report = m_writer->takeReport();
    if (report.written > 0)
        emit bytesWritten(report.written);
    if (session != m_session || !m_writer)
        return; // a handler closed the line
    if (report.failed) {
        loseLine(report.hungUp ? QStringLiteral("the line hung up") : systemReason(report.error));
        return;
    }
    if (report.written > 0 && m_writer->pending() == 0)
        emit outputDrained();
#endif
}

void QtSerialPortAdapter::onReaderReport()
{
#ifdef Q_OS_UNIX
    if (!m_reader)
        return; // news of a line since closed
    LineReader::Report report = m_reader->takeReport();
    const quint64 session = m_session;
    if (!report.bytes.isEmpty()) {
        if (m_received.isEmpty())
            m_received = std::move(report.bytes);
        else
            m_received += report.bytes;
        emit received();
    }
    if (session != m_session || !m_reader)
        return; // a handler closed the line
    if (report.failed)
        loseLine(report.hungUp ? QStringLiteral("the line hung up") : systemReason(report.error));
#endif
}

void QtSerialPortAdapter::onError(QSerialPort::SerialPortError error)
{
    if (m_closing || !m_port->isOpen())
        return;
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::WriteError:
        // QSerialPort keeps reporting these, as fast as it can, until the port is closed.
        loseLine(m_port->errorString());
        break;
    default:
        // NoError comes with every open; a line without modem lines refuses RTS.
        break;
    }
}

void QtSerialPortAdapter::loseLine(const QString &qtReason)
{
    QString reason = qtReason;
#ifdef Q_OS_UNIX
    pollfd line { static_cast<int>(m_port->handle()), POLLIN | POLLOUT, 0 };
    if (::poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR)))
        reason = QStringLiteral("the line hung up");
    if (!QFileInfo::exists(m_openDevice))
        reason = QStringLiteral("the device is gone");
#endif
    const PortError lost { m_openDevice, reason, false, false };
    closeQuietly();
    m_error = lost;
    // Raised from the event loop, not from inside QSerialPort's own notification.
    const quint64 session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, lost, session] {
            if (session == m_session && !isOpen())
                emit lineLost(lost);
        },
        Qt::QueuedConnection);
}
