// SPDX-License-Identifier: MIT
// What BEL bytes cost the window thread, with the real beeper. Each line prints its ratio and the
// two times it came from.
//   beep_bench [server|none]
//     server  a sound server of the benchmark's own (PulseAudio on a null sink, private folders)
//     none    no sound server to be found: the beeper falls back to the window's own beep
//   bel   a 4 MiB random binary (about 16,384 BELs) through the terminal's display, vs the same bytes
//         with each BEL replaced
//   burst 16,384 BELs alone through display, vs as many other bytes
//   over  Download of that file to a pseudo-terminal nobody reads, Over clicked at once: from the
//         click on Download until the line is closed, vs the same for the file without BELs
#include "DesktopBeeper.h"
#include "DevicePort.h"
#include "FileSystem.h"
#include "QuietServices.h"
#include "Terminal.h"
#include "WindowRig.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <random>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr qint64 kSize = 4 * 1024 * 1024;
constexpr qsizetype kBurst = 16384;
constexpr int kRounds = 5; // the best of these counts, as the machines are shared
constexpr char kBel = '\a';
constexpr char kInstead = '\x06';

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// PulseAudio on a null sink, in folders of its own; the beeper finds it through PULSE_SERVER.
class SoundServer
{
public:
    ~SoundServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished();
        }
    }

    QString start()
    {
        const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (pulseaudio.isEmpty())
            return QStringLiteral("pulseaudio is not installed");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.remove(QStringLiteral("DISPLAY"));
        m_server.setProcessEnvironment(environment);
        // A server left behind by a run that crashed would run on for good.
        m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(pulseaudio,
            { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix"), QStringLiteral("-L"),
                QStringLiteral("module-null-sink") });
        const QString socket = m_runtime.path() + QStringLiteral("/pulse/native");
        const QDeadlineTimer deadline(10000);
        while (!QFileInfo::exists(socket)) {
            if (m_server.state() == QProcess::NotRunning || deadline.hasExpired())
                return QStringLiteral("pulseaudio did not start: ") + QString::fromLocal8Bit(m_server.readAll());
            QThread::msleep(10);
        }
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
        return {};
    }

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    QProcess m_server;
};

// The other end of the line, which reads nothing: a send stays under way until Over.
class DeafLine
{
public:
    DeafLine()
    {
        char name[256] {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(2);
        }
        termios raw {};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        qputenv("MCS52_COM1", name);
    }
    ~DeafLine()
    {
        ::close(m_master);
        ::close(m_slave);
    }
    // What the last round left in the pty goes, so that each round starts alike.
    void empty()
    {
        char buffer[65536];
        while (::read(m_master, buffer, sizeof buffer) > 0) { }
    }

private:
    int m_master = -1;
    int m_slave = -1;
};

QByteArray randomBytes()
{
    std::mt19937 random(52);
    QByteArray bytes(kSize, Qt::Uninitialized);
    for (qint64 i = 0; i < kSize; ++i)
        bytes[i] = char(random() & 0xff);
    return bytes;
}

QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    return path;
}

// The main window with the real beeper and the real serial layer.
struct Window
{
    WindowRig<DevicePort, LocalFileSystem, DesktopBeeper, NoMessages, NoStarter> rig;
    DevicePort &port = *rig.m_port;
    MainWindow &window = *rig.buildWindow();

    QPushButton *button(const char *name) { return window.findChild<QPushButton *>(QLatin1String(name)); }

    double display(const QByteArray &bytes)
    {
        Terminal *terminal = window.terminal();
        terminal->clearText();
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        terminal->display(bytes);
        const double ms = msSince(start);
        QCoreApplication::processEvents();
        return ms;
    }

    // From the click on Download until the line is closed by an Over clicked right after it.
    double over(DeafLine &line, const QString &path)
    {
        line.empty();
        button("send")->click();
        if (!port.isOpen()) {
            std::fprintf(stderr, "the port did not open\n");
            std::exit(2);
        }
        window.findChild<QLineEdit *>(QStringLiteral("Choose"))->setText(path);
        QCoreApplication::processEvents();
        QPushButton *over = button("Cancel");
        const auto start = Clock::now();
        QMetaObject::invokeMethod(over, &QPushButton::click, Qt::QueuedConnection);
        button("Download")->click();
        while (port.isOpen())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return msSince(start);
    }
};

void printLine(const char *name, double measured, double baseline, const char *what)
{
    std::printf(
        "%-10s ratio %.3f  (%.3f ms vs baseline %.3f ms, %s)\n", name, measured / baseline, measured, baseline, what);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = QCoreApplication::arguments().value(1, QStringLiteral("server"));
    SoundServer server;
    if (mode == QLatin1String("server")) {
        if (const QString why = server.start(); !why.isEmpty()) {
            std::printf("beep       no sound server, left out: %s\n", qPrintable(why));
            return 0;
        }
    } else if (mode == QLatin1String("none")) {
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    } else {
        std::fprintf(stderr, "usage: beep_bench [server|none]\n");
        return 2;
    }

    const QByteArray bells = randomBytes();
    QByteArray quiet = bells;
    std::replace(quiet.begin(), quiet.end(), kBel, kInstead);
    const qsizetype belCount = std::count(bells.begin(), bells.end(), kBel);
    QTemporaryDir dir;
    const QString bellsPath = writeFile(dir, "bells.bin", bells);
    const QString quietPath = writeFile(dir, "quiet.bin", quiet);

    DeafLine line;
    Window w;
    w.window.show();
    QCoreApplication::processEvents();

    // The first BELs also start the beeper's player, which finds the sound server or finds none. The
    // terminal has shown the same amount of text once before, as in the rounds that follow.
    w.display(quiet);
    const double firstMs = w.display(bells);
    double bellsMs = 1e300, quietMs = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        quietMs = std::min(quietMs, w.display(quiet));
        bellsMs = std::min(bellsMs, w.display(bells));
    }
    const QByteArray what = QStringLiteral("%1 BELs in 4 MiB, sound: %2; the first time %3 ms, %4 ms more than the "
                                           "baseline")
                                .arg(belCount)
                                .arg(mode)
                                .arg(firstMs, 0, 'f', 3)
                                .arg(firstMs - quietMs, 0, 'f', 3)
                                .toLocal8Bit();
    printLine("bel", bellsMs, quietMs, what.constData());

    // The BELs alone: 16,384 of them at once against as many other bytes.
    const QByteArray burst(kBurst, kBel);
    const QByteArray noBurst(kBurst, kInstead);
    double burstMs = 1e300, noBurstMs = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        noBurstMs = std::min(noBurstMs, w.display(noBurst));
        burstMs = std::min(burstMs, w.display(burst));
    }
    printLine("burst", burstMs, noBurstMs, "16,384 BELs at once, vs as many other bytes");

    double overBellsMs = 1e300, overQuietMs = 1e300, overWorstMs = 0;
    for (int round = 0; round < kRounds; ++round) {
        overQuietMs = std::min(overQuietMs, w.over(line, quietPath));
        const double ms = w.over(line, bellsPath);
        overBellsMs = std::min(overBellsMs, ms);
        overWorstMs = std::max(overWorstMs, ms);
    }
    const QByteArray overWhat
        = QStringLiteral("Download of the 4 MiB file, Over at once, until the line is closed; the worst of %1: %2 ms")
              .arg(kRounds)
              .arg(overWorstMs, 0, 'f', 3)
              .toLocal8Bit();
    printLine("over", overBellsMs, overQuietMs, overWhat.constData());
    return 0;
}
