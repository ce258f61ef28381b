// SPDX-License-Identifier: MIT
#include "FakeSerialPort.h"

// Plays a serial port in memory: writes pile up in written across opens, input waits in m_input
// until readAll() takes it, and calls logs opens, closes and setting changes, even refused ones.
// Opening an open port restarts the output counts but emits no second opened(). hangUp() ends the
// line much as close() does, but it keeps unread input, logs no call and emits lineLost() in place
// of closed().
bool FakeSerialPort::open()
{
    calls << QStringLiteral("open");
    if (failOpen) {
        m_error = openError;
        return false;
    }
    const bool wasOpen = m_open;
    m_open = true;
    m_writtenBeforeOpen = written.size();
    queued = 0;
    ++openCount;
    if (!wasOpen)
        emit opened();
    return true;
}

void FakeSerialPort::close()
{
    calls << QStringLiteral("close");
    const bool wasOpen = m_open;
    // Must come before m_open goes false, because outputGone() on a closed port just returns this
    // stored figure.
    if (wasOpen)
        m_goneAtClose = outputGone();
    m_open = false;
    queued = 0;
    m_input.clear();
    if (wasOpen)
        emit closed();
}

bool FakeSerialPort::setPortNumber(int number)
{
    calls << QStringLiteral("setPortNumber %1").arg(number);
    if (m_open || !isPortNumber(number))
        return false;
    m_portNumber = number;
    return true;
}

bool FakeSerialPort::setSettings(const QString &settings)
{
    calls << QStringLiteral("setSettings %1").arg(settings);
    if (!isRate(settings))
        return false;
    m_settings = settings;
    return true;
}

bool FakeSerialPort::write(const QByteArray &bytes)
{
    if (!m_open)
        return false;
    written += bytes;
    writes << bytes;
    if (holdWrites)
        queued += bytes.size();
    return true;
}

QByteArray FakeSerialPort::readAll()
{
    QByteArray bytes;
    bytes.swap(m_input);
    return bytes;
}

void FakeSerialPort::receive(const QByteArray &bytes)
{
    m_input += bytes;
    emit received();
}

void FakeSerialPort::hangUp()
{
    if (!m_open)
        return;
    m_goneAtClose = outputGone();
    m_open = false;
    queued = 0;
    emit lineLost(PortError { deviceName(), QStringLiteral("the device was disconnected"), false, false });
}
