// SPDX-License-Identifier: MIT
#include "BoardProcess.h"
#include "BoardWindow.h"
#include "ConverterWindows.h"
#include "Terminal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace EndToEnd;

namespace {

constexpr int kQuietMs = 1000;
// Far more than the line holds (the kernel's queue and the board's relay, some tens of KiB), so
// that the rest waits in the port's own queue and the send is still under way when the test acts.
constexpr qsizetype kLargeFileBytes = 512 * 1024;
// A long dump (it runs for more than a minute), and how much of it shows before the line goes.
const QString kFloodCommand = QStringLiteral("d 0 FFFF");
constexpr qsizetype kFloodShown = 2 * 1024;
// A line that keeps failing wakes the event loop thousands of times a second; a closed port not at all.
constexpr int kMostWakeupsWhenQuiet = 50;

// A hex file of 16-byte records over and over the 64 KiB, with right checksums, and its end record.
QByteArray largeHexFile(qsizetype size)
{
    QByteArray file;
    file.reserve(size + 64);
    for (int address = 0; file.size() < size; address = (address + 16) & 0xFFFF) {
        QByteArray raw;
        raw.append(char(16)).append(char(address >> 8)).append(char(address & 0xFF)).append(char(0));
        for (int i = 0; i < 16; ++i)
            raw.append(char((address + i * 7) & 0xFF));
        quint8 check = 0;
        for (const char c : raw)
            check = quint8(check + quint8(c));
        raw.append(char(quint8(0x100 - check)));
        file += ':' + raw.toHex().toUpper() + '\n';
    }
    return file + ":00000001FF\n";
}

// Counts the socket notifiers' wake-ups of the event loop, the port's among them.
class WakeupCounter : public QObject
{
public:
    WakeupCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~WakeupCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::SockAct)
            ++count;
        return false;
    }
};

} // namespace

// The main window against the simulated board when the line goes away under it, and when the user
// stops a file send that is still going out. A board whose line was taken away cannot be reached
// again, so each case starts its own.
class tst_EndToEndLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void lineLost_data();
    void lineLost();
    void sendStoppedByUser_data();
    void sendStoppedByUser();

private:
    bool startBoard(int baud);
    bool startSend();

    QTemporaryDir m_work;
    QString m_largeFile;
    std::unique_ptr<BoardProcess> m_board;
    std::unique_ptr<BoardWindow> m_user;
};

void tst_EndToEndLine::initTestCase()
{
    QVERIFY(m_work.isValid());
    m_largeFile = QDir(m_work.path()).filePath(QStringLiteral("large.hex"));
    QVERIFY(writeFile(m_largeFile, largeHexFile(kLargeFileBytes)));
}

void tst_EndToEndLine::cleanup()
{
    m_user.reset();
    if (m_board)
        QVERIFY(m_board->stop());
    m_board.reset();
}

bool tst_EndToEndLine::startBoard(int baud)
{
    m_user.reset();
    m_board = std::make_unique<BoardProcess>();
    if (!m_board->start(BoardProcess::Options { baud, false })) {
        qWarning("%s", qPrintable(m_board->errorString()));
        return false;
    }
    m_user = std::make_unique<BoardWindow>(m_board->devicePath());
    return m_user->show();
}

// A file that takes long on the line, sent through the frame; true once it is going out.
bool tst_EndToEndLine::startSend()
{
    return m_user->download(m_largeFile) && m_user->port().isOpen() && m_user->port().pendingOutput() > 0;
}

void tst_EndToEndLine::lineLost_data()
{
    QTest::addColumn<QString>("during");
    QTest::newRow("idle") << QString();
    QTest::newRow("a flood of received bytes") << QStringLiteral("flood");
    QTest::newRow("a file send") << QStringLiteral("send");
}

void tst_EndToEndLine::lineLost()
{
    QFETCH(QString, during);
    QVERIFY(startBoard(0));

    QVERIFY(m_user->click("talk"));
    QCOMPARE(m_user->onoff(), QStringLiteral(" ON"));
    VERIFY_ARRIVED(m_user->awaitShown({ kShownBanner }));
    if (during == QLatin1String("flood")) {
        m_user->typeLine(kFloodCommand);
        VERIFY_ARRIVED(m_user->awaitShown(
            { kShownBanner + shownTyped(kFloodCommand.toLatin1()) + "0000:" }, Arrival::Rest::MayFollow));
        QTRY_VERIFY_WITH_TIMEOUT(m_user->window()->terminal()->textSize() > kFloodShown, kAnswerTimeoutMs);
    } else if (during == QLatin1String("send")) {
        QVERIFY(startSend());
    }

    QSignalSpy lost(&m_user->port(), &SerialPort::lineLost);
    const QString device = m_board->devicePath();
    const QByteArray shownBefore = m_user->text();
    QElapsedTimer sinceHangUp;
    sinceHangUp.start();
    m_board->hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(m_user->onoff(), QStringLiteral(" OFF"), kAnswerTimeoutMs);
    // Reported, not asserted: the time depends on the machine's load.
    qInfo("\" OFF\" %lld ms after the hang-up was asked for", sinceHangUp.elapsed());
    QVERIFY(!m_user->port().isOpen());
    QCOMPARE(lost.size(), 1);
    QCOMPARE(m_user->messages.modal.size(), 1);
    const Message message = m_user->messages.modal.first();
    QCOMPARE(message.text, QStringLiteral("Port Not Available"));
    QVERIFY2(message.informative.contains(device), qPrintable(message.informative));
    QCOMPARE(m_user->port().pendingOutput(), 0);
    // What was received stays in the terminal.
    QVERIFY(m_user->text().startsWith(shownBefore));

    // Then nothing more: no second loss, no spinning on a dead line.
    WakeupCounter wakeups;
    QTest::qWait(kQuietMs);
    qInfo("%d wake-ups of the event loop in the second after the loss", wakeups.count);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(m_user->messages.count(), 1);
    QCOMPARE(m_user->onoff(), QStringLiteral(" OFF"));
    QVERIFY2(wakeups.count <= kMostWakeupsWhenQuiet, qPrintable(QString::number(wakeups.count)));

    // The device is back, as a board of its own: Terminal opens it, and its greeting shows.
    QVERIFY(m_board->stop());
    BoardProcess again;
    QVERIFY2(again.start(), qPrintable(again.errorString()));
    qputenv("MCS52_COM1", again.devicePath().toLocal8Bit());
    QVERIFY(m_user->click("Clear"));
    QVERIFY(m_user->click("talk"));
    QCOMPARE(m_user->onoff(), QStringLiteral(" ON"));
    QVERIFY(m_user->port().isOpen());
    VERIFY_ARRIVED(m_user->awaitShown({ kShownBanner }));
    m_user->typeLine(QStringLiteral("bell"));
    VERIFY_ARRIVED(m_user->awaitShown({ kShownBanner + shownTyped("bell") + "> " }));
    // The bell sounds before the text that carried it shows.
    QCOMPARE(m_user->beeper.count, 1);
    QCOMPARE(m_user->messages.count(), 1);
    QCOMPARE(lost.size(), 1);
    m_user.reset();
    QVERIFY(again.stop());
}

void tst_EndToEndLine::sendStoppedByUser_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("beeps");
    QTest::newRow("Over") << QStringLiteral("Cancel") << 0;
    QTest::newRow("Exit") << QStringLiteral("EXIT") << 3;
}

void tst_EndToEndLine::sendStoppedByUser()
{
    QFETCH(QString, button);
    QFETCH(int, beeps);
    // A line at the board's real speed.
    QVERIFY(startBoard(9600));
    QVERIFY(m_user->hasSendFrame());
    // The converter window is open beside it.
    QVERIFY(m_user->click("hexbin"));
    const QPointer<QWidget> converter = m_user->window()->converter()->window();
    QVERIFY(converter && converter->isVisible());

    QVERIFY(startSend());
    QCOMPARE(m_user->onoff(), QStringLiteral(" ON"));
    auto *progress = m_user->control<QProgressBar>("sendProgress");
    QVERIFY(progress);
    QVERIFY(progress->isVisible());
    QSignalSpy lost(&m_user->port(), &SerialPort::lineLost);

    // Exit also asks the application to quit; with no event loop of the application's own running
    // (as in a test) that changes nothing, and the events keep coming.
    QVERIFY(m_user->click(button.toLatin1().constData()));
    QVERIFY(!m_user->port().isOpen());
    QCOMPARE(m_user->port().pendingOutput(), 0);
    QCOMPARE(m_user->beeper.count, beeps);
    if (button == QLatin1String("Cancel")) {
        QCOMPARE(m_user->onoff(), QStringLiteral(" OFF"));
        QVERIFY(!m_user->control("getfile")->isVisible());
        QVERIFY(converter && converter->isVisible());
    } else {
        QVERIFY(!m_user->window()->isVisible());
        QVERIFY(!converter || !converter->isVisible());
    }
    QVERIFY(!progress->isVisible());

    QTimer tick;
    tick.setSingleShot(true);
    QSignalSpy ticked(&tick, &QTimer::timeout);
    tick.start(0);
    QVERIFY(ticked.wait(kAnswerTimeoutMs));

    WakeupCounter wakeups;
    QTest::qWait(kQuietMs);
    qInfo("%d wake-ups of the event loop in the second after the send was stopped", wakeups.count);
    QCOMPARE(lost.size(), 0);
    QCOMPARE(m_user->messages.count(), 0);
    QCOMPARE(m_user->beeper.count, beeps);
    QVERIFY2(wakeups.count <= kMostWakeupsWhenQuiet, qPrintable(QString::number(wakeups.count)));
}

QTEST_MAIN(tst_EndToEndLine)
#include "tst_endtoend_line.moc"
