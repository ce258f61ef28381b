// SPDX-License-Identifier: MIT
#include "FakeFileSystem.h"
#include "MainWindow.h"
#include "QtSerialPortAdapter.h"
#include "Terminal.h"
#include "TerminalRules.h"
#include "TestDoubles.h"

#include <QtTest>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// The roads of received text and of a typed line end to end: the real serial layer on the slave
// side of a pseudo-terminal, the test as the board on the master side.
class tst_TerminalPty : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void receivedTextShows();
    void everyByteValueArrives();
    void typedLineGoesOut();

private:
    void boardSends(const QByteArray &bytes);
    QByteArray boardReceived();

    int m_master = -1;
    int m_slave = -1;
    QtSerialPortAdapter *m_port = nullptr;
    CountingBeeper *m_beeper = nullptr;
    RecordingMessageBox *m_messages = nullptr;
    RecordingProgramStarter *m_starter = nullptr;
    FakeFileSystem m_files;
    MainWindow *m_window = nullptr;
    // Grows with each boardReceived call, so a polled comparison sees everything since init and
    // not just the latest piece.
    QByteArray m_received;
};

void tst_TerminalPty::init()
{
    char name[256] {};
    QCOMPARE(openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
    // Raw mode turns off echo and the CR and LF translation of the terminal driver, which would
    // otherwise alter the bytes the tests compare.
    termios raw {};
    tcgetattr(m_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    // The test and the window share one thread, so a blocking read or write on the master would
    // stop the event loop that has to serve the other end.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Names the slave side as the port, so it has to be set before talkClick opens it.
    qputenv("MCS52_COM1", name);

    m_port = new QtSerialPortAdapter;
    m_beeper = new CountingBeeper;
    m_messages = new RecordingMessageBox;
    m_starter = new RecordingProgramStarter;
    m_window = new MainWindow({ m_port, m_beeper, m_messages, m_starter, &m_files });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    m_window->talkClick();
    QVERIFY(m_port->isOpen());
    m_received.clear();
}

void tst_TerminalPty::cleanup()
{
    // The window goes first, as it was given pointers to the objects deleted after it.
    delete m_window;
    delete m_starter;
    delete m_messages;
    delete m_beeper;
    delete m_port;
    ::close(m_master);
    ::close(m_slave);
    qunsetenv("MCS52_COM1");
}

void tst_TerminalPty::boardSends(const QByteArray &bytes)
{
    // A write may take only part of the bytes; done marks where the next one resumes.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else
            QCoreApplication::processEvents(); // the pty is full until the window reads
    }
}

QByteArray tst_TerminalPty::boardReceived()
{
    char buffer[4096];
    // With the master non-blocking, read returns -1 once nothing is waiting, which ends the loop.
    for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;)
        m_received.append(buffer, n);
    return m_received;
}

void tst_TerminalPty::receivedTextShows()
{
    boardSends(QByteArray("A\r\nB\aC\n", 7));
    // CR and LF each become a full line break, so one CR LF pair shows as two; the bell byte beeps
    // and leaves no text.
    QTRY_COMPARE(m_window->terminal()->text(), QByteArray("A\r\n\r\nBC\r\n"));
    QCOMPARE(m_beeper->count, 1);
}

void tst_TerminalPty::everyByteValueArrives()
{
    QByteArray bytes;
    // 7 is odd, so v * 7 + round modulo 256 hits every value once per round: round 1 starts 1, 8,
    // 15. The bell byte thus comes 1024 times in 262144 bytes.
    for (int round = 0; round < 1024; ++round) {
        for (int v = 0; v < 256; ++v)
            bytes.append(char((v * 7 + round) & 0xff));
    }
    boardSends(bytes);
    const TerminalRules::Shown shown = TerminalRules::received(bytes);
    // Polls on the size and compares the long text only once it has all arrived.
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
    // The backspace goes out as a byte of its own after the B, while the terminal's text drops the
    // B.
    QTRY_COMPARE(boardReceived(), QByteArray("AB\bC\r"));
    QCOMPARE(m_window->terminal()->text(), QByteArray("AC\r\n"));
}

QTEST_MAIN(tst_TerminalPty)
#include "tst_terminalpty.moc"
