// SPDX-License-Identifier: MIT
#pragma once

#include "LineDevice.h"
#include "SerialPort.h"

#include <memory>

class LineEngine;
class QSocketNotifier;

// The real port. COMn resolves to a device as PortResolver says; the device is opened as a
// LineDevice and its bytes go in and out through one LineEngine, a thread of its own, also while the
// window's thread is busy. Received bytes wait there, without limit, until read; the window hears of
// them once, and again only after it has read them. A line that hangs up or fails is closed at once
// and reported once through lineLost(), with one reason for each kind of loss. Output counts as gone
// once it has left the kernel's queue too. If the engine cannot start, the line does not open.
class DevicePort final : public SerialPort
{
    Q_OBJECT

public:
    explicit DevicePort(QObject *parent = nullptr);
    ~DevicePort() override;

    bool isOpen() const override { return m_engine != nullptr; }
    [[nodiscard]] bool open() override;
    void close() override;
    int portNumber() const override { return m_portNumber; }
    [[nodiscard]] bool setPortNumber(int number) override;
    QString settings() const override { return m_settings; }
    [[nodiscard]] bool setSettings(const QString &settings) override;
    [[nodiscard]] bool write(const QByteArray &bytes) override;
    [[nodiscard]] QByteArray readAll() override;
    qint64 pendingOutput() const override;
    qint64 outputWritten() const override { return isOpen() ? m_writtenSinceOpen : 0; }
    qint64 outputGone() const override { return isOpen() ? m_writtenSinceOpen - pendingOutput() : m_goneAtClose; }
    PortError lastError() const override { return m_error; }
    QString deviceName() const override;

    // Bytes written and not yet handed to the line's driver (the kernel's queue not counted).
    qint64 programQueue() const;
    // The open line's descriptor, or -1: for tests that change what the line does beneath the port.
    int lineDescriptor() const { return isOpen() ? m_device.descriptor() : -1; }

private:
    void onReport();
    void loseLine(const QString &reason);
    void closeQuietly();

    int m_portNumber = kFirstPort;
    QString m_settings = QString::fromLatin1(kRates.back());
    PortError m_error;
    QString m_openDevice; // the device of the line now open
    quint64 m_session = 0; // counts opens, so that a handler's close or reopen is seen
    qint64 m_writtenSinceOpen = 0;
    mutable qint64 m_goneSeen = 0; // gone never falls, though its parts are read apart
    qint64 m_goneAtClose = 0; // what had left when the line last closed or was lost
    LineDevice m_device;
    std::unique_ptr<LineEngine> m_engine; // while the line is open
    QSocketNotifier *m_reportNotifier = nullptr;
    QByteArray m_receivedBeforeLoss; // readable until the line opens again
};
