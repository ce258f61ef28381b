// SPDX-License-Identifier: MIT
#pragma once

#include "SerialPort.h"

#include <QList>

// A port double: records what is written, lets a test push received bytes and set how much of the
// output has not gone yet, and can be told to refuse to open.
class FakeSerialPort final : public SerialPort
{
    Q_OBJECT

public:
    using SerialPort::SerialPort;

    bool isOpen() const override { return m_open; }
    [[nodiscard]] bool open() override;
    void close() override;
    int portNumber() const override { return m_portNumber; }
    [[nodiscard]] bool setPortNumber(int number) override;
    QString settings() const override { return m_settings; }
    [[nodiscard]] bool setSettings(const QString &settings) override;
    [[nodiscard]] bool write(const QByteArray &bytes) override;
    [[nodiscard]] QByteArray readAll() override;
    qint64 pendingOutput() const override { return m_open ? queued : 0; }
    qint64 outputWritten() const override { return m_open ? written.size() - m_writtenBeforeOpen : 0; }
    qint64 outputGone() const override { return m_open ? outputWritten() - queued : m_goneAtClose; }
    PortError lastError() const override { return m_error; }
    QString deviceName() const override { return QStringLiteral("/dev/fake%1").arg(m_portNumber); }

    // Test controls.
    void receive(const QByteArray &bytes); // queue bytes and raise the receive event
    // Queues bytes without the event, as the real port leaves a trickle for the next take.
    void arrive(const QByteArray &bytes) { m_input += bytes; }
    void hangUp(); // the line goes away while open
    bool failOpen = false;
    // Bytes of the last writes that have not gone yet; the test lowers it as the line takes them.
    qint64 queued = 0;
    bool holdWrites = false; // each write adds its bytes to queued
    PortError openError { QStringLiteral("/dev/fake1"), QStringLiteral("No such file or directory"), false, false };

    QByteArray written; // every byte written, in order
    QList<QByteArray> writes; // each write call
    QStringList calls; // "open", "close", "setPortNumber 2", "setSettings 1200", ...
    int openCount = 0;

private:
    bool m_open = false;
    int m_portNumber = kFirstPort;
    QString m_settings = QString::fromLatin1(kRates.back());
    QByteArray m_input;
    PortError m_error;
    qint64 m_writtenBeforeOpen = 0;
    qint64 m_goneAtClose = 0;
};
