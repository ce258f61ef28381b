// SPDX-License-Identifier: MIT
#include "PortMessages.h"

#include <QtTest>

// The words that explain a port that would not open, or a line that went away.
class tst_PortMessages : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot fills the table for the slot of the same name, which Qt Test then runs once
    // a row.
    void openFailure_data();
    void openFailure();
    void lineLost_data();
    void lineLost();
};

namespace {

// A line kept closed by a lock file's live holder.
PortError heldBy(qint64 pid, const QString &program, bool otherUser, const QDateTime &since)
{
    // The two flags stay false: the rows below set the first for a refused permission and the
    // second for a missing device. The last value is the port number, which the messages show as
    // COM2.
    PortError error { QStringLiteral("/dev/ttyUSB1"), QStringLiteral("in use"), false, false, 2 };
    // Filled by position, so the order must follow the fields of the lock's type. An empty program
    // or a null time is allowed and stands for "not known".
    error.lock
        = { PortLock::State::Held, QStringLiteral("/run/lock/LCK..ttyUSB1"), pid, program, otherUser, since, {} };
    return error;
}

} // namespace

void tst_PortMessages::openFailure_data()
{
    // The message is checked by pieces: each string in "said" must occur in it and none in
    // "unsaid" may.
    QTest::addColumn<PortError>("error");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("unsaid");
    // The path is empty, as no device was found to name, so the message has to do without one.
    QTest::newRow("no device for the number")
        << PortError { {}, QStringLiteral("no serial device answers to COM3"), false, true }
        << QStringList { QStringLiteral("No serial device"), QStringLiteral("Port and PORT") }
        << QStringList { QStringLiteral("dialout") };
    QTest::newRow("named device missing")
        << PortError { QStringLiteral("/dev/ttyUSB0"), QStringLiteral("No such file or directory"), false, true }
        << QStringList { QStringLiteral("/dev/ttyUSB0"), QStringLiteral("No such file or directory") }
        << QStringList { QStringLiteral("dialout") };
    // The one row that wants the dialout advice: the group helps when access to the device is
    // refused, and other rows list the word as unsaid.
    QTest::newRow("permission") << PortError { QStringLiteral("/dev/ttyS0"), QStringLiteral("Permission denied"), true,
        false }
                                << QStringList { QStringLiteral("/dev/ttyS0"), QStringLiteral("Permission denied"),
                                       QStringLiteral("dialout"), QStringLiteral("usermod -a -G dialout") }
                                << QStringList {};
    // heldExclusively is not set, so the system's own words must still reach the user; compare the
    // exclusive row at the end.
    QTest::newRow("in use") << PortError { QStringLiteral("/dev/ttyUSB1"), QStringLiteral("Device or resource busy"),
        false, false } << QStringList { QStringLiteral("/dev/ttyUSB1"), QStringLiteral("Device or resource busy") }
                            << QStringList { QStringLiteral("dialout") };
    // A fixed time on the current day, for which the message gives "14:05" without a date.
    const QDateTime today(QDate::currentDate(), QTime(14, 5));
    QTest::newRow("held, the name unknown")
        << heldBy(77, {}, false, today)
        << QStringList { QStringLiteral("COM2 (/dev/ttyUSB1) is in use by another program, process 77, since 14:05.") }
        << QStringList { QStringLiteral("dialout") };
    // For any other day the time alone would mislead, so the date comes before it.
    QTest::newRow("held since another day")
        << heldBy(77, QStringLiteral("cu"), false, QDateTime(QDate(2020, 1, 2), QTime(3, 4)))
        << QStringList { QStringLiteral("is in use by cu, process 77, since 2020-01-02 03:04.") } << QStringList {};
    QTest::newRow("held by another user, the name unknown")
        << heldBy(77, {}, true, today)
        << QStringList { QStringLiteral("is in use by a program of another user, process 77, since 14:05. Ask that "
                                        "user to close it") }
        << QStringList { QStringLiteral("dialout") };
    // With a null time the whole clause goes, comma included: "process 77. Close" and not "process
    // 77, since".
    QTest::newRow("held, the time unknown") << heldBy(77, QStringLiteral("cu"), false, {})
                                            << QStringList { QStringLiteral("is in use by cu, process 77. Close") }
                                            << QStringList { QStringLiteral("since") };
    // The same system error as in the row "in use", but with the flag set the explanation takes
    // its place, so "busy" must not appear.
    PortError exclusive { QStringLiteral("/dev/ttyUSB1"), QStringLiteral("Device or resource busy"), false, false, 2 };
    exclusive.heldExclusively = true;
    QTest::newRow("held exclusively, no lock file")
        << exclusive
        << QStringList { QStringLiteral("COM2 (/dev/ttyUSB1) is in use by another program that holds it exclusively") }
        << QStringList { QStringLiteral("dialout"), QStringLiteral("busy") };
}

void tst_PortMessages::openFailure()
{
    QFETCH(PortError, error);
    QFETCH(QStringList, said);
    QFETCH(QStringList, unsaid);
    const QString text = PortMessages::explainOpenFailure(error);
    for (const QString &words : said)
        QVERIFY2(text.contains(words), qPrintable(text));
    // An empty list checks nothing, so a row with no forbidden words passes this loop.
    for (const QString &words : unsaid)
        QVERIFY2(!text.contains(words), qPrintable(text));
}

void tst_PortMessages::lineLost_data()
{
    QTest::addColumn<PortError>("error");
    QTest::addColumn<QString>("text");
    // Shared by all the rows, which differ just in what comes before the semicolon.
    const QString rest
        = QStringLiteral("; the port has been closed. Plug it in again and press Terminal to reopen it.");
    QTest::newRow("the adapter's reason")
        << PortError { QStringLiteral("/dev/ttyUSB0"), QStringLiteral("the device is gone") }
        << QStringLiteral("/dev/ttyUSB0 was disconnected (the device is gone)") + rest;
    // The reason stands inside a sentence, so its first letter is made small: "Input/output error"
    // becomes "input/output error".
    QTest::newRow("the system's reason, inside the sentence")
        << PortError { QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Input/output error") }
        << QStringLiteral("/dev/ttyUSB0 was disconnected (input/output error)") + rest;
    // Without a reason the brackets go as well, so no empty pair is left.
    QTest::newRow("no reason") << PortError { QStringLiteral("/dev/ttyUSB0"), {} }
                               << QStringLiteral("/dev/ttyUSB0 was disconnected") + rest;
    // A default error has neither path nor reason; a general phrase takes the place of the path
    // and still opens the sentence.
    QTest::newRow("no device") << PortError {} << QStringLiteral("The serial device was disconnected") + rest;
}

void tst_PortMessages::lineLost()
{
    QFETCH(PortError, error);
    QFETCH(QString, text);
    // Compared whole, unlike openFailure(), so a change to any word or mark in the message must be
    // made in the table too.
    QCOMPARE(PortMessages::explainLineLost(error), text);
}

QTEST_GUILESS_MAIN(tst_PortMessages)
#include "tst_portmessages.moc"
