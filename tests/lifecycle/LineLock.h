// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QSerialPort>
#include <QString>

// The lock file that QSerialPort keeps for an open device, "LCK.." and the device's name under /dev
// with '/' as '_', in the first of its lock directories it can use (/run/lock on Debian).
inline QString lineLockFile(const QString &device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *directory : { "/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
             "/var/lock/lockdev", "/run/lock" }) {
        const QString path = QStringLiteral("%1/LCK..%2").arg(QLatin1String(directory), name);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// A pseudo-terminal just made may carry the name of one whose program was killed with the line open:
// that lock is stale, as no one else can hold the device now.
inline void removeStaleLineLock(const QString &device)
{
    const QString stale = lineLockFile(device);
    if (!stale.isEmpty())
        QFile::remove(stale);
}

// Empty when another program can open the device now; else why it cannot.
inline QString lineRefusal(const QString &device)
{
    QSerialPort port(device);
    if (!port.open(QIODevice::ReadWrite))
        return port.errorString();
    port.close();
    return {};
}
