// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// Which device a COM number means on this machine.
//
// MCS52_COM1 .. MCS52_COM4 in the environment name a device for that number. Otherwise COMn is the
// n-th serial port the system reports: built-in UARTs first, then USB and ACM adapters, each group in
// name order.
namespace PortResolver {

// The device path, or empty when no device answers to that number (or it is no port number).
QString device(int comNumber);

// The serial devices of this machine in COM order ("/dev/ttyS0", "/dev/ttyUSB0", ...).
QStringList devices();

// The port names that count as COM ports, in COM order: those of ttyS nodes without a UART and of
// the system's console left out (an explicit MCS52_COMn may still name them).
QStringList comPorts(const QStringList &portNames, const QString &sysClassTty = QStringLiteral("/sys/class/tty"),
    const QString &kernelCommandLine = QStringLiteral("/proc/cmdline"));

// Port names ("ttyUSB0", "ttyS1") in COM order: built-in UARTs, then USB and ACM adapters, each
// group in name order with the numbers compared as numbers (ttyUSB2 before ttyUSB10).
QStringList comOrder(QStringList portNames);

// Whether a port has a line behind it. The kernel keeps a ttyS node for every possible built-in
// UART; those without hardware show type 0 in sysfs.
bool hasHardware(const QString &portName, const QString &sysClassTty = QStringLiteral("/sys/class/tty"));

// Whether a built-in port carries the system's console, which the kernel and often a login write
// to: sysfs lists the consoles in use ("tty0 ttyS0"), console= on the kernel's command line those
// asked for ("console=ttyS0,115200n8").
bool isConsole(const QString &portName, const QString &sysClassTty = QStringLiteral("/sys/class/tty"),
    const QString &kernelCommandLine = QStringLiteral("/proc/cmdline"));

} // namespace PortResolver
