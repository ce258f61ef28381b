// SPDX-License-Identifier: MIT
#include "PortResolver.h"

#include <QTemporaryDir>
#include <QtTest>

// COM numbers to devices: the environment first, then the machine's ports in COM order, without
// the ttyS nodes that have no UART behind them and without the system's console.
class tst_PortResolver : public QObject
{
    Q_OBJECT

private slots:
    // Called by Qt Test after each row, also after a failed one, so a variable set for one number
    // cannot answer in the next row.
    void cleanup();

    void environmentNamesDevice_data();
    void environmentNamesDevice();
    void numbersOutsideOneToFourHaveNoDevice();
    void comOrder_data();
    void comOrder();
    void uartWithoutHardwareIsSkipped_data();
    void uartWithoutHardwareIsSkipped();
    void consoleIsSkipped_data();
    void consoleIsSkipped();
    void devicesAreTheMachinesPortsInOrder();
};

void tst_PortResolver::cleanup()
{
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
    // A made-up path: device() must hand it back as given, whether or not such a device is there.
    const QString path = QStringLiteral("/dev/serial/by-id/usb-board-%1").arg(number);
    // The temporary byte array lives until the end of the full expression, so the pointer is valid
    // for the whole call.
    qputenv(QStringLiteral("MCS52_COM%1").arg(number).toLatin1().constData(), path.toLocal8Bit());
    QCOMPARE(PortResolver::device(number), path);
    // The variable of one number leaves the others alone.
    for (int other = 1; other <= 4; ++other) {
        // The other numbers may have a real device on this machine or none, so all that can be
        // asked is that they do not give this path.
        if (other != number)
            QVERIFY(PortResolver::device(other) != path);
    }
}

void tst_PortResolver::numbersOutsideOneToFourHaveNoDevice()
{
    // Both variables are set on purpose: a lookup that built the name from any number would find
    // them and return a device.
    qputenv("MCS52_COM0", "/dev/ttyS0");
    qputenv("MCS52_COM5", "/dev/ttyS0");
    QCOMPARE(PortResolver::device(0), QString());
    QCOMPARE(PortResolver::device(5), QString());
    // Removed here because cleanup() clears the variables of 1 to 4 only.
    qunsetenv("MCS52_COM0");
    qunsetenv("MCS52_COM5");
}

void tst_PortResolver::comOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("ordered");
    // Splits at single spaces, so "ttyUSB0 ttyS0" gives two names in that order.
    auto list = [](const char *names) { return QString::fromLatin1(names).split(QLatin1Char(' ')); };
    QTest::newRow("one USB adapter is COM1") << list("ttyUSB0") << list("ttyUSB0");
    QTest::newRow("built-in first") << list("ttyUSB0 ttyS0") << list("ttyS0 ttyUSB0");
    // Built-in ports come first, ttyAMA0 before ttyS0 and ttyS1; then the plugged ones, ttyACM0
    // before ttyUSB0 and ttyUSB1. Within a kind the number decides.
    QTest::newRow("USB and ACM after every built-in")
        << list("ttyACM0 ttyS1 ttyUSB1 ttyAMA0 ttyUSB0 ttyS0") << list("ttyAMA0 ttyS0 ttyS1 ttyACM0 ttyUSB0 ttyUSB1");
    // Compared as text, ttyUSB10 would come before ttyUSB2.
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
    // Type 0 drops a ttyS node; the USB row has the same content and stays, so the type counts for
    // ttyS names alone.
    QTest::newRow("no UART") << QStringLiteral("ttyS3") << QByteArray("0\n") << false;
    // A missing type file is no proof that the UART is missing, so the port is kept.
    QTest::newRow("no word from the kernel") << QStringLiteral("ttyS1") << QByteArray() << true;
    QTest::newRow("USB adapter") << QStringLiteral("ttyUSB0") << QByteArray("0\n") << true;
}

void tst_PortResolver::uartWithoutHardwareIsSkipped()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QFETCH(bool, kept);
    // Stands in for the kernel's folder, so the result does not depend on the ports of the machine
    // that runs the test.
    QTemporaryDir sysClassTty;
    QVERIFY(QDir(sysClassTty.path()).mkpath(name));
    // An empty value writes no file at all, which is a different case from a file that is empty.
    if (!type.isEmpty()) {
        QFile file(sysClassTty.filePath(name + QStringLiteral("/type")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(type);
    }
    QCOMPARE(PortResolver::hasHardware(name, sysClassTty.path()), kept);
}

void tst_PortResolver::consoleIsSkipped_data()
{
    QTest::addColumn<QByteArray>("active"); // the consoles in use; empty: no such file
    QTest::addColumn<QByteArray>("commandLine"); // the kernel's; empty: no such file
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("kept");
    const QByteArray boot("BOOT_IMAGE=/boot/vmlinuz root=/dev/vda1 ro quiet\n");
    QTest::newRow("ttyS0 the console in use")
        << QByteArray("tty0 ttyS0\n") << boot << QStringLiteral("ttyS0 ttyS1 ttyUSB0")
        << QStringLiteral("ttyS1 ttyUSB0");
    // The list of active consoles names tty0 alone, so ttyS0 must be found on the command line,
    // and without its ",115200n8".
    QTest::newRow("console= on the command line")
        << QByteArray("tty0\n") << QByteArray("root=/dev/vda1 console=tty0 console=ttyS0,115200n8\n")
        << QStringLiteral("ttyS0 ttyS1") << QStringLiteral("ttyS1");
    // The name must match whole: ttyS1 is the beginning of ttyS10, which stays.
    QTest::newRow("console=ttyS1 leaves ttyS10")
        << QByteArray() << QByteArray("console=ttyS1\n") << QStringLiteral("ttyS10 ttyS1") << QStringLiteral("ttyS10");
    // tty0 is a screen and not one of the ports, so nothing is dropped.
    QTest::newRow("the console on a screen") << QByteArray("tty0\n") << QByteArray("console=tty0 quiet\n")
                                             << QStringLiteral("ttyS0 ttyUSB0") << QStringLiteral("ttyS0 ttyUSB0");
    QTest::newRow("no word from the kernel")
        << QByteArray() << QByteArray() << QStringLiteral("ttyS0 ttyUSB0") << QStringLiteral("ttyS0 ttyUSB0");
    // ttyS2 and ttyS3 have no UART: a virtual machine with its console on ttyS0 and one UART.
    QTest::newRow("console and empty nodes")
        << QByteArray("ttyS0\n") << boot << QStringLiteral("ttyUSB0 ttyS3 ttyS2 ttyS1 ttyS0")
        << QStringLiteral("ttyS1 ttyUSB0");
}

void tst_PortResolver::consoleIsSkipped()
{
    QFETCH(QByteArray, active);
    QFETCH(QByteArray, commandLine);
    QFETCH(QString, names);
    QFETCH(QString, kept);
    QTemporaryDir root;
    const QString sysClassTty = root.filePath(QStringLiteral("sys/class/tty"));
    auto write = [](const QString &path, const QByteArray &content) {
        // A failed check here leaves the lambda and not the test, but Qt Test still records the
        // failure.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // Written for every row, so ttyS2 and ttyS3 never count as ports; ttyS1 gets no type file and
    // is therefore kept.
    for (const char *noUart : { "ttyS2", "ttyS3" })
        write(sysClassTty + QStringLiteral("/%1/type").arg(QLatin1String(noUart)), "0\n");
    write(sysClassTty + QStringLiteral("/ttyS0/type"), "4\n");
    if (!active.isEmpty())
        write(sysClassTty + QStringLiteral("/console/active"), active);
    const QString commandLinePath = root.filePath(QStringLiteral("cmdline"));
    if (!commandLine.isEmpty())
        write(commandLinePath, commandLine);
    // Filters and sorts in one call. In the last row ttyS0 goes as the console, ttyS2 and ttyS3
    // for want of a UART, and the remaining "ttyUSB0 ttyS1" comes back as "ttyS1 ttyUSB0".
    const QStringList ports = PortResolver::comPorts(names.split(QLatin1Char(' ')), sysClassTty, commandLinePath);
    QCOMPARE(ports.join(QLatin1Char(' ')), kept);
}

void tst_PortResolver::devicesAreTheMachinesPortsInOrder()
{
    // Reads the real machine, so no fixed names can be expected, just that the two methods agree.
    const QStringList devices = PortResolver::devices();
    // Numbers count from 1 and the list from 0: with two devices, COM2 is entry 1, and COM3 and
    // COM4 give an empty string.
    for (int number = 1; number <= 4; ++number)
        QCOMPARE(PortResolver::device(number), number <= devices.size() ? devices.at(number - 1) : QString());
    for (const QString &device : devices)
        QVERIFY2(device.startsWith(QLatin1String("/dev/")), qPrintable(device));
}

QTEST_GUILESS_MAIN(tst_PortResolver)
#include "tst_portresolver.moc"
