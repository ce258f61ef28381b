// SPDX-License-Identifier: MIT
#include "DesktopBeeper.h"
#include "LineLock.h"
#include "Pty.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <utility>

namespace {

constexpr int kServerStartMs = 10000;
constexpr int kSoundsMs = 10000;
constexpr int kTypedLineMs = 1000;
constexpr int kProgramStartMs = 20000;
// The program ends within 2 s whatever the sound server does; half a second more tells that from
// libpulse's 30 s wait for a reply. A hang check, not a timing.
constexpr int kEndMs = 2500;
// While one sound plays, three more may wait.
constexpr int kBurstSounds = 4;
constexpr int kExitBeeps = 3;

QString pulseSocket(const QString &runtimeDir)
{
    return runtimeDir + QStringLiteral("/pulse/native");
}

// How a child process stands: still running, its exit status or the signal that ended it, and what
// it said on stderr.
QString howItEnded(QProcess &process)
{
    QString state;
    if (process.state() != QProcess::NotRunning)
        state = QStringLiteral("still running");
    else if (process.exitStatus() == QProcess::CrashExit)
        state = QStringLiteral("killed by signal %1 (%2)")
                    .arg(process.exitCode())
                    .arg(QString::fromLocal8Bit(strsignal(process.exitCode())));
    else
        state = QStringLiteral("exit status %1").arg(process.exitCode());
    return state + QStringLiteral("; its stderr:\n") + QString::fromLocal8Bit(process.readAllStandardError());
}

} // namespace

// A sound server of the test's own: PulseAudio on a null sink, with private runtime and home folders.
// It counts the sounds played by the sink inputs it reports opened and closed.
class SoundServer : public QObject
{
    Q_OBJECT

public:
    ~SoundServer() override { stop(); }

    // False, with why(), where the server cannot be started here.
    bool start();
    void stop();
    QString why() const { return m_why; }
    // The server stops answering, as one stopped by a debugger or swapped out does, until resume();
    // stop() lets it go on first.
    void suspend();
    void resume();
    // The server is gone at once, its clients cut off.
    void kill();
    QProcessEnvironment environment() const { return m_environment; }
    QString socket() const { return pulseSocket(m_runtime.path()); }
    int started() const { return m_started; }
    int ended() const { return m_ended; }
    // Clients that have left: once a client is gone, every sound it started has been reported.
    int clientsGone() const { return m_clientsGone; }

private:
    bool fail(const QString &why)
    {
        m_why = why;
        stop();
        return false;
    }
    void readEvents();

    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    QProcess m_server;
    QProcess m_events;
    QByteArray m_pending;
    QString m_why;
    int m_clients = 0;
    int m_clientsGone = 0;
    int m_started = 0;
    int m_ended = 0;
    bool m_suspended = false;
};

bool SoundServer::start()
{
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (pulseaudio.isEmpty() || pactl.isEmpty())
        return fail(QStringLiteral("pulseaudio or pactl is not installed (tools/deps.sh installs them)"));
    if (!m_runtime.isValid() || !m_home.isValid())
        return fail(QStringLiteral("no temporary folder for the sound server"));

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_environment.insert(QStringLiteral("HOME"), m_home.path());
    m_environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_runtime.path() + QStringLiteral("/pulse"));
    m_environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
    m_environment.remove(QStringLiteral("DISPLAY"));

    m_server.setProcessEnvironment(m_environment);
    // A server left behind by a test that crashed would run on for good.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(pulseaudio,
        { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix"), QStringLiteral("-L"),
            QStringLiteral("module-null-sink") });
    if (!m_server.waitForStarted())
        return fail(QStringLiteral("pulseaudio does not start: ") + m_server.errorString());
    // The server says nothing when it is ready; its socket appears.
    QDeadlineTimer deadline(kServerStartMs);
    while (!QFileInfo::exists(socket())) {
        if (m_server.state() != QProcess::Running)
            return fail(QStringLiteral("pulseaudio ended at once: ") + QString::fromLocal8Bit(m_server.readAll()));
        if (deadline.hasExpired())
            return fail(QStringLiteral("pulseaudio made no socket within %1 ms: ").arg(kServerStartMs)
                + QString::fromLocal8Bit(m_server.readAll()));
        QTest::qWait(10);
    }

    m_events.setProcessEnvironment(m_environment);
    connect(&m_events, &QProcess::readyReadStandardOutput, this, &SoundServer::readEvents);
    m_events.start(pactl, { QStringLiteral("subscribe") });
    if (!m_events.waitForStarted())
        return fail(QStringLiteral("pactl does not start: ") + m_events.errorString());
    // The subscription is in place once it reports another client coming.
    for (int round = 0; round < 10 && m_clients == 0; ++round) {
        QProcess client;
        client.setProcessEnvironment(m_environment);
        client.start(pactl, { QStringLiteral("stat") });
        client.waitForFinished();
        if (QTest::qWaitFor([this] { return m_clients > 0; }, 500))
            break;
    }
    if (m_clients == 0)
        return fail(QStringLiteral("pactl subscribe reports no events: ")
            + QString::fromLocal8Bit(m_events.readAllStandardError()));
    return true;
}

void SoundServer::suspend()
{
    if (m_server.state() == QProcess::Running && ::kill(pid_t(m_server.processId()), SIGSTOP) == 0)
        m_suspended = true;
}

void SoundServer::resume()
{
    if (std::exchange(m_suspended, false))
        ::kill(pid_t(m_server.processId()), SIGCONT);
}

void SoundServer::kill()
{
    m_server.kill();
    m_server.waitForFinished();
}

void SoundServer::stop()
{
    resume();
    for (QProcess *process : { &m_events, &m_server }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished();
    }
}

void SoundServer::readEvents()
{
    m_pending += m_events.readAllStandardOutput();
    for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.startsWith("Event 'new' on client"))
            ++m_clients;
        else if (line.startsWith("Event 'remove' on client"))
            ++m_clientsGone;
        else if (line.startsWith("Event 'new' on sink-input"))
            ++m_started;
        else if (line.startsWith("Event 'remove' on sink-input"))
            ++m_ended;
    }
}

// The real beeper against a real sound server, in this process and in the program's own.
class tst_DesktopBeeper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void soundsPlayed_data();
    void soundsPlayed();
    void destroyedWhileTheServerHangs();
    void programLivesThroughBellsAndExits();
    void programEndsWhileTheServerHangs_data();
    void programEndsWhileTheServerHangs();

private:
    bool waitForLine(QProcess &program, const QByteArray &line);
    bool waitForSaid(QProcess &program, const QByteArray &text);

    std::unique_ptr<SoundServer> m_server;
    QByteArray m_programOutput;
    QByteArray m_programSaid;
};

void tst_DesktopBeeper::initTestCase()
{
    m_server = std::make_unique<SoundServer>();
    if (!m_server->start()) {
        const QByteArray why = "no sound server: " + m_server->why().toLocal8Bit();
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL(why.constData());
        QSKIP(why.constData());
    }
    // The beeper in this process finds the server as the program does.
    qputenv("PULSE_SERVER", m_server->environment().value(QStringLiteral("PULSE_SERVER")).toLocal8Bit());
}

void tst_DesktopBeeper::cleanupTestCase()
{
    m_server.reset();
    qunsetenv("PULSE_SERVER");
}

void tst_DesktopBeeper::init()
{
    // The sounds of the case before have all ended.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->ended(), m_server->started(), kSoundsMs);
}

void tst_DesktopBeeper::soundsPlayed_data()
{
    QTest::addColumn<int>("beeps");
    QTest::addColumn<int>("sounds");
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("two in a row") << 2 << 2;
    QTest::newRow("Exit's three") << kExitBeeps << kExitBeeps;
    QTest::newRow("a burst of 2,000: one plays, three wait") << 2000 << kBurstSounds;
}

void tst_DesktopBeeper::soundsPlayed()
{
    QFETCH(int, beeps);
    QFETCH(int, sounds);
    const int startedBefore = m_server->started();
    const int endedBefore = m_server->ended();
    const int goneBefore = m_server->clientsGone();
    {
        DesktopBeeper beeper;
        for (int i = 0; i < beeps; ++i)
            beeper.beep();
        // Its end lets the sounds asked for be heard.
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->started() - startedBefore, sounds, kSoundsMs);
    // Once the beeper has left the server, no sound of its own can come any more.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->clientsGone() > goneBefore, kSoundsMs);
    QCOMPARE(m_server->started() - startedBefore, sounds);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->ended() - endedBefore, sounds, kSoundsMs);
}

// The beeper's end while the server holds its player: the end takes no longer than when the server
// answers, and the player left behind comes out of libcanberra when the server goes on, into what
// it shares, which must still be there.
void tst_DesktopBeeper::destroyedWhileTheServerHangs()
{
    const int startedBefore = m_server->started();
    auto beeper = std::make_unique<DesktopBeeper>();
    for (int i = 0; i < kBurstSounds; ++i)
        beeper->beep();
    QTRY_VERIFY_WITH_TIMEOUT(m_server->started() > startedBefore, kSoundsMs);
    m_server->suspend();
    const auto resume = qScopeGuard([this] { m_server->resume(); });
    // Beeps asked now are asked of the stopped server, however far the first ones have gone.
    for (int i = 0; i < kBurstSounds; ++i)
        beeper->beep();
    QElapsedTimer clock;
    clock.start();
    beeper.reset();
    const qint64 endMs = clock.elapsed();
    qInfo("the beeper ended in %lld ms", endMs);
    // A hang check, not a timing: libpulse holds a call for 30 s.
    QVERIFY2(endMs < kEndMs, qPrintable(QStringLiteral("the beeper took %1 ms to end").arg(endMs)));
    QVERIFY(DesktopBeeper::playerLeft());
    m_server->resume();
    // The request the player was held in reaches the server, and its answer the player.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->started() > startedBefore + 1, kSoundsMs);
}

bool tst_DesktopBeeper::waitForLine(QProcess &program, const QByteArray &line)
{
    return QTest::qWaitFor(
               [&] {
                   m_programOutput += program.readAllStandardOutput();
                   const qsizetype at = m_programOutput.indexOf(line + '\n');
                   if (at < 0)
                       return program.state() == QProcess::NotRunning;
                   m_programOutput.remove(0, at + line.size() + 1);
                   return true;
               },
               kSoundsMs)
        && program.state() == QProcess::Running;
}

void tst_DesktopBeeper::programLivesThroughBellsAndExits()
{
    const int startedBefore = m_server->started();
    const int endedBefore = m_server->ended();
    const auto started = [&] { return m_server->started() - startedBefore; };
    const auto ended = [&] { return m_server->ended() - endedBefore; };
    Pty board;
    QVERIFY2(board.isValid(), qPrintable(board.errorString()));
    QProcess program;
    QProcessEnvironment environment = m_server->environment();
    environment.insert(QStringLiteral("MCS52_COM1"), board.slavePath());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/desktopbeeper_program"));
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QVERIFY2(waitForLine(program, "ready"), qPrintable(howItEnded(program)));
    program.write("talk\n");
    QVERIFY2(waitForLine(program, "talk  ON"), qPrintable(howItEnded(program)));

    // Two BELs: both are heard, and the program is still there when they have been.
    QCOMPARE(board.writeNow("\a\a"), 2);
    const bool twoEnded
        = QTest::qWaitFor([&] { return ended() >= 2 || program.state() != QProcess::Running; }, kSoundsMs);
    QVERIFY2(program.state() == QProcess::Running, qPrintable(howItEnded(program)));
    QVERIFY2(twoEnded,
        qPrintable(QStringLiteral("%1 of the two BELs' sounds played, %2 ended").arg(started()).arg(ended())));
    QCOMPARE(started(), 2);
    QCOMPARE(ended(), 2);

    // A burst: the window still takes a typed line at once.
    QElapsedTimer sinceBurst;
    sinceBurst.start();
    QCOMPARE(board.writeNow(QByteArray(2000, '\a')), 2000);
    program.write("type hello\n");
    QVERIFY2(board.waitForReceived(6, kSoundsMs), qPrintable(howItEnded(program)));
    const qint64 lineMs = sinceBurst.elapsed();
    QCOMPARE(board.received(), QByteArray("hello\r"));
    QVERIFY2(
        lineMs < kTypedLineMs, qPrintable(QStringLiteral("the typed line went out %1 ms after the burst").arg(lineMs)));
    // One of its BELs plays while three wait; the rest are dropped.
    const bool burstEnded = QTest::qWaitFor(
        [&] { return ended() >= 2 + kBurstSounds || program.state() != QProcess::Running; }, kSoundsMs);
    QVERIFY2(program.state() == QProcess::Running, qPrintable(howItEnded(program)));
    QVERIFY2(burstEnded,
        qPrintable(QStringLiteral("the burst played %1 sounds, %2 ended").arg(started() - 2).arg(ended() - 2)));
    QCOMPARE(started(), 2 + kBurstSounds);
    QVERIFY2(waitForLine(program, "typed"), qPrintable(howItEnded(program)));

    // Exit: its three beeps are heard, then the program ends well.
    const int goneBefore = m_server->clientsGone();
    program.write("exit\n");
    QVERIFY2(program.waitForFinished(kSoundsMs), qPrintable(howItEnded(program)));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(howItEnded(program)));
    QTRY_COMPARE_WITH_TIMEOUT(started(), 2 + kBurstSounds + kExitBeeps, kSoundsMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->clientsGone() > goneBefore, kSoundsMs);
    QCOMPARE(started(), 2 + kBurstSounds + kExitBeeps);
    QTRY_COMPARE_WITH_TIMEOUT(ended(), started(), kSoundsMs);
}

bool tst_DesktopBeeper::waitForSaid(QProcess &program, const QByteArray &text)
{
    return QTest::qWaitFor(
               [&] {
                   m_programSaid += program.readAllStandardError();
                   return m_programSaid.contains(text) || program.state() == QProcess::NotRunning;
               },
               kProgramStartMs)
        && m_programSaid.contains(text);
}

void tst_DesktopBeeper::programEndsWhileTheServerHangs_data()
{
    QTest::addColumn<bool>("killed");
    QTest::addColumn<int>("signalNumber"); // 0: Exit is clicked
    QTest::newRow("server stopped, Exit") << false << 0;
    QTest::newRow("server stopped, SIGTERM") << false << int(SIGTERM);
    QTest::newRow("server killed mid-beep, Exit") << true << 0;
    QTest::newRow("server killed mid-beep, SIGTERM") << true << int(SIGTERM);
}

// The real program, its line open, beeps on a server of its own that then stops answering (a stopped
// server holds every call of its clients until libpulse gives up after 30 s) or goes away mid-beep.
void tst_DesktopBeeper::programEndsWhileTheServerHangs()
{
    QFETCH(bool, killed);
    QFETCH(int, signalNumber);
    SoundServer server;
    QVERIFY2(server.start(), qPrintable(server.why()));
    Pty board;
    QVERIFY2(board.isValid(), qPrintable(board.errorString()));
    removeStaleLineLock(board.slavePath());
    QProcess program;
    QProcessEnvironment environment = server.environment();
    environment.insert(QStringLiteral("MCS52_COM1"), board.slavePath());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MCS52_CLICKTALK " " MCS52_CLICKEXIT));
    // A sanitized build wants its runtime first among the libraries; the preloaded ones come before.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    program.setProcessEnvironment(environment);
    m_programSaid.clear();
    program.start(QStringLiteral(MCS52_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QVERIFY2(waitForSaid(program, "clicktalk: clicked"), qPrintable(howItEnded(program)));
    QVERIFY2(!lineLockFile(board.slavePath()).isEmpty(), "no lock file while the line is open");

    // One BEL plays while three wait, 250 ms apart: the server is stopped or killed under the first,
    // seen to start within a few tens of ms, so a waiting one is asked of the server as it is then.
    // Exit asks three more beeps after that in any case.
    QCOMPARE(board.writeNow(QByteArray(kBurstSounds, '\a')), kBurstSounds);
    QTRY_VERIFY_WITH_TIMEOUT(server.started() >= 1, kSoundsMs);
    if (killed)
        server.kill();
    else
        server.suspend();

    QElapsedTimer clock;
    clock.start();
    if (signalNumber)
        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    else
        program.write("exit\n");
    const bool ended = program.waitForFinished(kEndMs);
    qInfo("%s %lld ms after the end was asked for", ended ? "ended" : "still running", clock.elapsed());
    QVERIFY2(ended, qPrintable(howItEnded(program)));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(howItEnded(program)));
    const QString lock = lineLockFile(board.slavePath());
    QVERIFY2(lock.isEmpty(), qPrintable(QStringLiteral("%1 is left behind").arg(lock)));
    QVERIFY2(lineRefusal(board.slavePath()).isEmpty(), qPrintable(lineRefusal(board.slavePath())));
}

QTEST_MAIN(tst_DesktopBeeper)
#include "tst_desktopbeeper.moc"
