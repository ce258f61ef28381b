#pragma once

#include "SerialPort.h"

class QSerialPort;

// The real port on QSerialPort. COMn resolves to a device as PortResolver says.
class QtSerialPortAdapter final : public SerialPort
{
    Q_OBJECT

public:
    explicit QtSerialPortAdapter(QObject *parent = nullptr);
    ~QtSerialPortAdapter() override;

    bool isOpen() const override;
    bool open() override;
    void close() override;
    int portNumber() const override { return m_portNumber; }
    bool setPortNumber(int number) override;
    QString settings() const override { return m_settings; }
    bool setSettings(const QString &settings) override;
    bool write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    qint64 pendingOutput() const override;
    PortError lastError() const override { return m_error; }
    QString deviceName() const override;

private:
    QSerialPort *m_port = nullptr;
    int m_portNumber = 1;
    QString m_settings = QStringLiteral("9600");
    PortError m_error;
};
