// SPDX-License-Identifier: MIT
#include "DevicePort.h"
#include "FakeSerialPort.h"
#include "Pty.h"

#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

// A port and the board's end of its line, for each kind of port.
class Line
{
public:
    // Tests hold a line as a pointer to this base, so deleting one must reach the derived
    // destructor and the port it owns.
    virtual ~Line() = default;
    // The line keeps ownership: the pointer is good only while the line lives, so a test must hold
    // the line for as long as it uses the port.
    virtual SerialPort *port() = 0;
    // The board sends bytes.
    virtual void boardSends(const QByteArray &bytes) = 0;
    // What has reached the board so far, after waiting for at least count bytes.
    virtual QByteArray boardGot(qint64 count) = 0;
    // The board's side goes away.
    virtual void hangUp() = 0;
};

class FakeLine final : public Line
{
public:
    SerialPort *port() override { return &m_port; }
    void boardSends(const QByteArray &bytes) override { m_port.receive(bytes); }
    // The count is ignored, since the fake keeps its output in memory and there is nothing to wait
    // for.
    QByteArray boardGot(qint64) override { return m_port.written; }
    void hangUp() override { m_port.hangUp(); }

private:
    FakeSerialPort m_port;
};

// The real port talks to the slave end of a pseudo-terminal while the test plays the board on the
// master end.
class PtyLine final : public Line
{
public:
    PtyLine()
    {
        // Set before the port is made, so that the path is there whenever the port looks it up.
        // The variable belongs to the whole process: a second line would take it over, so a test
        // makes one line at a time.
        qputenv("MCS52_COM1", m_pty.slavePath().toLocal8Bit());
        m_port = std::make_unique<DevicePort>();
    }
    SerialPort *port() override { return m_port.get(); }
    void boardSends(const QByteArray &bytes) override { m_pty.writeNow(bytes); }
    QByteArray boardGot(qint64 count) override
    {
        // The outcome of the wait is not looked at: whatever has come is returned, and the
        // caller's comparison fails if it is short.
        m_pty.waitForReceived(count);
        return m_pty.received();
    }
    void hangUp() override { m_pty.closeMaster(); }

private:
    // Declared before the port, so destroyed after it: the port is torn down while the terminal
    // object still exists.
    Pty m_pty;
    std::unique_ptr<DevicePort> m_port;
};

// Reads until count bytes have come or the wait is over.
QByteArray readAtLeast(SerialPort *port, qint64 count)
{
    QByteArray bytes;
    // One limit of ten seconds for the whole call, not for each wait.
    const QDeadlineTimer deadline(10000);
    for (;;) {
        QSignalSpy events(port, &SerialPort::received); // before reading, so that no event slips past
        bytes += port->readAll();
        // May return more than count when a read brings extra, or fewer once time is up, so
        // callers compare the whole result.
        if (bytes.size() >= count || deadline.hasExpired())
            return bytes;
        // If a signal came during the read, the loop reads again at once instead of waiting for
        // another that may never come. The time left can reach 0 after the check above, hence the
        // minimum of 1 ms.
        if (events.isEmpty())
            events.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

} // namespace

// What every port promises its callers: the fake that the window tests use and the real port over
// a pseudo-terminal are held to the same cases.
class tst_PortContract : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test pairs a test with the slot of the same name ending in _data and runs the test once
    // for each row that slot adds, here once for each kind of port.
    void startsClosedAtCom1And9600_data() { kinds(); }
    void startsClosedAtCom1And9600();
    void opensAndCloses_data() { kinds(); }
    void opensAndCloses();
    void openedAndClosedOnlyOnChange_data() { kinds(); }
    void openedAndClosedOnlyOnChange();
    void portNumber_data();
    void portNumber();
    void settings_data();
    void settings();
    void writeWhileClosedFails_data() { kinds(); }
    void writeWhileClosedFails();
    void emptyWriteSendsNothing_data() { kinds(); }
    void emptyWriteSendsNothing();
    void writesGoOutInOrder_data() { kinds(); }
    void writesGoOutInOrder();
    void readAllReturnsOldestFirstAndEmpties_data() { kinds(); }
    void readAllReturnsOldestFirstAndEmpties();
    void closeDropsWhatWasNotRead_data() { kinds(); }
    void closeDropsWhatWasNotRead();
    void pendingFallsAsTheBoardReads_data() { kinds(); }
    void pendingFallsAsTheBoardReads();
    void goneKeptOnceClosedOrLost_data() { kinds(); }
    void goneKeptOnceClosedOrLost();

private:
    // Kept out of the slots so that Qt Test does not run it as a test of its own.
    static void kinds();
    std::unique_ptr<Line> makeLine();
};

void tst_PortContract::initTestCase()
{
    // No other number may reach a real device of this machine.
    for (const char *name : { "MCS52_COM2", "MCS52_COM3", "MCS52_COM4" })
        qputenv(name, "/nonexistent/mcs52-test-port");
    // If no pseudo-terminal can be had, the run stops here with the reason: Qt Test runs no test
    // function after initTestCase fails.
    Pty probe;
    QVERIFY2(probe.isValid(), qPrintable(probe.errorString()));
}

void tst_PortContract::kinds()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fake") << QStringLiteral("fake");
    QTest::newRow("pty") << QStringLiteral("pty");
}

// Reads the kind from the current data row, so it works only inside a test whose table has a
// "kind" column. Each call gives a fresh line, and no port state passes from one row to the next.
std::unique_ptr<Line> tst_PortContract::makeLine()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("fake"))
        return std::make_unique<FakeLine>();
    return std::make_unique<PtyLine>();
}

void tst_PortContract::startsClosedAtCom1And9600()
{
    auto line = makeLine();
    QVERIFY(!line->port()->isOpen());
    QCOMPARE(line->port()->portNumber(), 1);
    QCOMPARE(line->port()->settings(), QStringLiteral("9600"));
}

void tst_PortContract::opensAndCloses()
{
    auto line = makeLine();
    SerialPort *port = line->port();
    port->close(); // closing a closed port is no failure
    QVERIFY(!port->isOpen());
    QVERIFY(port->open());
    QVERIFY(port->isOpen());
    port->close();
    QVERIFY(!port->isOpen());
    port->close();
    QVERIFY(port->open());
    QVERIFY(port->isOpen());
    port->close();
}

void tst_PortContract::openedAndClosedOnlyOnChange()
{
    auto line = makeLine();
    SerialPort *port = line->port();
    QSignalSpy opened(port, &SerialPort::opened);
    QSignalSpy closed(port, &SerialPort::closed);
    // What a handler sees: the port as the signal says it now is.
    QStringList seen;
    // The handlers run inside the emission, so they record isOpen() at that very moment; a spy
    // alone would only count the signals.
    connect(port, &SerialPort::opened, port, [&] { seen << (port->isOpen() ? "open" : "closed"); });
    connect(port, &SerialPort::closed, port, [&] { seen << (port->isOpen() ? "open" : "closed"); });

    port->close();
    QCOMPARE(closed.size(), 0); // nothing changed
    QVERIFY(port->open());
    QCOMPARE(opened.size(), 1);
    // Opening an open port reports success but raises no second signal.
    QVERIFY(port->open());
    QCOMPARE(opened.size(), 1); // already open
    port->close();
    QCOMPARE(closed.size(), 1);
    port->close();
    QCOMPARE(closed.size(), 1); // already closed
    QVERIFY(port->open());
    port->close();
    QCOMPARE(opened.size(), 2);
    QCOMPARE(closed.size(), 2);
    // Raised once the change is made, so that a handler sees the port as it now is.
    QCOMPARE(seen, (QStringList { "open", "closed", "open", "closed" }));
}

void tst_PortContract::portNumber_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("accepted");
    for (const char *kind : { "fake", "pty" }) {
        // 0 and 5 lie just outside the accepted range of 1 to 4, so both edges are tried for each
        // kind.
        for (int number : { 0, 1, 2, 3, 4, 5 })
            QTest::addRow("%s COM%d", kind, number)
                << QString::fromLatin1(kind) << number << (number >= 1 && number <= 4);
    }
}

void tst_PortContract::portNumber()
{
    QFETCH(int, number);
    QFETCH(bool, accepted);
    auto line = makeLine();
    SerialPort *port = line->port();

    QVERIFY(port->open());
    QVERIFY(!port->setPortNumber(number)); // refused while open, whatever the number
    QCOMPARE(port->portNumber(), 1);
    QVERIFY(port->isOpen());

    port->close();
    // A refused number leaves the old one in place: 5 returns false and the port stays at 1, while
    // 3 returns true and is then reported.
    QCOMPARE(port->setPortNumber(number), accepted);
    QCOMPARE(port->portNumber(), accepted ? number : 1);
}

void tst_PortContract::settings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("accepted");
    for (const char *kind : { "fake", "pty" }) {
        for (bool open : { false, true }) {
            for (const char *settings : { "1200", "2400", "4800", "9600", "19200", "", "9600,n,8,1" }) {
                // Only a whole word of the list counts: "9600" is accepted, but "19200",
                // "9600,n,8,1" and the empty string match no element.
                const bool accepted = QByteArray("1200 2400 4800 9600").split(' ').contains(settings);
                QTest::addRow("%s %s \"%s\"", kind, open ? "open" : "closed", settings)
                    << QString::fromLatin1(kind) << open << QString::fromLatin1(settings) << accepted;
            }
        }
    }
}

void tst_PortContract::settings()
{
    QFETCH(bool, open);
    QFETCH(QString, settings);
    QFETCH(bool, accepted);
    auto line = makeLine();
    SerialPort *port = line->port();
    // Starts from a value other than the default 9600, so that a refused setting that reset the
    // port would show.
    QVERIFY(port->setSettings(QStringLiteral("2400")));
    if (open)
        QVERIFY(port->open());

    // Unlike the port number, the settings can be changed while the port is open, and doing so
    // must not close it.
    QCOMPARE(port->setSettings(settings), accepted);
    QCOMPARE(port->settings(), accepted ? settings : QStringLiteral("2400"));
    QCOMPARE(port->isOpen(), open);
}

void tst_PortContract::writeWhileClosedFails()
{
    auto line = makeLine();
    SerialPort *port = line->port();
    QVERIFY(!port->write("lost"));
    QCOMPARE(port->pendingOutput(), 0);

    // Nothing of it comes out once the port is open.
    QVERIFY(port->open());
    QVERIFY(port->write("x"));
    // Compares all that the board has received, so a kept "lost" would show up ahead of the x.
    QCOMPARE(line->boardGot(1), QByteArray("x"));
}

void tst_PortContract::emptyWriteSendsNothing()
{
    auto line = makeLine();
    SerialPort *port = line->port();
    QVERIFY(port->open());
    // An empty write on an open port succeeds. The z that follows is a marker: it must be the only
    // byte to arrive.
    QVERIFY(port->write(QByteArray()));
    QCOMPARE(port->pendingOutput(), 0);
    QVERIFY(port->write("z"));
    QCOMPARE(line->boardGot(1), QByteArray("z"));
}

void tst_PortContract::writesGoOutInOrder()
{
    auto line = makeLine();
    SerialPort *port = line->port();
    QVERIFY(port->open());
    const QByteArray first("LOAD\r");
    // The length is given because the first byte is NUL, which would otherwise end the literal at
    // once. The control and high bytes must pass the terminal unchanged.
    const QByteArray second("\x00\x01\xfe\xff\r\n\x07", 7);
    QVERIFY(port->write(first));
    QVERIFY(port->write(second));
    QCOMPARE(line->boardGot(first.size() + second.size()), first + second);
}

void tst_PortContract::readAllReturnsOldestFirstAndEmpties()
{
    auto line = makeLine();
    SerialPort *port = line->port();
    QVERIFY(port->open());
    QSignalSpy events(port, &SerialPort::received);
    line->boardSends("first ");
    // The 9 bytes are the 8 spelled out plus the literal's closing NUL. The expected 15 count it
    // too: 6 for "first " and these 9.
    line->boardSends(QByteArray("sec\0nd\r\n", 9));

    const QByteArray expected = QByteArray("first sec\0nd\r\n", 15);
    QCOMPARE(readAtLeast(port, expected.size()), expected);
    QVERIFY(!events.isEmpty());
    QCOMPARE(port->readAll(), QByteArray());
}

void tst_PortContract::closeDropsWhatWasNotRead()
{
    auto line = makeLine();
    SerialPort *port = line->port();
    QVERIFY(port->open());
    QSignalSpy events(port, &SerialPort::received);
    line->boardSends("unread");
    // The signal may already have come during boardSends, and waiting then would be for a second
    // one. Once it has come, the port has bytes to drop.
    QVERIFY(!events.isEmpty() || events.wait());
    port->close();
    // The bytes must be gone both on the closed port and after it opens again.
    QCOMPARE(port->readAll(), QByteArray());
    QVERIFY(port->open());
    QCOMPARE(port->readAll(), QByteArray());
}

void tst_PortContract::pendingFallsAsTheBoardReads()
{
    auto line = makeLine();
    SerialPort *port = line->port();
    QCOMPARE(port->outputWritten(), 0);
    QVERIFY(port->open());
    QVERIFY(port->write("before"));
    QCOMPARE(port->outputWritten(), 6);
    QCOMPARE(line->boardGot(6), QByteArray("before"));
    // Retried, because the port may learn that its output has left a little after the board has
    // it.
    QTRY_COMPARE(port->pendingOutput(), 0);
    port->close();
    QCOMPARE(port->outputWritten(), 0);
    QCOMPARE(port->pendingOutput(), 0);

    // Counted from the open; what is pending only falls while the board reads.
    QVERIFY(port->open());
    const QByteArray bytes(64 * 1024, 'g');
    QVERIFY(port->write(bytes));
    QVERIFY(port->write("\r"));
    // 65536 bytes and the carriage return make 65537.
    const qint64 written = bytes.size() + 1;
    QCOMPARE(port->outputWritten(), written);
    qint64 last = written;
    const QDeadlineTimer deadline(10000);
    while (port->pendingOutput() > 0 && !deadline.hasExpired()) {
        const qint64 pending = port->pendingOutput();
        // Pending output may stand still between two rounds, but with no new write it must never
        // rise.
        QVERIFY2(pending <= last, qPrintable(QStringLiteral("pending rose from %1 to %2").arg(last).arg(pending)));
        last = pending;
        // The board's tally still holds the 6 bytes of "before", so this waits for one byte more
        // than has left the port so far. With all 65537 pending that is 7; with 1 pending it is
        // 65543, the full total.
        line->boardGot(6 + written - pending + 1);
        // Lets the port handle its events, so that it can send more of what is pending.
        QCoreApplication::processEvents();
    }
    // The loop also ends when its time is up, and this tells the two endings apart.
    QCOMPARE(port->pendingOutput(), 0);
    QCOMPARE(line->boardGot(6 + written).size(), 6 + written);
    QCOMPARE(port->outputWritten(), written);
    port->close();
}

// What had left the machine stays known once the line is gone, until it opens again.
void tst_PortContract::goneKeptOnceClosedOrLost()
{
    auto line = makeLine();
    SerialPort *port = line->port();
    QCOMPARE(port->outputGone(), 0);
    QVERIFY(port->open());
    QVERIFY(port->write("closed"));
    QCOMPARE(line->boardGot(6), QByteArray("closed"));
    QTRY_COMPARE(port->outputGone(), 6);
    port->close();
    QCOMPARE(port->outputWritten(), 0);
    // Closing sets the written count back to 0 but keeps the count of what had gone.
    QCOMPARE(port->outputGone(), 6);

    QVERIFY(port->open());
    QCOMPARE(port->outputGone(), 0);
    QVERIFY(port->write("lost"));
    // The board's tally runs on across the reopening, 6 and 4 bytes, while the port's own counts
    // start again from 0.
    QCOMPARE(line->boardGot(10), QByteArray("closedlost"));
    // Waits until all 4 bytes are counted as gone before the line is cut, so that the figure
    // checked at the end is settled.
    QTRY_COMPARE(port->outputGone(), 4);
    // Set up before the hang-up, since the signal may be raised inside that call.
    QSignalSpy lost(port, &SerialPort::lineLost);
    line->hangUp();
    QVERIFY(!lost.isEmpty() || lost.wait());
    // Losing the line closes the port without a call to close().
    QVERIFY(!port->isOpen());
    QCOMPARE(port->pendingOutput(), 0);
    QCOMPARE(port->outputGone(), 4);
}

// Supplies a main with a QCoreApplication, whose event loop the signal waits and retried
// comparisons need; no display is required.
QTEST_GUILESS_MAIN(tst_PortContract)
#include "tst_portcontract.moc"
