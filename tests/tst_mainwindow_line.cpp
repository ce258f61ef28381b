// SPDX-License-Identifier: MIT
#include "FewDescriptors.h"
#include "LineWindowTest.h"
#include "SSPanel.h"
#include "Terminal.h"

#include <QPushButton>
#include <QtTest>

namespace {

// How long a test watches for something that must not happen. That cannot be cut short by polling,
// so each use costs the full second.
constexpr int kQuietMs = 1000;

} // namespace

// The main window on the real port over a pseudo-terminal, when the other side goes away.
class tst_MainWindowLine : public LineWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hangUpShowsOffAndOneMessage_data();
    void hangUpShowsOffAndOneMessage();
    void writeFailureShowsOffAndOneMessage();
    void engineFailureShowsItsReason();

private:
    QString onoff() const { return m_window->findChild<SSPanel *>(QStringLiteral("onoff"))->caption(); }
    void clickTalk() { QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("talk")), Qt::LeftButton); }
    // Tells the port which device stands for COM1. Setting it again between two openings takes
    // effect in the same window, as the hang-up test shows.
    void usePty(const Pty &pty) { qputenv("MCS52_COM1", pty.slavePath().toLocal8Bit()); }
};

void tst_MainWindowLine::init()
{
    QVERIFY(newLineWindow());
}

void tst_MainWindowLine::cleanup()
{
    dropLineWindow();
}

void tst_MainWindowLine::hangUpShowsOffAndOneMessage_data()
{
    QTest::addColumn<bool>("flood");
    QTest::newRow("idle") << false;
    QTest::newRow("during a flood of received bytes") << true;
}

void tst_MainWindowLine::hangUpShowsOffAndOneMessage()
{
    QFETCH(bool, flood);
    // The path is kept because the message has to name the device even after the other side is
    // gone.
    const QString device = m_pty->slavePath();
    clickTalk();
    QCOMPARE(onoff(), QStringLiteral(" ON"));
    QVERIFY(m_port->isOpen());
    QCOMPARE(m_messages->count(), 0);

    if (flood) {
        // Of the 1048576 bytes, at least 65536 must have left before the hang-up, so the line is
        // lost while data is still streaming in and not before or after.
        m_pty->send(QByteArray(1024 * 1024, 'U'));
        QTRY_VERIFY(m_pty->sent() >= 64 * 1024);
    }
    // Closing the master side is what the slave sees as an unplugged device.
    m_pty->closeMaster();

    // The loss is noticed through the event loop, so the panel is polled. Once it has changed, the
    // port must be closed and the message shown, so those are checked without waiting.
    QTRY_COMPARE(onoff(), QStringLiteral(" OFF"));
    QVERIFY(!m_port->isOpen());
    QCOMPARE(m_messages->modal.size(), 1);
    const Message message = m_messages->modal.first();
    qInfo("%s", qPrintable(message.informative));
    QCOMPARE(message.text, QStringLiteral("Port Not Available"));
    QVERIFY2(message.informative.contains(device), qPrintable(message.informative));
    QVERIFY2(message.informative.contains(QStringLiteral("disconnected")), qPrintable(message.informative));

    // Nothing more comes of it: no second message, no second loss.
    QSignalSpy lost(m_port.get(), &SerialPort::lineLost);
    QTest::qWait(kQuietMs);
    QCOMPARE(lost.size(), 0);
    QCOMPARE(m_messages->count(), 1);
    QCOMPARE(onoff(), QStringLiteral(" OFF"));

    // The device is back: Terminal opens it again.
    Pty again;
    QVERIFY(again.isValid());
    usePty(again);
    clickTalk();
    QCOMPARE(onoff(), QStringLiteral(" ON"));
    QVERIFY(m_port->isOpen());
    QCOMPARE(m_messages->count(), 1);
    clickTalk();
    QCOMPARE(onoff(), QStringLiteral(" OFF"));
}

void tst_MainWindowLine::writeFailureShowsOffAndOneMessage()
{
    clickTalk();
    QVERIFY(m_port->isOpen());
    // Just writing is made to fail on the port's own descriptor. The line looks healthy until
    // something is sent, which is why the panel still reads " ON" after the board's text has
    // arrived.
    QVERIFY(m_pty->refuseWritesOn(m_port->lineDescriptor()));
    // Reading still works: the board's text shows.
    QCOMPARE(m_pty->writeNow("ready\r\n"), qint64(7));
    QTRY_VERIFY(m_window->terminal()->text().contains("ready"));
    QCOMPARE(onoff(), QStringLiteral(" ON"));

    // A typed line is the write the line refuses.
    QTest::keyClicks(m_window->terminal()->box(), QStringLiteral("DIR"));
    // Return sends the typed line and so sets off the failure; the port must then close itself,
    // with no hang-up from the other side.
    QTest::keyClick(m_window->terminal()->box(), Qt::Key_Return);
    QTRY_COMPARE(onoff(), QStringLiteral(" OFF"));
    QVERIFY(!m_port->isOpen());
    QCOMPARE(m_messages->modal.size(), 1);
    const Message message = m_messages->modal.first();
    qInfo("%s", qPrintable(message.informative));
    QCOMPARE(message.text, QStringLiteral("Port Not Available"));
    QVERIFY2(message.informative.contains(m_pty->slavePath()), qPrintable(message.informative));

    // Nothing more comes of it.
    QSignalSpy lost(m_port.get(), &SerialPort::lineLost);
    QTest::qWait(kQuietMs);
    QCOMPARE(lost.size(), 0);
    QCOMPARE(m_messages->count(), 1);
    QCOMPARE(onoff(), QStringLiteral(" OFF"));
    // Losing the line must not wipe what the terminal has received.
    QVERIFY(m_window->terminal()->text().contains("ready"));
}

// Without descriptors for the line's thread the line does not open, and the message says why.
void tst_MainWindowLine::engineFailureShowsItsReason()
{
    QString shown;
    // The function answers whether the line opened with the descriptors it was allowed. A refused
    // attempt leaves the port closed, so the next click on Terminal tries to open it again.
    const bool opened = succeedsWithFewDescriptors([&] {
        clickTalk();
        if (m_port->isOpen())
            return true;
        // Keeps the text of the latest refusal. Since shown stays empty if no attempt fails, the
        // last check also demands that at least one did.
        if (!m_messages->modal.isEmpty())
            shown = m_messages->modal.last().informative;
        return false;
    });
    QVERIFY(opened);
    QCOMPARE(onoff(), QStringLiteral(" ON"));
    qInfo("%s", qPrintable(shown));
    QVERIFY2(
        shown.contains(m_pty->slavePath()) && shown.contains(QLatin1String("could not be started")), qPrintable(shown));
}

QTEST_MAIN(tst_MainWindowLine)
#include "tst_mainwindow_line.moc"
