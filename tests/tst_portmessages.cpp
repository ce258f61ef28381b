// SPDX-License-Identifier: MIT
#include "PortMessages.h"

#include <QtTest>

// The words that explain a port that would not open, or a line that went away.
class tst_PortMessages : public QObject
{
    Q_OBJECT

private slots:
    void openFailure_data();
    void openFailure();
    void lineLostNamesDevice();
};

void tst_PortMessages::openFailure_data()
{
    QTest::addColumn<PortError>("error");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("unsaid");
    // The device is empty, so there is no path to name. The text has to say where another port is
    // chosen instead.
    QTest::newRow("no device for the number")
        << PortError { {}, QStringLiteral("no serial device answers to COM3"), false, true }
        << QStringList { QStringLiteral("No serial device"), QStringLiteral("Port and PORT") }
        << QStringList { QStringLiteral("dialout") };
    QTest::newRow("named device missing")
        << PortError { QStringLiteral("/dev/ttyUSB0"), QStringLiteral("No such file or directory"), false, true }
        << QStringList { QStringLiteral("/dev/ttyUSB0"), QStringLiteral("No such file or directory") }
        << QStringList { QStringLiteral("dialout") };
    // The only row with the third field, permissionDenied, set. Only then may the text speak of
    // the dialout group, and it must include the command that joins it.
    QTest::newRow("permission") << PortError { QStringLiteral("/dev/ttyS0"), QStringLiteral("Permission denied"), true,
        false }
                                << QStringList { QStringLiteral("/dev/ttyS0"), QStringLiteral("Permission denied"),
                                       QStringLiteral("dialout"), QStringLiteral("usermod -a -G dialout") }
                                << QStringList {};
    // Neither flag is set: the text gives the device and the system's reason, without the advice
    // on groups.
    QTest::newRow("in use") << PortError { QStringLiteral("/dev/ttyUSB1"), QStringLiteral("Device or resource busy"),
        false, false } << QStringList { QStringLiteral("/dev/ttyUSB1"), QStringLiteral("Device or resource busy") }
                            << QStringList { QStringLiteral("dialout") };
}

void tst_PortMessages::openFailure()
{
    QFETCH(PortError, error);
    QFETCH(QStringList, said);
    QFETCH(QStringList, unsaid);
    const QString text = PortMessages::explainOpenFailure(error);
    // Each phrase is looked for on its own, so their order and the words between them are free to
    // change. A failure prints the whole text.
    for (const QString &words : said)
        QVERIFY2(text.contains(words), qPrintable(text));
    for (const QString &words : unsaid)
        QVERIFY2(!text.contains(words), qPrintable(text));
}

void tst_PortMessages::lineLostNamesDevice()
{
    const QString text = PortMessages::explainLineLost(
        PortError { QStringLiteral("/dev/ttyUSB0"), QStringLiteral("the device is gone") });
    // The device has to open the sentence, whereas the reason may stand anywhere in it.
    QVERIFY2(text.startsWith(QStringLiteral("/dev/ttyUSB0 was disconnected")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("the device is gone")), qPrintable(text));
    // With an empty error there is no device or reason to quote, and the message must still say
    // what happened.
    QVERIFY2(PortMessages::explainLineLost(PortError {}).contains(QStringLiteral("disconnected")), "no device");
}

QTEST_GUILESS_MAIN(tst_PortMessages)
#include "tst_portmessages.moc"
