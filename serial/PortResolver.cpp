#include "PortResolver.h"

#include <QSerialPortInfo>
#include <QStringList>
#include <algorithm>

namespace PortResolver {

namespace {

// Built-in UARTs sort before USB and ACM adapters.
int group(const QString &name)
{
    if (name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM")))
        return 1;
    return 0;
}

} // namespace

QString device(int comNumber)
{
    if (comNumber < 1 || comNumber > 4)
        return {};
    const QByteArray fromEnvironment = qgetenv(QStringLiteral("MCS52_COM%1").arg(comNumber).toLatin1().constData());
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(comNumber);
#else
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    std::stable_sort(ports.begin(), ports.end(), [](const QSerialPortInfo &a, const QSerialPortInfo &b) {
        const int ga = group(a.portName());
        const int gb = group(b.portName());
        return ga != gb ? ga < gb : a.portName() < b.portName();
    });
    if (comNumber > ports.size())
        return {};
    return ports.at(comNumber - 1).systemLocation();
#endif
}

} // namespace PortResolver
