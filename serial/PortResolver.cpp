// SPDX-License-Identifier: MIT
#include "PortResolver.h"

#include "SerialPort.h"

#include <QFile>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>

namespace PortResolver {

namespace {

// Finds the device behind a COM number. The environment is asked first; failing that, outside
// Windows, the number is a position in the list that devices() builds by dropping ports without
// hardware and sorting the rest with comOrder(). Nothing is cached, so plugging an adapter in or
// out can change what a number means.
constexpr int kBuiltIn = 0;
constexpr int kAdapter = 1;
constexpr char kNoUart[] = "0"; // PORT_UNKNOWN

int group(const QString &name)
{
    if (name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM")))
        return kAdapter;
    return kBuiltIn;
}

// "ttyUSB10" -> ("ttyUSB", 10); a name without a trailing number has -1.
std::pair<QString, qlonglong> split(const QString &name)
{
    // The stem is matched lazily so that the number gets all its digits; a greedy stem would split
    // ttyUSB10 into ttyUSB1 and 0.
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*?)(\\d+)$"));
    const QRegularExpressionMatch match = trailingNumber.match(name);
    if (!match.hasMatch())
        return { name, -1 };
    return { match.captured(1), match.captured(2).toLongLong() };
}

// The words of a file from the kernel; none where it cannot be read.
QStringList words(const QString &path)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(space, Qt::SkipEmptyParts);
}

} // namespace

QString device(int comNumber)
{
    if (!SerialPort::isPortNumber(comNumber))
        return {};
    const QByteArray fromEnvironment = qgetenv(QStringLiteral("MCS52_COM%1").arg(comNumber).toLatin1().constData());
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    const QStringList ports = devices();
    return comNumber <= ports.size() ? ports.at(comNumber - 1) : QString();
}

QStringList devices()
{
    QStringList names;
    QHash<QString, QString> locations;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        names << info.portName();
        locations.insert(info.portName(), info.systemLocation());
    }
    QStringList result;
    for (const QString &name : comPorts(names))
        result << locations.value(name);
    return result;
}

QStringList comPorts(const QStringList &portNames, const QString &sysClassTty, const QString &kernelCommandLine)
{
    QStringList kept;
    for (const QString &name : portNames) {
        if (hasHardware(name, sysClassTty) && !isConsole(name, sysClassTty, kernelCommandLine))
            kept << name;
    }
    return comOrder(kept);
}

QStringList comOrder(QStringList portNames)
{
    // Group decides first, then stem, then number: ttyS1, ttyACM0, ttyUSB2, ttyUSB10.
    std::stable_sort(portNames.begin(), portNames.end(), [](const QString &a, const QString &b) {
        if (group(a) != group(b))
            return group(a) < group(b);
        const auto [stemA, numberA] = split(a);
        const auto [stemB, numberB] = split(b);
        if (stemA != stemB)
            return stemA < stemB;
        return numberA < numberB;
    });
    return portNames;
}

bool hasHardware(const QString &portName, const QString &sysClassTty)
{
    if (!portName.startsWith(QLatin1String("ttyS")))
        return true;
    QFile type(sysClassTty + QLatin1Char('/') + portName + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return true; // no word from the kernel: keep the port
    // The sysfs value ends in a newline, which would defeat the comparison if not trimmed.
    return type.readAll().trimmed() != kNoUart;
}

bool isConsole(const QString &portName, const QString &sysClassTty, const QString &kernelCommandLine)
{
    if (!portName.startsWith(QLatin1String("ttyS")))
        return false;
    QStringList consoles = words(sysClassTty + QStringLiteral("/console/active"));
    const QLatin1String option("console=");
    for (const QString &word : words(kernelCommandLine)) {
        if (word.startsWith(option))
            consoles << word.mid(option.size()).section(QLatin1Char(','), 0, 0);
    }
    return consoles.contains(portName);
}

} // namespace PortResolver
