// SPDX-License-Identifier: MIT
#include "LineWindowTest.h"
#include "Terminal.h"
#include "TerminalRules.h"
#include "TerminalView.h"

#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

// The roads of received text and of a typed line end to end: the real serial layer on the slave
// side of a pseudo-terminal, the test as the board on the master side.
class tst_TerminalPty : public LineWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void receivedTextShows();
    void everyByteValueArrives();
    void typedLineGoesOut();
    void trickleShowsByFrames_data();
    void trickleShowsByFrames();
};

void tst_TerminalPty::init()
{
    QVERIFY(newLineWindow());
    m_window->talkClick();
    QVERIFY(m_port->isOpen());
}

void tst_TerminalPty::cleanup()
{
    dropLineWindow();
}

void tst_TerminalPty::receivedTextShows()
{
    m_pty->send(QByteArray("A\r\nB\aC\n", 7));
    QTRY_COMPARE(m_window->terminal()->text(), QByteArray("A\r\n\r\nBC\r\n"));
    QCOMPARE(m_beeper->count, 1);
}

void tst_TerminalPty::everyByteValueArrives()
{
    QByteArray bytes;
    for (int round = 0; round < 1024; ++round) {
        for (int v = 0; v < 256; ++v)
            bytes.append(char((v * 7 + round) & 0xff));
    }
    m_pty->send(bytes);
    const TerminalRules::Shown shown = TerminalRules::received(bytes);
    QTRY_COMPARE(m_window->terminal()->textSize(), shown.text.size());
    QCOMPARE(m_window->terminal()->text(), shown.text);
    QCOMPARE(m_beeper->count, 1024);
}

void tst_TerminalPty::typedLineGoesOut()
{
    QWidget *buffer = m_window->terminal()->box();
    QTest::keyClicks(buffer, QStringLiteral("AB"));
    QTest::keyClick(buffer, Qt::Key_Backspace);
    QTest::keyClick(buffer, 'C');
    QTest::keyClick(buffer, Qt::Key_Return);
    QTRY_COMPARE(m_pty->received(), QByteArray("AB\bC\r"));
    QCOMPARE(m_window->terminal()->text(), QByteArray("AC\r\n"));
}

void tst_TerminalPty::trickleShowsByFrames_data()
{
    QTest::addColumn<int>("gapUs");
    QTest::addColumn<int>("count");
    QTest::newRow("9600 baud") << 1042 << 300;
    QTest::newRow("115200 baud") << 87 << 3000;
    QTest::newRow("a byte now and then") << 40000 << 12;
}

// The board sends one byte at a time at the line's pace, as a UART delivers them: the window takes
// them together at its frames, not once a byte nor once a receive event, and each is in the box
// within about a frame.
void tst_TerminalPty::trickleShowsByFrames()
{
    QFETCH(int, gapUs);
    QFETCH(int, count);
    using Clock = std::chrono::steady_clock;
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char('A' + i % 26); // shown as they are
    Terminal *terminal = m_window->terminal();
    const qsizetype before = terminal->textSize();
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(count));
    std::vector<Clock::time_point> shownAt;
    int events = 0;
    // Connected after the terminal's own handlers: the bytes they take are in the box by then.
    const auto note = [&] {
        while (qsizetype(shownAt.size()) < terminal->textSize() - before)
            shownAt.push_back(Clock::now());
    };
    connect(m_port.get(), &SerialPort::received, this, [&] {
        ++events;
        note();
    });
    connect(terminal->view(), &TerminalView::textWanted, this, note);

    std::thread board([&] {
        auto due = Clock::now();
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(due);
            sentAt[size_t(i)] = Clock::now();
            while (::write(m_pty->masterFd(), bytes.constData() + i, 1) != 1 && errno == EINTR) { }
            due += std::chrono::microseconds(gapUs);
        }
    });
    // A plain event loop, as the window runs: QTRY's waits would gather the events themselves.
    QEventLoop loop;
    QTimer done;
    connect(&done, &QTimer::timeout, &loop, [&] {
        if (qsizetype(shownAt.size()) >= count)
            loop.quit();
    });
    done.start(20);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    board.join();
    QCOMPARE(terminal->text().right(count), bytes);

    qint64 longestMs = 0;
    for (size_t i = 0; i < size_t(count) && i < shownAt.size(); ++i)
        longestMs = std::max<qint64>(
            longestMs, std::chrono::duration_cast<std::chrono::milliseconds>(shownAt[i] - sentAt[i]).count());
    qInfo("%d bytes, one each %d us: %d receive events, the longest wait to be in the box %lld ms", count, gapUs,
        events, longestMs);
    // A frame or two; generous, for a loaded machine: a hang check, not a timing.
    QVERIFY2(longestMs < 250, qPrintable(QStringLiteral("a byte waited %1 ms to be shown").arg(longestMs)));
    if (gapUs < 16000) {
        // Many bytes to a frame: the window takes them together at its frames, not once a byte, and
        // without being told of each frame's: the first byte is told of, and a frame late by more
        // than half a frame once more.
        const int frames = int(qint64(count) * gapUs / 16000);
        QVERIFY2(events * 4 <= count, qPrintable(QStringLiteral("%1 events for %2 bytes").arg(events).arg(count)));
        QVERIFY2(events <= frames / 2, qPrintable(QStringLiteral("%1 events in %2 frames").arg(events).arg(frames)));
    }
}

QTEST_MAIN(tst_TerminalPty)
#include "tst_terminalpty.moc"
