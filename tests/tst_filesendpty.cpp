// SPDX-License-Identifier: MIT
#include "Controls.h"
#include "DevicePort.h"
#include "FileSystem.h"
#include "LineWindowTest.h"
#include "MainWindow.h"
#include "Pty.h"
#include "SSPanel.h"
#include "SendFile.h"
#include "Terminal.h"
#include "TerminalRules.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kPacedBaud = 9600;
constexpr qint64 kPacedBytesPerSecond = kPacedBaud / 10;

// Random bytes in which every value occurs.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i < 256 ? i : generator.bounded(256));
    return bytes;
}

// Letters alone, so that the terminal shows each byte as itself.
QByteArray letters(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char('a' + generator.bounded(26));
    return bytes;
}

// The longest the event loop went without turning while work() ran inside it, with a little of the
// loop before and after.
qint64 longestStall(const std::function<void()> &work)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(50, &loop, work);
    QTimer::singleShot(250, &loop, &QEventLoop::quit);
    clock.start();
    tick.start();
    loop.exec();
    return longest / 1000000;
}

} // namespace

// File download end to end: the real serial layer on the slave side of a pseudo-terminal, the test
// as the board on the master side, files read from the disk.
class tst_FileSendPty : public LineWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bytesArriveExactly_data();
    void bytesArriveExactly();
    void emptyFileSendsNothing();
    void twoSendsInARow();
    void keylineKeptAcrossSend();
    void boardTextShowsWhereItCameOnAPacedLine();
    void progressWhileBytesDrain();
    void barAgainstTheClockOnAPacedLine();
    void echoAgainstTheClockOnAPacedLine();
    void echoAfterOverOnAPacedLine();
    void echoAfterTheLineIsLostOnAPacedLine();
    void echoWithinAFrameOfTheEndOnAFastLine();
    void barFollowsTheFarSide_data();
    void barFollowsTheFarSide();
    void overDuringSendDropsTheRest();
    void lineLostDuringSend();
    void exitDuringSend();

private:
    template <typename T = QWidget> T *child(const char *name) const { return control<T>(m_window.get(), name); }
    void click(const char *name) { QTest::mouseClick(child(name), Qt::LeftButton); }
    // The terminal's whole text, as the box holds it.
    QByteArray terminalText() const { return m_window->terminal()->text(); }
    QString writeFile(const QString &name, const QByteArray &content);
    // The frame's Download with that path in Choose.
    void download(const QString &path);
    // On a line paced at 9600 baud: the file written and sent; the clock starts at the click. The
    // line's time for the whole file, in ms.
    qint64 sendPaced(const QString &name, const QByteArray &content);
    // Waits until that part of the line's time has passed since the click, then reads what the line
    // has carried by then.
    void awaitPart(qint64 lineMs, int part);

    QTemporaryDir m_dir;
    QElapsedTimer m_sendClock;
};

void tst_FileSendPty::init()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(newLineWindow());
    click("send");
    QVERIFY(m_port->isOpen());
    QCOMPARE(child<SSPanel>("onoff")->caption(), QStringLiteral(" ON"));
}

void tst_FileSendPty::cleanup()
{
    dropLineWindow();
}

QString tst_FileSendPty::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_FileSendPty::download(const QString &path)
{
    child<QLineEdit>("Choose")->setText(path);
    QSignalSpy settled(m_window->sendFile(), &SendFile::downloadSettled);
    click("Download");
    QVERIFY2(!settled.isEmpty() || settled.wait(), "the click on Download did not come to its end");
}

qint64 tst_FileSendPty::sendPaced(const QString &name, const QByteArray &content)
{
    m_pty->setPace(kPacedBaud);
    const QString path = writeFile(name, content);
    m_sendClock.start();
    download(path);
    return content.size() * 1000 / kPacedBytesPerSecond;
}

void tst_FileSendPty::awaitPart(qint64 lineMs, int part)
{
    QTest::qWait(int(lineMs / part - m_sendClock.elapsed()));
    m_pty->readDue();
}

void tst_FileSendPty::bytesArriveExactly_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("1 MiB of random bytes, every value") << randomBytes(kMiB, 52);
    QTest::newRow("CR LF line ends") << QByteArray(":00000001FF\r\n:00000001FF\r\n");
    QTest::newRow("BEL bytes") << QByteArray("\a\aA\a");
    QTest::newRow("0, 26 and 128-255") << QByteArray("\0\x1a\0", 3) + randomBytes(256, 1).mid(128);
}

void tst_FileSendPty::bytesArriveExactly()
{
    QFETCH(QByteArray, content);

    download(writeFile(QStringLiteral("content.bin"), content));
    QCOMPARE(m_messages->count(), 0);
    QVERIFY(m_pty->waitForReceived(content.size()));
    QCOMPARE(m_pty->received().size(), content.size());
    QVERIFY(m_pty->received() == content);
    QTRY_COMPARE(m_port->pendingOutput(), qint64(0));
    // Once the bytes have gone, the terminal shows the file as it always has.
    const TerminalRules::Shown echo = TerminalRules::received(content);
    QTRY_COMPARE(terminalText().size(), echo.text.size());
    QVERIFY(terminalText() == echo.text);
    QCOMPARE(m_beeper->count, echo.beeps);
}

void tst_FileSendPty::emptyFileSendsNothing()
{
    m_pty->send(QByteArrayLiteral("hello\n"));
    QTRY_VERIFY(!terminalText().isEmpty());
    download(writeFile(QStringLiteral("empty.bin"), {}));
    QCOMPARE(terminalText(), QByteArray());
    QVERIFY(m_window->terminal()->box()->hasFocus());
    // What the line carries next is the next file alone.
    download(writeFile(QStringLiteral("x.bin"), QByteArrayLiteral("X")));
    QVERIFY(m_pty->waitForReceived(1));
    QCOMPARE(m_pty->received(), QByteArray("X"));
}

void tst_FileSendPty::twoSendsInARow()
{
    const QByteArray first = randomBytes(64 * 1024, 7);
    const QByteArray second("second file\r\n");
    download(writeFile(QStringLiteral("first.bin"), first));
    // The second is queued behind the first while it still drains.
    download(writeFile(QStringLiteral("second.txt"), second));
    QVERIFY(m_pty->waitForReceived(first.size() + second.size()));
    QVERIFY(m_pty->received() == first + second);
    // The terminal was emptied for the second: it shows that one alone.
    QTRY_COMPARE(terminalText(), QByteArray("second file\r\n\r\n"));
}

void tst_FileSendPty::keylineKeptAcrossSend()
{
    QWidget *buffer = m_window->terminal()->box();
    QTest::keyClicks(buffer, QStringLiteral("AB"));
    download(writeFile(QStringLiteral("f.txt"), QByteArrayLiteral("file")));
    QCOMPARE(m_window->terminal()->keyline(), QByteArray("AB"));
    QTest::keyClick(buffer, Qt::Key_Return);
    QVERIFY(m_pty->waitForReceived(7));
    QCOMPARE(m_pty->received(), QByteArray("fileAB\r"));
}

// The board answers while the file goes out: its text shows amid the echo, after the bytes that had
// reached it, as the line carried them.
void tst_FileSendPty::boardTextShowsWhereItCameOnAPacedLine()
{
    const QByteArray content = letters(2048, 5);
    const QByteArray answer("OK\r\n");
    const qint64 lineMs = sendPaced(QStringLiteral("letters.txt"), content);
    awaitPart(lineMs, 2);
    const qint64 read = m_pty->received().size();
    QCOMPARE(m_pty->writeNow(answer), qint64(answer.size()));
    QVERIFY(m_pty->waitForReceived(content.size(), int(3 * lineMs)));
    const QByteArray shownAnswer = TerminalRules::received(answer).text;
    QTRY_COMPARE(terminalText().size(), content.size() + shownAnswer.size());
    const qsizetype at = terminalText().indexOf("OK");
    qInfo("the board's answer shows after %lld bytes of the echo; the board had read %lld", qint64(at), read);
    QCOMPARE(terminalText(), content.first(at) + shownAnswer + content.sliced(at));
    const qint64 slack = kPacedBytesPerSecond / 10;
    QVERIFY2(qAbs(at - read) <= slack,
        qPrintable(
            QStringLiteral("the answer showed after %1 bytes of the file, the board had read %2").arg(at).arg(read)));
}

void tst_FileSendPty::progressWhileBytesDrain()
{
    auto *bar = child<QProgressBar>("sendProgress");
    const QByteArray content = randomBytes(kMiB, 3);
    m_pty->setReading(false);
    download(writeFile(QStringLiteral("big.bin"), content));
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->parentWidget(), child("getfile"));
    QVERIFY(bar->geometry().top() >= child("Download")->geometry().bottom());
    QVERIFY2(bar->toolTip().contains(QStringLiteral("bytes sent")), qPrintable(bar->toolTip()));
    QVERIFY2(bar->toolTip().contains(QStringLiteral("at 9600 baud")), qPrintable(bar->toolTip()));
    // The window answers while the bytes wait: the user can type and the board's text shows.
    QTest::keyClicks(m_window->terminal()->box(), QStringLiteral("Z"));
    QCOMPARE(m_window->terminal()->keyline(), QByteArray("Z"));

    m_pty->setReading(true);
    QVERIFY(m_pty->waitForReceived(content.size()));
    QVERIFY(m_pty->received() == content);
    QTRY_VERIFY(!bar->isVisible());
}

void tst_FileSendPty::barAgainstTheClockOnAPacedLine()
{
    auto *bar = child<QProgressBar>("sendProgress");
    const QByteArray content = randomBytes(10 * 1024, 17);
    const qint64 lineMs = sendPaced(QStringLiteral("paced.bin"), content);
    QVERIFY(bar->isVisible());

    awaitPart(lineMs, 2);
    const int halfway = bar->value();
    const bool visibleHalfway = bar->isVisible();
    const qint64 readHalfway = m_pty->received().size();
    QVERIFY(m_pty->waitForReceived(content.size(), int(3 * lineMs)));
    const qint64 lastByteMs = m_sendClock.elapsed();
    QTRY_VERIFY(!bar->isVisible());
    qInfo("10 KiB at %d baud: at %lld ms (half the line's %lld ms) the bar shows %d of %d with %lld bytes read; "
          "last byte read at %lld ms, bar gone at %lld ms",
        kPacedBaud, lineMs / 2, lineMs, halfway, bar->maximum(), readHalfway, lastByteMs, m_sendClock.elapsed());
    QVERIFY2(visibleHalfway, "the bar was gone halfway through the send");
    QVERIFY2(qAbs(halfway - bar->maximum() / 2) <= bar->maximum() / 10,
        qPrintable(QStringLiteral("halfway through the bar shows %1 of %2").arg(halfway).arg(bar->maximum())));
    QVERIFY(m_pty->received() == content);
}

// Halfway through the send the terminal holds half of the file, the part that the board has read;
// all along it holds a beginning of the file, within a tenth of a second of the line of what the
// board has read.
void tst_FileSendPty::echoAgainstTheClockOnAPacedLine()
{
    const QByteArray content = letters(10 * 1024, 19);
    const qint64 lineMs = sendPaced(QStringLiteral("paced.txt"), content);
    QVERIFY2(terminalText().size() < content.size() / 10,
        qPrintable(QStringLiteral("%1 bytes shown at the click").arg(terminalText().size())));

    qint64 behind = 0; // the most the terminal trailed the board, and led it
    qint64 ahead = 0;
    bool prefix = true;
    QTimer look;
    look.setInterval(5);
    connect(&look, &QTimer::timeout, this, [&] {
        m_pty->readDue();
        const QByteArray shown = terminalText();
        const qint64 read = m_pty->received().size();
        prefix = prefix && content.startsWith(shown);
        if (read < content.size()) {
            behind = std::max(behind, read - qint64(shown.size()));
            ahead = std::max(ahead, qint64(shown.size()) - read);
        }
    });
    look.start();
    awaitPart(lineMs, 2);
    const QByteArray halfway = terminalText();
    const qint64 readHalfway = m_pty->received().size();
    QVERIFY(m_pty->waitForReceived(content.size(), int(3 * lineMs)));
    const qint64 lastByteMs = m_sendClock.elapsed();
    QTRY_COMPARE(terminalText().size(), content.size());
    look.stop();
    qInfo("10 KiB at %d baud: at %lld ms (half the line's %lld ms) the terminal shows %lld bytes, the board has read "
          "%lld; last byte read at %lld ms, the whole file shown at %lld ms; the terminal trailed the board by at "
          "most %lld bytes and led it by at most %lld",
        kPacedBaud, lineMs / 2, lineMs, qint64(halfway.size()), readHalfway, lastByteMs, m_sendClock.elapsed(), behind,
        ahead);
    QVERIFY2(prefix, "the terminal held what is not the file's beginning");
    QVERIFY2(behind <= kPacedBytesPerSecond / 10 && ahead <= kPacedBytesPerSecond / 10,
        qPrintable(QStringLiteral("the terminal trailed the board by up to %1 bytes and led it by up to %2")
                       .arg(behind)
                       .arg(ahead)));
    QVERIFY2(qAbs(halfway.size() - content.size() / 2) <= content.size() / 10,
        qPrintable(QStringLiteral("halfway through the terminal shows %1 of %2 bytes")
                       .arg(halfway.size())
                       .arg(content.size())));
    QVERIFY2(qAbs(halfway.size() - readHalfway) <= kPacedBytesPerSecond / 10,
        qPrintable(QStringLiteral("the terminal showed %1 bytes where the board had read %2")
                       .arg(halfway.size())
                       .arg(readHalfway)));
    QCOMPARE(terminalText(), content);
}

// Over halfway through: the terminal keeps what had reached the board, which goes on to read only
// what its side of the line held.
void tst_FileSendPty::echoAfterOverOnAPacedLine()
{
    const QByteArray content = letters(10 * 1024, 31);
    const qint64 lineMs = sendPaced(QStringLiteral("paced.txt"), content);
    awaitPart(lineMs, 2);
    const qint64 readAtOver = m_pty->received().size();
    const qint64 heldAtOver = m_pty->unread();
    click("Cancel");
    QVERIFY(!m_port->isOpen());
    const QByteArray shown = terminalText();
    // The rest of what the board's side held, at once.
    m_pty->setPace(0);
    QVERIFY(!m_pty->waitForReceived(content.size(), 500));
    const qint64 readInAll = m_pty->received().size();
    qInfo("Over at %lld ms: the board had read %lld bytes and its side held %lld more; the terminal shows %lld; the "
          "board read %lld in all",
        lineMs / 2, readAtOver, heldAtOver, qint64(shown.size()), readInAll);
    const qint64 slack = kPacedBytesPerSecond / 10;
    QVERIFY(content.startsWith(shown));
    QVERIFY2(shown.size() >= readAtOver - slack,
        qPrintable(QStringLiteral("%1 bytes shown, %2 had reached the board").arg(shown.size()).arg(readAtOver)));
    QVERIFY2(shown.size() <= readInAll + slack,
        qPrintable(QStringLiteral("%1 bytes shown, the board read %2 in all").arg(shown.size()).arg(readInAll)));
    QVERIFY2(readInAll - shown.size() <= heldAtOver + slack,
        qPrintable(QStringLiteral("%1 bytes shown, the board read %2, of which its side held %3 at Over")
                       .arg(shown.size())
                       .arg(readInAll)
                       .arg(heldAtOver)));
    QTest::qWait(100); // a few of the echo's frames, in which nothing may come
    QCOMPARE(terminalText(), shown);
}

void tst_FileSendPty::echoAfterTheLineIsLostOnAPacedLine()
{
    const QByteArray content = letters(10 * 1024, 37);
    const qint64 lineMs = sendPaced(QStringLiteral("paced.txt"), content);
    QSignalSpy lost(m_port.get(), &SerialPort::lineLost);
    awaitPart(lineMs, 3);
    const qint64 read = m_pty->received().size();
    m_pty->closeMaster();
    QVERIFY(lost.wait());
    QTRY_VERIFY(!child("sendProgress")->isVisible());
    const QByteArray shown = terminalText();
    qInfo("the board hung up after reading %lld bytes; the terminal shows %lld", read, qint64(shown.size()));
    QVERIFY(content.startsWith(shown));
    QVERIFY2(qAbs(shown.size() - read) <= kPacedBytesPerSecond / 10,
        qPrintable(QStringLiteral("%1 bytes shown, the board had read %2").arg(shown.size()).arg(read)));
    QTest::qWait(100); // a few of the echo's frames, in which nothing may come
    QCOMPARE(terminalText(), shown);
}

// On a line that takes the bytes as fast as they come, the whole file shows within a frame of the
// port counting the last one gone.
void tst_FileSendPty::echoWithinAFrameOfTheEndOnAFastLine()
{
    const QByteArray content = randomBytes(kMiB, 41);
    const QByteArray echo = TerminalRules::received(content).text;
    const QTimer *frames = m_window->sendFile()->echoClock();
    QVERIFY(frames);
    download(writeFile(QStringLiteral("fast.bin"), content));
    QVERIFY(m_pty->waitForReceived(content.size()));
    QVERIFY(m_pty->received() == content);
    // The port's count, looked at between the event loop's turns.
    QTRY_VERIFY(m_port->pendingOutput() == 0);
    QSignalSpy ticks(frames, &QTimer::timeout);
    QTRY_VERIFY(terminalText().size() == echo.size());
    qInfo("the whole file shown %lld frames after the port counted its last byte gone", qint64(ticks.size()));
    QVERIFY2(ticks.size() <= 1, qPrintable(QStringLiteral("%1 frames").arg(ticks.size())));
    QVERIFY(!frames->isActive());
    QVERIFY(terminalText() == echo);
}

void tst_FileSendPty::barFollowsTheFarSide_data()
{
    QTest::addColumn<qint64>("earlierSend"); // bytes of a send still going out when this one is queued
    QTest::addColumn<int>("typedAhead"); // characters of a line typed and sent just before
    QTest::addColumn<int>("typedBehind"); // ... and just after the send is queued
    QTest::newRow("alone") << qint64(0) << 0 << 0;
    QTest::newRow("behind an earlier send") << qint64(2048) << 0 << 0;
    QTest::newRow("behind a typed line") << qint64(0) << 600 << 0;
    QTest::newRow("a typed line queued behind") << qint64(0) << 0 << 600;
}

// On a line paced like a UART, the bar's value and its tooltip say what the board has read of this
// send, whatever else the line carries before and after it.
void tst_FileSendPty::barFollowsTheFarSide()
{
    QFETCH(qint64, earlierSend);
    QFETCH(int, typedAhead);
    QFETCH(int, typedBehind);
    auto *bar = child<QProgressBar>("sendProgress");
    QWidget *buffer = m_window->terminal()->box();
    const QByteArray content = randomBytes(3 * 1024, 23);
    const auto typeLine = [buffer](int length) {
        QTest::keyClicks(buffer, QString(length, QLatin1Char('k')));
        QTest::keyClick(buffer, Qt::Key_Return);
    };
    m_pty->setPace(kPacedBaud);
    if (earlierSend > 0)
        download(writeFile(QStringLiteral("earlier.bin"), randomBytes(earlierSend, 29)));
    if (typedAhead > 0)
        typeLine(typedAhead);
    const qint64 ahead = earlierSend + (typedAhead > 0 ? typedAhead + 1 : 0);
    download(writeFile(QStringLiteral("this.bin"), content));
    if (typedBehind > 0)
        typeLine(typedBehind);
    const qint64 end = ahead + content.size();
    QVERIFY(bar->isVisible());

    // Within a tenth of a second of the line, as the board reads in steps of a few bytes; the bar
    // looks again every quarter of a second.
    const qint64 slack = kPacedBytesPerSecond / 10;
    const qint64 lookMs = 250;
    QList<int> values;
    QString tooltip;
    qint64 worst = 0;
    qint64 readAtEnd = -1;
    QTimer look;
    look.setInterval(5);
    connect(&look, &QTimer::timeout, this, [&] {
        m_pty->readDue();
        const qint64 read = m_pty->received().size();
        if (!bar->isVisible()) {
            if (readAtEnd < 0)
                readAtEnd = read;
            return;
        }
        if (values.isEmpty() || values.last() != bar->value())
            values << bar->value();
        if (bar->toolTip() == tooltip)
            return;
        tooltip = bar->toolTip();
        const qint64 shown = QLocale().toLongLong(tooltip.section(QStringLiteral(" of "), 0, 0));
        const qint64 farSide = std::clamp(read - ahead, qint64(0), qint64(content.size()));
        if (qAbs(shown - farSide) > qAbs(worst))
            worst = shown - farSide;
    });
    look.start();
    QVERIFY(m_pty->waitForReceived(end + (typedBehind > 0 ? typedBehind + 1 : 0), 20000));
    QTRY_VERIFY(readAtEnd >= 0);
    qInfo("bar values %s; tooltip off the board's count by at most %lld bytes; bar gone with %lld of %lld read",
        qPrintable(QString::number(values.size()) + QStringLiteral(" steps up to ") + QString::number(values.last())),
        worst, readAtEnd, end);
    QVERIFY2(std::is_sorted(values.begin(), values.end()), "the bar's value fell during the send");
    QVERIFY2(values.size() > 2, "the bar did not move");
    QVERIFY2(qAbs(worst) <= slack,
        qPrintable(
            QStringLiteral("the tooltip's count was %1 bytes off what the board had read of the send").arg(worst)));
    QVERIFY2(readAtEnd >= end - slack,
        qPrintable(
            QStringLiteral("the bar ended with %1 of the %2 bytes up to the send's end read").arg(readAtEnd).arg(end)));
    QVERIFY2(readAtEnd <= end + (lookMs + 10) * kPacedBytesPerSecond / 1000 + slack,
        qPrintable(
            QStringLiteral("the bar stayed until %1 bytes were read, the send ending at %2").arg(readAtEnd).arg(end)));
    QVERIFY(m_pty->received().mid(ahead, content.size()) == content);
}

void tst_FileSendPty::overDuringSendDropsTheRest()
{
    auto *bar = child<QProgressBar>("sendProgress");
    const QByteArray content = randomBytes(4 * kMiB, 9);
    m_pty->setReading(false);
    download(writeFile(QStringLiteral("big.bin"), content));
    QVERIFY(bar->isVisible());
    // The line is full: the board's side holds what reached it, the kernel's queue the next bytes.
    qint64 reached = -1;
    QTRY_VERIFY(std::exchange(reached, m_pty->unread()) == m_pty->unread() && reached > 0);
    const qint64 stallMs = longestStall([this] { click("Cancel"); });
    QVERIFY(!m_port->isOpen());
    QCOMPARE(child<SSPanel>("onoff")->caption(), QStringLiteral(" OFF"));
    QVERIFY(!child("getfile")->isVisible());
    QVERIFY(!bar->isVisible());

    // What had reached the board before Over arrives; nothing of the queues behind it.
    m_pty->setReading(true);
    QVERIFY(!m_pty->waitForReceived(content.size(), 1000));
    qInfo("Over mid-send: %lld bytes had reached the board, %lld arrived after Over; longest stall %lld ms", reached,
        qint64(m_pty->received().size()), stallMs);
    QVERIFY(content.startsWith(m_pty->received()));
    QCOMPARE(m_pty->received().size(), reached);
    QVERIFY2(stallMs < 50, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(stallMs)));

    // The port opens again, and a new send goes out whole.
    click("send");
    QVERIFY(m_port->isOpen());
    m_pty->clearReceived();
    download(writeFile(QStringLiteral("small.bin"), QByteArrayLiteral("again")));
    QVERIFY(m_pty->waitForReceived(5));
    QCOMPARE(m_pty->received().right(5), QByteArray("again"));
}

void tst_FileSendPty::lineLostDuringSend()
{
    auto *bar = child<QProgressBar>("sendProgress");
    m_pty->setReading(false);
    download(writeFile(QStringLiteral("big.bin"), randomBytes(4 * kMiB, 11)));
    QVERIFY(bar->isVisible());
    m_pty->closeMaster();
    QTRY_COMPARE(child<SSPanel>("onoff")->caption(), QStringLiteral(" OFF"));
    QVERIFY(!m_port->isOpen());
    QTRY_VERIFY(!bar->isVisible());
    QCOMPARE(m_messages->modal.size(), 1);
    QCOMPARE(m_messages->modal.first().text, QStringLiteral("Port Not Available"));

    // The next Download says the port is closed and keeps the echo of the broken send.
    const QByteArray before = terminalText();
    click("Download");
    QCOMPARE(m_messages->modal.size(), 2);
    QCOMPARE(m_messages->modal.last().text, QStringLiteral("Port Not Available"));
    QCOMPARE(terminalText(), before);
}

void tst_FileSendPty::exitDuringSend()
{
    m_pty->setReading(false);
    const QByteArray content = randomBytes(4 * kMiB, 13);
    download(writeFile(QStringLiteral("big.bin"), content));
    QVERIFY(m_port->pendingOutput() > 0);
    click("EXIT");
    QVERIFY(!m_port->isOpen());
    QCOMPARE(m_port->pendingOutput(), qint64(0));
    // Exit's three, and one for each BEL of the echo, which ends with the bytes that had left.
    const qint64 gone = m_port->outputGone();
    QCOMPARE(terminalText(), TerminalRules::received(content.first(gone)).text);
    QCOMPARE(m_beeper->count, int(content.first(gone).count('\a')) + 3);
    QVERIFY(!m_window->isVisible());
}

QTEST_MAIN(tst_FileSendPty)
#include "tst_filesendpty.moc"
