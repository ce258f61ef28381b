#include "QtSerialPortAdapter.h"

#include "PortResolver.h"

#include <QSerialPort>

QtSerialPortAdapter::QtSerialPortAdapter(QObject *parent)
    : SerialPort(parent)
    , m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, [this] { emit commEvent(kEventReceive); });
}

QtSerialPortAdapter::~QtSerialPortAdapter() = default;

bool QtSerialPortAdapter::isOpen() const
{
    return m_port->isOpen();
}

bool QtSerialPortAdapter::open()
{
    const QString device = PortResolver::device(m_portNumber);
    m_error = PortError { device, {}, false, device.isEmpty() };
    if (device.isEmpty())
        return false;
    m_port->setPortName(device);
    m_port->setBaudRate(m_settings.toInt());
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_error.reason = m_port->errorString();
        m_error.permissionDenied = m_port->error() == QSerialPort::PermissionError;
        return false;
    }
    return true;
}

void QtSerialPortAdapter::close()
{
    if (m_port->isOpen())
        m_port->close();
}

bool QtSerialPortAdapter::setPortNumber(int number)
{
    if (isOpen() || number < 1 || number > 4)
        return false;
    m_portNumber = number;
    return true;
}

bool QtSerialPortAdapter::setSettings(const QString &settings)
{
    m_settings = settings;
    if (isOpen())
        m_port->setBaudRate(settings.toInt());
    return true;
}

bool QtSerialPortAdapter::write(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    return bytes.isEmpty() || m_port->write(bytes) == bytes.size();
}

QByteArray QtSerialPortAdapter::readAll()
{
    return m_port->readAll();
}

qint64 QtSerialPortAdapter::pendingOutput() const
{
    return m_port->bytesToWrite();
}

QString QtSerialPortAdapter::deviceName() const
{
    return PortResolver::device(m_portNumber);
}
