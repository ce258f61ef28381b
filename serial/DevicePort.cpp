// SPDX-License-Identifier: MIT
#include "DevicePort.h"

#include "LineEngine.h"
#include "PortLock.h"
#include "PortResolver.h"
#include "SystemReason.h"

#include <QFile>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

bool isMissingDevice(int code)
{
    return code == ENOENT || code == ENODEV || code == ENXIO;
}

} // namespace

DevicePort::DevicePort(QObject *parent)
    : SerialPort(parent)
{ }

DevicePort::~DevicePort()
{
    closeQuietly();
}

bool DevicePort::open()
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
    // The system's own answer tells a missing device and a missing group membership apart before a
    // lock file is made for it.
    if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0) {
        const int code = errno;
        m_error.reason = systemReason(code);
        m_error.noSuchPort = isMissingDevice(code);
        m_error.permissionDenied = code == EACCES || code == EPERM;
        return false;
    }
    // A live holder's lock file is respected in whatever form its writer left it, before the device
    // takes a lock of its own; a stale one is removed, as the other users of the lock folder do.
    m_error.lock = PortLock::clear(PortLock::path(device));
    if (m_error.lock.state != PortLock::State::Free) {
        m_error.reason = QStringLiteral("in use: %1 keeps it closed").arg(m_error.lock.path);
        return false;
    }
    if (!m_device.open(device, m_settings.toInt())) {
        const LineDevice::Failure failure = m_device.failure();
        m_error.reason = failure.reason;
        m_error.noSuchPort = isMissingDevice(failure.code);
        m_error.permissionDenied = failure.code == EACCES || failure.code == EPERM;
        m_error.heldExclusively = failure.code == EBUSY;
        return false;
    }
    const int line = m_device.descriptor();
    auto engine = std::make_unique<LineEngine>(line, LineLoss::Origin(device, line), m_settings.toInt() / kBitsPerByte);
    if (!engine->start()) {
        m_error.reason = QStringLiteral("its input and output could not be started (%1)").arg(engine->failure());
        engine.reset();
        m_device.close();
        return false;
    }
    ++m_session;
    m_engine = std::move(engine);
    m_reportNotifier = new QSocketNotifier(m_engine->reportFd(), QSocketNotifier::Read, this);
    connect(m_reportNotifier, &QSocketNotifier::activated, this, &DevicePort::onReport);
    m_openDevice = device;
    m_writtenSinceOpen = 0;
    m_goneSeen = 0;
    m_receivedBeforeLoss.clear();
    emit opened();
    return true;
}

void DevicePort::close()
{
    if (!isOpen())
        return;
    closeQuietly();
    m_receivedBeforeLoss.clear();
    emit closed();
}

void DevicePort::closeQuietly()
{
    if (!isOpen())
        return;
    // Counted before the queues are dropped: what they held never leaves.
    m_goneAtClose = m_writtenSinceOpen - pendingOutput();
    // The notifier may be the one whose news is being handled.
    m_reportNotifier->setEnabled(false);
    m_reportNotifier->deleteLater();
    m_reportNotifier = nullptr;
    // The engine stops before the descriptor it uses is flushed and closed, so that no write lands
    // behind the flush.
    m_engine.reset();
    m_device.close();
    m_openDevice.clear();
}

bool DevicePort::setPortNumber(int number)
{
    if (isOpen() || !isPortNumber(number))
        return false;
    m_portNumber = number;
    return true;
}

bool DevicePort::setSettings(const QString &settings)
{
    if (!isRate(settings))
        return false;
    // Only the rate: data bits, parity, stop bits and flow control keep their values.
    if (isOpen()) {
        if (!m_device.setRate(settings.toInt())) {
            m_error = PortError { m_openDevice, m_device.failure().reason, false, false };
            return false;
        }
        m_engine->setRate(settings.toInt() / kBitsPerByte);
    }
    m_settings = settings;
    return true;
}

bool DevicePort::write(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    m_engine->write(bytes);
    m_writtenSinceOpen += bytes.size();
    return true;
}

QByteArray DevicePort::readAll()
{
    if (!isOpen())
        return std::exchange(m_receivedBeforeLoss, QByteArray()); // a close dropped what was left
    return m_engine->takeReceived();
}

qint64 DevicePort::programQueue() const
{
    return isOpen() ? m_engine->pending() : 0;
}

qint64 DevicePort::pendingOutput() const
{
    if (!isOpen())
        return 0;
    const qint64 queued = m_engine->pending() + m_engine->lineQueue();
    // Read apart, a byte handed to the kernel in between counts twice for a moment, never not at all.
    m_goneSeen = std::clamp(m_writtenSinceOpen - queued, m_goneSeen, m_writtenSinceOpen);
    return m_writtenSinceOpen - m_goneSeen;
}

QString DevicePort::deviceName() const
{
    return isOpen() ? m_openDevice : PortResolver::device(m_portNumber);
}

void DevicePort::onReport()
{
    if (!isOpen())
        return;
    const quint64 session = m_session;
    const auto current = [&] { return isOpen() && session == m_session; }; // a handler may close the line
    const LineEngine::Report report = m_engine->takeReport();
    if (report.received)
        emit received();
    if (current() && report.lost)
        loseLine(report.reason);
}

void DevicePort::loseLine(const QString &reason)
{
    const PortError lost { m_openDevice, reason, false, false };
    QByteArray received = m_engine->takeReceived();
    closeQuietly();
    m_receivedBeforeLoss = std::move(received);
    m_error = lost;
    emit lineLost(lost);
}
