// SPDX-License-Identifier: MIT
#include "LineWindowTest.h"
#include "Terminal.h"
#include "TerminalRules.h"

#include <QtTest>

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

QTEST_MAIN(tst_TerminalPty)
#include "tst_terminalpty.moc"
