#include "Controls.h"
#include "FileSystem.h"
#include "MainWindow.h"
#include "Pty.h"
#include "QtSerialPortAdapter.h"
#include "SSPanel.h"
#include "Terminal.h"
#include "TerminalRules.h"
#include "TestDoubles.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Random bytes in which every value occurs.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i < 256 ? i : generator.bounded(256));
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
class tst_FileSendPty : public QObject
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
    void boardTextDuringSendShowsAfterEcho();
    void progressWhileBytesDrain();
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

    QTemporaryDir m_dir;
    std::unique_ptr<Pty> m_pty;
    std::unique_ptr<QtSerialPortAdapter> m_port;
    std::unique_ptr<CountingBeeper> m_beeper;
    std::unique_ptr<RecordingMessageBox> m_messages;
    std::unique_ptr<RecordingProgramStarter> m_starter;
    std::unique_ptr<LocalFileSystem> m_files;
    std::unique_ptr<MainWindow> m_window;
};

void tst_FileSendPty::init()
{
    QVERIFY(m_dir.isValid());
    m_pty = std::make_unique<Pty>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->errorString()));
    qputenv("MCS52_COM1", QFile::encodeName(m_pty->slavePath()));
    m_port = std::make_unique<QtSerialPortAdapter>();
    m_beeper = std::make_unique<CountingBeeper>();
    m_messages = std::make_unique<RecordingMessageBox>();
    m_starter = std::make_unique<RecordingProgramStarter>();
    m_files = std::make_unique<LocalFileSystem>();
    m_window = std::make_unique<MainWindow>(
        MainWindowServices { m_port.get(), m_beeper.get(), m_messages.get(), m_starter.get(), m_files.get() });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    click("send");
    QVERIFY(m_port->isOpen());
    QCOMPARE(child<SSPanel>("onoff")->caption(), QStringLiteral(" ON"));
}

void tst_FileSendPty::cleanup()
{
    m_window.reset();
    m_files.reset();
    m_starter.reset();
    m_messages.reset();
    m_beeper.reset();
    m_port.reset();
    m_pty.reset();
    qunsetenv("MCS52_COM1");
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
    click("Download");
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
    // The echo is there when the click ends, while the bytes may still be going out.
    const TerminalRules::Shown echo = TerminalRules::received(content);
    QCOMPARE(terminalText(), echo.text);
    QCOMPARE(m_beeper->count, echo.beeps);
    QVERIFY(m_pty->waitForReceived(content.size()));
    QCOMPARE(m_pty->received().size(), content.size());
    QVERIFY(m_pty->received() == content);
    QTRY_COMPARE(m_port->pendingOutput(), qint64(0));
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
    QCOMPARE(terminalText(), QByteArray("second file\r\n\r\n"));
    QVERIFY(m_pty->waitForReceived(first.size() + second.size()));
    QVERIFY(m_pty->received() == first + second);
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

void tst_FileSendPty::boardTextDuringSendShowsAfterEcho()
{
    const QString path = writeFile(QStringLiteral("f.txt"), QByteArrayLiteral("echo"));
    child<QLineEdit>("Choose")->setText(path);
    // Waiting at the port when the click runs; shown once the click has ended.
    QCOMPARE(m_pty->writeNow(QByteArrayLiteral("ok")), qint64(2));
    click("Download");
    QCOMPARE(terminalText(), QByteArray("echo"));
    QTRY_COMPARE(terminalText(), QByteArray("echook"));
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
    download(writeFile(QStringLiteral("big.bin"), randomBytes(4 * kMiB, 13)));
    QVERIFY(m_port->pendingOutput() > 0);
    const int beeps = m_beeper->count; // the echo's
    click("EXIT");
    QVERIFY(!m_port->isOpen());
    QCOMPARE(m_port->pendingOutput(), qint64(0));
    QCOMPARE(m_beeper->count - beeps, 3);
    QVERIFY(!m_window->isVisible());
}

QTEST_MAIN(tst_FileSendPty)
#include "tst_filesendpty.moc"
