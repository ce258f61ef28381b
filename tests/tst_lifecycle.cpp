// SPDX-License-Identifier: MIT
#include "LineLock.h"
#include "Pty.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>

namespace {

constexpr int kStartMs = 20000;
constexpr int kSignalEndMs = 2000;
constexpr int kLostDisplayEndMs = 5000;
const QByteArray kClicked = QByteArrayLiteral("clicktalk: clicked");
const QByteArray kSendClicked = QByteArrayLiteral("clicksend: ");
const QByteArray kDownloadWatched = QByteArrayLiteral("clickdownload: ");
const QByteArray kStartWatched = QByteArrayLiteral("watchstart: ");

// Runs the event loop until the process has written text on stderr, or has ended, or the time is up.
bool waitForSaid(QProcess &process, QByteArray &said, const QByteArray &text, int timeoutMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, [&] {
        said += process.readAllStandardError();
        if (said.contains(text))
            loop.quit();
    });
    timer.start(timeoutMs);
    said += process.readAllStandardError();
    if (!said.contains(text) && process.state() != QProcess::NotRunning)
        loop.exec();
    return said.contains(text);
}

// The line the process wrote on stderr that starts with prefix, without it, once it is whole.
QByteArray lineSaid(QProcess &process, QByteArray &said, const QByteArray &prefix, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (waitForSaid(process, said, prefix, int(timeoutMs - clock.elapsed()))) {
        const qsizetype start = said.indexOf(prefix) + prefix.size();
        const qsizetype end = said.indexOf('\n', start);
        if (end >= 0)
            return said.mid(start, end - start);
        if (process.state() == QProcess::NotRunning || clock.elapsed() >= timeoutMs
            || !process.waitForReadyRead(int(timeoutMs - clock.elapsed())))
            break;
        said += process.readAllStandardError();
    }
    return {};
}

// An X server of the test's own; the display's name, or nothing when it did not start.
QByteArray startXServer(QProcess &server)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return {};
    // The server says on stdout which display it took.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(xvfb,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24") });
    if (!server.waitForStarted())
        return {};
    QElapsedTimer clock;
    clock.start();
    while (!server.canReadLine() && server.state() != QProcess::NotRunning && clock.elapsed() < kStartMs)
        server.waitForReadyRead(100);
    return server.readLine().trimmed();
}

QProcessEnvironment onDisplay(const QByteArray &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    return environment;
}

QString endOf(const QProcess &process)
{
    return process.exitStatus() == QProcess::CrashExit ? QStringLiteral("ended by signal %1").arg(process.exitCode())
                                                       : QStringLiteral("ended with status %1").arg(process.exitCode());
}

} // namespace

// The real program, started as a user's desktop starts it, with the line open on a pseudo-terminal,
// ended from outside: by a signal, or by its display going away.
class tst_Lifecycle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signalEndsAsClosingTheWindow_data();
    void signalEndsAsClosingTheWindow();
    void lostDisplayClosesTheLine();
    void downloadClickedAsTheWindowShowsFindsTheFrameWhole();
    void startFinishesOnceTheWindowIsPainted();
    void signalEndsWhileAFileReadHangs_data();
    void signalEndsWhileAFileReadHangs();

private:
    // Starts the program, which clicks Terminal once its window is up; false if the line did not open.
    bool startWithLineOpen(QProcess &program, QProcessEnvironment environment);
    // Starts the program with the line's name and a library preloaded; false if it did not start.
    bool startPreloaded(QProcess &program, QProcessEnvironment environment, const QString &library);
    void checkLineFree();

    std::unique_ptr<Pty> m_pty;
    QByteArray m_said;
};

void tst_Lifecycle::init()
{
    m_pty = std::make_unique<Pty>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->errorString()));
    removeStaleLineLock(m_pty->slavePath());
    QVERIFY2(lineLockFile(m_pty->slavePath()).isEmpty(), "a lock file before the program started");
    m_said.clear();
}

void tst_Lifecycle::cleanup()
{
    // A failed run leaves its lock behind; the next pty of that name would find it.
    if (m_pty && QTest::currentTestFailed())
        QFile::remove(lineLockFile(m_pty->slavePath()));
    m_pty.reset();
}

bool tst_Lifecycle::startPreloaded(QProcess &program, QProcessEnvironment environment, const QString &library)
{
    environment.insert(QStringLiteral("MCS52_COM1"), m_pty->slavePath());
    environment.insert(QStringLiteral("LD_PRELOAD"), library);
    // A sanitized build wants its runtime first among the libraries; the preloaded one comes before.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MCS52_PROGRAM), {});
    if (!program.waitForStarted()) {
        qWarning("%s", qPrintable(program.errorString()));
        return false;
    }
    return true;
}

bool tst_Lifecycle::startWithLineOpen(QProcess &program, QProcessEnvironment environment)
{
    if (!startPreloaded(program, environment, QStringLiteral(MCS52_CLICKTALK)))
        return false;
    if (!waitForSaid(program, m_said, kClicked, kStartMs)) {
        qWarning("no click on Terminal; the program %s and said:\n%s", qPrintable(endOf(program)), m_said.constData());
        return false;
    }
    return true;
}

void tst_Lifecycle::checkLineFree()
{
    const QString lock = lineLockFile(m_pty->slavePath());
    QVERIFY2(lock.isEmpty(), qPrintable(QStringLiteral("%1 is left behind").arg(lock)));
    const QString refusal = lineRefusal(m_pty->slavePath());
    QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("the line cannot be opened again: %1").arg(refusal)));
}

void tst_Lifecycle::signalEndsAsClosingTheWindow_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM, as at a logout") << int(SIGTERM);
    QTest::newRow("SIGINT, Ctrl+C in its terminal") << int(SIGINT);
    QTest::newRow("SIGHUP, its terminal closed") << int(SIGHUP);
}

void tst_Lifecycle::signalEndsAsClosingTheWindow()
{
    QFETCH(int, signalNumber);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QVERIFY(startWithLineOpen(program, environment));
    QVERIFY2(!lineLockFile(m_pty->slavePath()).isEmpty(), "no lock file while the line is open");

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY2(program.waitForFinished(kSignalEndMs), "still running 2 s after the signal");
    qInfo("ended %lld ms after the signal", clock.elapsed());
    m_said += program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
        qPrintable(QStringLiteral("%1; it said:\n%2").arg(endOf(program), QString::fromLocal8Bit(m_said))));
    checkLineFree();
}

void tst_Lifecycle::lostDisplayClosesTheLine()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed (Debian package xvfb)");
    QProcess server;
    const QByteArray display = startXServer(server);
    QVERIFY2(!display.isEmpty(), "Xvfb named no display");

    QProcess program;
    QVERIFY(startWithLineOpen(program, onDisplay(display)));
    QVERIFY2(!lineLockFile(m_pty->slavePath()).isEmpty(), "no lock file while the line is open");

    QElapsedTimer clock;
    clock.start();
    server.terminate();
    QVERIFY(server.waitForFinished(kLostDisplayEndMs));
    QVERIFY2(program.waitForFinished(kLostDisplayEndMs), "still running after its display went away");
    m_said += program.readAllStandardError();
    qInfo("the program %s %lld ms after the server was told to end, and said:\n%s", qPrintable(endOf(program)),
        clock.elapsed(), m_said.constData());
    // Qt's X11 plugin ends the program with exit(1) when the connection breaks.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    checkLineFree();
}

// The send frame gets its controls after the window's first paint; a click on Download that comes
// sooner finds it whole: its lists filled from the working directory, the focus in Choose.
void tst_Lifecycle::downloadClickedAsTheWindowShowsFindsTheFrameWhole()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed (Debian package xvfb)");
    QProcess server;
    const QByteArray display = startXServer(server);
    QVERIFY2(!display.isEmpty(), "Xvfb named no display");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QFile file(work.filePath(QStringLiteral("board.hex")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QProcess program;
    program.setWorkingDirectory(work.path());
    QVERIFY(startPreloaded(program, onDisplay(display), QStringLiteral(MCS52_CLICKSEND)));
    const QByteArray said = lineSaid(program, m_said, kSendClicked, kStartMs);
    QVERIFY2(!said.isEmpty(),
        qPrintable(QStringLiteral("no click on Download; the program %1 and said:\n%2")
                       .arg(endOf(program), QString::fromLocal8Bit(m_said))));
    qInfo("%s", said.constData());
    QVERIFY2(said.startsWith("before the first paint; frame shown; drives ") && !said.contains("; drives ;")
            && said.endsWith("; files board.hex; focus Choose"),
        said.constData());

    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(kSignalEndMs), "still running 2 s after the signal");
    m_said += program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
        qPrintable(QStringLiteral("%1; it said:\n%2").arg(endOf(program), QString::fromLocal8Bit(m_said))));
    checkLineFree();
    server.terminate();
    server.waitForFinished(kLostDisplayEndMs);
}

// What the window's first showing leaves out, the program does by itself once the window is painted:
// the send frame, still empty at the first paint, gets its controls, and the terminal its I-beam.
void tst_Lifecycle::startFinishesOnceTheWindowIsPainted()
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QVERIFY(startPreloaded(program, environment, QStringLiteral(MCS52_WATCHSTART)));
    const QByteArray said = lineSaid(program, m_said, kStartWatched, kStartMs);
    QVERIFY2(!said.isEmpty(),
        qPrintable(QStringLiteral("the program %1 and said:\n%2").arg(endOf(program), QString::fromLocal8Bit(m_said))));
    QCOMPARE(said, QByteArray("at the first paint: frame empty; then: frame built, pointer I-beam"));
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(kSignalEndMs), "still running 2 s after the signal");
}

void tst_Lifecycle::signalEndsWhileAFileReadHangs_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("over"); // Over clicked before the signal
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM after Over") << int(SIGTERM) << true;
}

// A regular file whose read never returns (as on a stalled network mount), downloaded in the real
// program: the window goes on answering, and a signal still ends the program with the line released.
void tst_Lifecycle::signalEndsWhileAFileReadHangs()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, over);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString stalled = work.filePath(QStringLiteral("stalled.hex"));
    QFile file(stalled);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(":00000001FF\n") > 0);
    file.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("MCS52_HANG_READ"), stalled);
    if (over)
        environment.insert(QStringLiteral("MCS52_CLICK_OVER"), QStringLiteral("1"));
    QVERIFY(startPreloaded(program, environment,
        QStringLiteral(MCS52_HANGINGREAD) + QLatin1Char(':') + QStringLiteral(MCS52_CLICKDOWNLOAD)));
    const QByteArray said = lineSaid(program, m_said, kDownloadWatched, kStartMs);
    QVERIFY2(!said.isEmpty(),
        qPrintable(QStringLiteral("the window did not answer while the file was read; the program %1 and said:\n%2")
                       .arg(endOf(program), QString::fromLocal8Bit(m_said))));
    qInfo("%s", said.constData());
    // Read from the event loop while the read hangs, the longest stall is a hang check, not a timing.
    const qsizetype stall = said.indexOf("longest stall ");
    QVERIFY2(stall >= 0 && said.mid(stall + 14).split(' ').value(0).toInt() < 1000, said.constData());
    QVERIFY2(
        said.contains("; bar \"Reading the file\" (Reading \"" + QFile::encodeName(stalled) + "\": no answer for "),
        said.constData());
    QVERIFY2(said.contains("; Hex-Bin shows the converter window in "), said.constData());
    if (over)
        QVERIFY2(said.endsWith("; Over: frame hidden, bar hidden"), said.constData());
    else
        QVERIFY2(!lineLockFile(m_pty->slavePath()).isEmpty(), "no lock file while the line is open");

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY2(program.waitForFinished(kSignalEndMs), "still running 2 s after the signal");
    qInfo("ended %lld ms after the signal, %s", clock.elapsed(), qPrintable(endOf(program)));
    m_said += program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
        qPrintable(QStringLiteral("%1; it said:\n%2").arg(endOf(program), QString::fromLocal8Bit(m_said))));
    checkLineFree();
    // Nothing of the file reached the board.
    QCoreApplication::processEvents();
    QCOMPARE(m_pty->received(), QByteArray());
    QVERIFY(m_pty->unread() <= 0);
}

QTEST_MAIN(tst_Lifecycle)
#include "tst_lifecycle.moc"
