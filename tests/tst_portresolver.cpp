// SPDX-License-Identifier: MIT
#include "PortResolver.h"

#include <QTemporaryDir>
#include <QtTest>

// COM numbers to devices: the environment first, then the machine's ports in COM order, without
// the ttyS nodes that have no UART behind them.
class tst_PortResolver : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void environmentNamesDevice_data();
    void environmentNamesDevice();
    void numbersOutsideOneToFourHaveNoDevice();
    void comOrder_data();
    void comOrder();
    void uartWithoutHardwareIsSkipped_data();
    void uartWithoutHardwareIsSkipped();
    void devicesAreTheMachinesPortsInOrder();
};

void tst_PortResolver::cleanup()
{
    // Runs after each row, failed ones included, so that a variable set by one row cannot decide
    // the result of the next.
    for (const char *name : { "MCS52_COM1", "MCS52_COM2", "MCS52_COM3", "MCS52_COM4" })
        qunsetenv(name);
}

void tst_PortResolver::environmentNamesDevice_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("COM1") << 1;
    QTest::newRow("COM2") << 2;
    QTest::newRow("COM3") << 3;
    QTest::newRow("COM4") << 4;
}

void tst_PortResolver::environmentNamesDevice()
{
    QFETCH(int, number);
    const QString path = QStringLiteral("/dev/serial/by-id/usb-board-%1").arg(number);
    qputenv(QStringLiteral("MCS52_COM%1").arg(number).toLatin1().constData(), path.toLocal8Bit());
    // The path comes back just as the variable gives it. No such device has to exist for that.
    QCOMPARE(PortResolver::device(number), path);
    // The variable of one number leaves the others alone.
    for (int other = 1; other <= 4; ++other) {
        // What the other numbers give depends on the machine, possibly nothing at all, so the test
        // only asks that it is not this path.
        if (other != number)
            QVERIFY(PortResolver::device(other) != path);
    }
}

void tst_PortResolver::numbersOutsideOneToFourHaveNoDevice()
{
    // Both variables are set to a plausible device to show that the range is what counts: 0 and 5
    // stay without a device even when the environment names one. cleanup() does not cover these
    // two, so they are removed below.
    qputenv("MCS52_COM0", "/dev/ttyS0");
    qputenv("MCS52_COM5", "/dev/ttyS0");
    QCOMPARE(PortResolver::device(0), QString());
    QCOMPARE(PortResolver::device(5), QString());
    qunsetenv("MCS52_COM0");
    qunsetenv("MCS52_COM5");
}

void tst_PortResolver::comOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("ordered");
    auto list = [](const char *names) { return QString::fromLatin1(names).split(QLatin1Char(' ')); };
    QTest::newRow("one USB adapter is COM1") << list("ttyUSB0") << list("ttyUSB0");
    QTest::newRow("built-in first") << list("ttyUSB0 ttyS0") << list("ttyS0 ttyUSB0");
    // Built-in ports come first, ttyAMA ahead of ttyS, then ttyACM, then ttyUSB, each group by its
    // number.
    QTest::newRow("USB and ACM after every built-in")
        << list("ttyACM0 ttyS1 ttyUSB1 ttyAMA0 ttyUSB0 ttyS0") << list("ttyAMA0 ttyS0 ttyS1 ttyACM0 ttyUSB0 ttyUSB1");
    // Sorted as text, ttyUSB10 would come before ttyUSB2.
    QTest::newRow("numbers as numbers") << list("ttyUSB10 ttyUSB2 ttyUSB1") << list("ttyUSB1 ttyUSB2 ttyUSB10");
    QTest::newRow("ttyS10 after ttyS9") << list("ttyS10 ttyS9") << list("ttyS9 ttyS10");
}

void tst_PortResolver::comOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, ordered);
    QCOMPARE(PortResolver::comOrder(names), ordered);
}

void tst_PortResolver::uartWithoutHardwareIsSkipped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type"); // empty: no type file
    QTest::addColumn<bool>("kept");
    QTest::newRow("16550A") << QStringLiteral("ttyS0") << QByteArray("4\n") << true;
    // A type of 0 is how the kernel marks a ttyS node with no UART behind it.
    QTest::newRow("no UART") << QStringLiteral("ttyS3") << QByteArray("0\n") << false;
    QTest::newRow("no word from the kernel") << QStringLiteral("ttyS1") << QByteArray() << true;
    // The same 0 does not count against a port of another name: the type is held against ttyS
    // nodes only.
    QTest::newRow("USB adapter") << QStringLiteral("ttyUSB0") << QByteArray("0\n") << true;
}

void tst_PortResolver::uartWithoutHardwareIsSkipped()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QFETCH(bool, kept);
    // Takes the place of /sys/class/tty, so that the result does not depend on the machine's own
    // ports.
    QTemporaryDir sysClassTty;
    QVERIFY(QDir(sysClassTty.path()).mkpath(name));
    if (!type.isEmpty()) {
        // The file object ends with this block, which closes it and flushes the type to disk
        // before hasHardware reads it.
        QFile file(sysClassTty.filePath(name + QStringLiteral("/type")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(type);
    }
    QCOMPARE(PortResolver::hasHardware(name, sysClassTty.path()), kept);
}

void tst_PortResolver::devicesAreTheMachinesPortsInOrder()
{
    const QStringList devices = PortResolver::devices();
    // Holds on any machine while the four variables are unset. With two ports, COM1 and COM2 are
    // the first and second and COM3 and COM4 are empty; with none, all four are empty. Ports after
    // the fourth get no number.
    for (int number = 1; number <= 4; ++number)
        QCOMPARE(PortResolver::device(number), number <= devices.size() ? devices.at(number - 1) : QString());
    for (const QString &device : devices)
        QVERIFY2(device.startsWith(QLatin1String("/dev/")), qPrintable(device));
}

QTEST_GUILESS_MAIN(tst_PortResolver)
#include "tst_portresolver.moc"
