// SPDX-License-Identifier: MIT
// Benchmarks of a file download, each printing its ratio and the two times it came from:
//   filesend_bench send [MiB]  a file (8 MiB) sent through the main window to a reader on the other side
//                              of a pseudo-terminal, vs `cat file > pty` with the same reader; also the
//                              write() calls of the process during the send (/proc/self/io: the window's
//                              thread and the line's engine)
//   filesend_bench echo [MiB]  the click on the frame's Download for a file (4 MiB): reading it,
//                              queueing it and showing its echo, then the last byte at the reader
#include "Beeper.h"
#include "DevicePort.h"
#include "FileSystem.h"
#include "MessageBox.h"
#include "ProgramStarter.h"
#include "QuietServices.h"
#include "Terminal.h"
#include "WindowRig.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kRounds = 5; // the best of these counts, as the machines are shared

using Clock = std::chrono::steady_clock;

// A pseudo-terminal whose master side a thread reads until the expected count has come, noting when.
class Reader
{
public:
    Reader()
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
        m_name = name;
    }
    ~Reader()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_master);
        ::close(m_slave);
    }
    const char *name() const { return m_name.constData(); }
    int slave() const { return m_slave; }

    void expect(qint64 count)
    {
        m_done = false;
        m_thread = std::thread([this, count] {
            std::vector<char> buffer(64 * 1024);
            qint64 got = 0;
            while (got < count) {
                const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                got += n;
            }
            m_end = Clock::now();
            m_got = got;
            m_done = true;
        });
    }
    bool done() const { return m_done; }
    // Waits for the reader; the time of its last byte and the bytes it had.
    Clock::time_point finish(qint64 *got)
    {
        m_thread.join();
        *got = m_got;
        return m_end;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_name;
    std::thread m_thread;
    std::atomic<bool> m_done { false };
    Clock::time_point m_end;
    qint64 m_got = 0;
};

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Write calls made so far by the process, threads that have ended included.
qint64 writeCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

QString writeRandomFile(const QTemporaryDir &dir, qint64 size)
{
    std::mt19937 random(52);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(random() & 0xff);
    const QString path = dir.filePath(QStringLiteral("send.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    return path;
}

double catToPty(const QString &path, qint64 size)
{
    Reader reader;
    reader.expect(size);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, reader.slave(), STDOUT_FILENO);
    const QByteArray file = QFile::encodeName(path);
    char cat[] = "cat";
    char *argv[] = { cat, const_cast<char *>(file.constData()), nullptr };
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) {
        std::perror("cat");
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    qint64 got = 0;
    const auto end = reader.finish(&got);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != size) {
        std::fprintf(stderr, "cat: %lld of %lld bytes\n", got, size);
        std::exit(2);
    }
    return msBetween(start, end);
}

struct Send
{
    double clickMs = 0; // the click on Download: read, queue, echo
    double totalMs = 0; // until the reader has the last byte
    qint64 writeCalls = 0;
};

// The main window with the real serial layer, the port opened by the top-row Download.
struct Window
{
    WindowRig<DevicePort, LocalFileSystem, SilentBeeper, NoMessages, NoStarter> rig;
    LocalFileSystem &files = *rig.m_files;
    DevicePort &port = *rig.m_port;
    MainWindow &window = *rig.buildWindow();

    Send send(const QString &path, qint64 size)
    {
        Reader reader;
        qputenv("MCS52_COM1", reader.name());
        window.findChild<QPushButton *>(QStringLiteral("send"))->click();
        if (!port.isOpen()) {
            std::fprintf(stderr, "the port did not open\n");
            std::exit(2);
        }
        window.findChild<QLineEdit *>(QStringLiteral("Choose"))->setText(path);
        QCoreApplication::processEvents();
        reader.expect(size);
        Send result;
        const qint64 callsBefore = writeCalls();
        const auto start = Clock::now();
        window.findChild<QPushButton *>(QStringLiteral("Download"))->click();
        result.clickMs = msBetween(start, Clock::now());
        while (!reader.done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        qint64 got = 0;
        result.totalMs = msBetween(start, reader.finish(&got));
        result.writeCalls = writeCalls() - callsBefore;
        window.findChild<QPushButton *>(QStringLiteral("Cancel"))->click();
        if (got != size) {
            std::fprintf(stderr, "send: %lld of %lld bytes\n", got, size);
            std::exit(2);
        }
        return result;
    }
};

int sendBenchmark(qint64 mib)
{
    const qint64 size = mib * kMiB;
    QTemporaryDir dir;
    const QString path = writeRandomFile(dir, size);
    Window w;
    w.window.show();
    QCoreApplication::processEvents();
    double baseline = 1e300;
    Send best { 0, 1e300, 0 };
    for (int round = 0; round < kRounds; ++round) {
        baseline = std::min(baseline, catToPty(path, size));
        const Send run = w.send(path, size);
        if (run.totalMs < best.totalMs)
            best = run;
    }
    std::printf("send       ratio %.3f  (%.3f ms vs baseline cat %.3f ms, %lld MiB)\n", best.totalMs / baseline,
        best.totalMs, baseline, mib);
    // After the click, when the echo is on screen, only the line is left; the line may also have
    // taken the last byte while the click still built the echo.
    const double drainMs = best.totalMs - best.clickMs;
    if (drainMs >= 0)
        std::printf("drain      ratio %.3f  (%.3f ms after the click vs baseline cat %.3f ms)\n", drainMs / baseline,
            drainMs, baseline);
    else
        std::printf("drain      none: the last byte was at the reader %.3f ms before the click ended\n", -drainMs);
    std::printf("send       %.0f bytes per write() (%lld write calls of the process for %lld bytes; "
                "the click itself %.3f ms)\n",
        double(size) / double(std::max<qint64>(best.writeCalls, 1)), best.writeCalls, size, best.clickMs);
    return 0;
}

int echoBenchmark(qint64 mib)
{
    const qint64 size = mib * kMiB;
    QTemporaryDir dir;
    const QString path = writeRandomFile(dir, size);
    Window w;
    w.window.show();
    QCoreApplication::processEvents();
    Send best { 1e300, 1e300, 0 };
    for (int round = 0; round < kRounds; ++round) {
        const Send run = w.send(path, size);
        if (run.totalMs < best.totalMs)
            best = run;
    }
    std::printf("echo       %.3f ms to read, queue and echo %lld MiB; last byte at the reader after %.3f ms\n",
        best.clickMs, mib, best.totalMs);

    // Where the click's time goes.
    Terminal *terminal = w.window.terminal();
    double readMs = 1e300, clearMs = 1e300, displayMs = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        QByteArray bytes;
        auto start = Clock::now();
        w.files.readFile(path, &bytes);
        readMs = std::min(readMs, msBetween(start, Clock::now()));
        start = Clock::now();
        terminal->clearText();
        clearMs = std::min(clearMs, msBetween(start, Clock::now()));
        start = Clock::now();
        terminal->display(bytes);
        displayMs = std::min(displayMs, msBetween(start, Clock::now()));
        QCoreApplication::processEvents();
    }
    std::printf("echo       of which: read the file %.3f ms, empty the terminal %.3f ms, display %.3f ms\n", readMs,
        clearMs, displayMs);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString which = args.value(1);
    bool ok = false;
    const qint64 mib = args.value(2).toLongLong(&ok);
    if (which == QLatin1String("send"))
        return sendBenchmark(ok ? mib : 8);
    if (which == QLatin1String("echo"))
        return echoBenchmark(ok ? mib : 4);
    std::fprintf(stderr, "usage: filesend_bench send|echo [MiB]\n");
    return 2;
}
