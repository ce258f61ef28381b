// SPDX-License-Identifier: MIT
#pragma once

#include "SerialPort.h"

#include <QSerialPort>
#include <array>
#include <memory>

class LineReader;
class LineWriter;
class QSocketNotifier;

// The real port on QSerialPort. COMn resolves to a device as PortResolver says.
//
// Received bytes are read from a thread of their own and wait, without limit, until read; the window
// hears of them at most about once a frame while they trickle in, at once in a flood (on POSIX
// systems; elsewhere QSerialPort reads them and they wait in its unlimited buffer). Written bytes wait in a
// queue of their own and go out from a thread of their own as the line takes them, also while the
// window's thread is busy (on POSIX systems; elsewhere QSerialPort queues and sends them). A line that
// hangs up or fails to read or write is closed at once and reported once through lineLost(). Output
// counts as gone once it has left the kernel's queue too.
class QtSerialPortAdapter final : public SerialPort
{
    Q_OBJECT

public:
    explicit QtSerialPortAdapter(QObject *parent = nullptr);
    ~QtSerialPortAdapter() override;

    bool isOpen() const override;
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
    // Bytes written and not yet handed to the line's driver (the kernel's queue not counted).
    qint64 programQueue() const;
    PortError lastError() const override { return m_error; }
    QString deviceName() const override;

private:
    void onError(QSerialPort::SerialPortError error);
    void onBytesWritten(qint64 count);
    void startReader();
    void onReport();
    void onReaderReport();
    void loseLine(const QString &reason);
    void closeQuietly();
    void dropLineQueue();

    QSerialPort *m_port = nullptr;
    int m_portNumber = kFirstPort;
    QString m_settings = QString::fromLatin1(kRates.back());
    PortError m_error;
    QString m_openDevice; // the device of the line now open
    bool m_closing = false; // QSerialPort reports errors of its own close; they are not a new loss
    quint64 m_session = 0; // counts opens, so that a loss reported late never hits a newer line
    qint64 m_writtenSinceOpen = 0;
    mutable qint64 m_goneSeen = 0; // gone never falls, though its parts are read apart
    qint64 m_goneAtClose = 0; // what had left when the line last closed or was lost
    // The writer of the line now open, or none: QSerialPort then writes.
    std::unique_ptr<LineWriter> m_writer;
    // The reader of the line now open, or none: QSerialPort then reads.
    std::unique_ptr<LineReader> m_reader;
    QByteArray m_received; // told of through received(), not yet read
    std::array<int, 2> m_reportPipe { -1, -1 }; // the writer and the reader raise it when they have news
    QSocketNotifier *m_reportNotifier = nullptr;
};
