// SPDX-License-Identifier: MIT
#pragma once

#include "PortLock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <algorithm>
#include <array>

// Why the last open or write failed, in words for the user.
struct PortError
{
    QString device; // the device the COM number resolved to, or empty when none
    QString reason; // the operating system's reason
    bool permissionDenied = false;
    bool noSuchPort = false;
    int portNumber = 0; // the COM number asked for, 0 where none was
    bool heldExclusively = false; // another program has the device to itself, with no lock file
    PortLock::Lock lock {}; // the device's lock file; Free unless it kept the line closed
};
Q_DECLARE_METATYPE(PortError)

// The one serial port of the main window. The windows use only this interface; the real port
// (DevicePort) and the tests' doubles implement it.
//
// The port starts closed, at COM1 and "9600". Events are raised on the UI thread, between handlers.
class SerialPort : public QObject
{
    Q_OBJECT

public:
    // The rates a settings string may name, slowest first; a port starts at the fastest.
    static constexpr std::array kRates { "1200", "2400", "4800", "9600" };
    // The port numbers, COM1 to COM4; a port starts at the first.
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 4;
    // Bits on the line for each byte: a start bit, eight data bits, a stop bit.
    static constexpr int kBitsPerByte = 10;

    static bool isRate(const QString &settings)
    {
        return std::any_of(
            kRates.begin(), kRates.end(), [&](const char *rate) { return settings == QLatin1String(rate); });
    }
    static bool isPortNumber(int number) { return number >= kFirstPort && number <= kLastPort; }

    using QObject::QObject;

    virtual bool isOpen() const = 0;
    // Opens with the current port number and settings; false (and lastError()) when it cannot.
    // Raises opened() when it opens a closed port.
    [[nodiscard]] virtual bool open() = 0;
    // Closes; never fails, also when already closed, and never waits for the line. Bytes not yet gone
    // are dropped, the kernel's queue included. Raises closed() when the port was open.
    virtual void close() = 0;

    virtual int portNumber() const = 0;
    // One of the port numbers; refused (false) while the port is open, the number then staying as it was.
    [[nodiscard]] virtual bool setPortNumber(int number) = 0;

    virtual QString settings() const = 0;
    // One of the rates; accepted open or closed, the line running at that rate from then on.
    [[nodiscard]] virtual bool setSettings(const QString &settings) = 0;

    // Queues the bytes for the line, unchanged and in order; an empty write sends nothing.
    // False (and nothing sent) while the port is closed.
    [[nodiscard]] virtual bool write(const QByteArray &bytes) = 0;
    // All bytes received and not yet read, oldest first; removes them. After a loss, those received
    // before it, until the port opens again; a close drops them.
    [[nodiscard]] virtual QByteArray readAll() = 0;
    // Bytes written but not yet gone: in the program's queue or in the kernel's. It rises only by
    // writes; what has left the machine is outputWritten() less this.
    virtual qint64 pendingOutput() const = 0;
    // Bytes written since the port was opened.
    virtual qint64 outputWritten() const = 0;
    // Bytes written since the port was last opened that have left the machine: outputWritten() less
    // pendingOutput() while it is open; once it is closed or the line is lost, what had left by then.
    virtual qint64 outputGone() const = 0;

    virtual PortError lastError() const = 0;
    // The device that the current port number resolves to now, for the user ("/dev/ttyUSB0"), or
    // empty when there is none.
    virtual QString deviceName() const = 0;

signals:
    // Received bytes are waiting. The real port raises it once, and again only after readAll().
    void received();
    // open() opened the line.
    void opened();
    // close() closed an open line. A lost line raises lineLost() instead.
    void closed();
    // The line went away while open (device unplugged, other side hung up). The port is already
    // closed when this is raised, once per loss.
    void lineLost(const PortError &error);
};
