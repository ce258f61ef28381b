// SPDX-License-Identifier: MIT
// The terminal measured as a real process: the main window with the real serial layer, on the xcb
// platform of a private X server (Xvfb), fed through a pseudo-terminal, beside `cat` reading a pty
// of the same kind in the same run. Each prints its ratio and the figures it came from.
//   terminal_live trickle   CPU of the window while text arrives one byte at a time at 960 B/s
//                           (9600 baud) and 11,520 B/s, against cat, picocom (a serial terminal
//                           that draws nothing itself) and a reader that reads once a frame and
//                           draws nothing, all on the same trickle; medians of rounds in turns
//   terminal_live flood     16 MiB as fast as the pty takes them, against cat
//   terminal_live memory    the resident size gained per MiB received, over 64 MiB, and the peak
//                           (VmHWM) while they arrive against the size at the end
//   terminal_live typed     a typed line's time from the key to the board, the window idle and while
//                           it takes a flood, in turns
// The window is this program again (`terminal_live window DEVICE BYTES LINES [typed]`): it builds the
// main window as the application does, with quiet beep, messages and starter, and clicks Terminal
// itself, as the line opens only on that click. With `typed` it types a line into the terminal for
// each byte on its standard input, which it watches as it watches the X server's connection.
#include "DevicePort.h"
#include "FileSystem.h"
#include "HeapPolicy.h"
#include "LineEngine.h"
#include "QuietServices.h"
#include "RawLine.h"
#include "Terminal.h"
#include "TerminalView.h"
#include "WindowRig.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;
constexpr qsizetype kLineLength = 80;

// Printable text with a line break every kLineLength bytes, as a board prints it.
QByteArray boardText(qsizetype size)
{
    std::mt19937 random(52);
    std::uniform_int_distribution<int> printable(' ', '~');
    QByteArray text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        text[i] = i % kLineLength == kLineLength - 1 ? '\n' : char(printable(random));
    return text;
}

long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

[[noreturn]] void fail(const char *what)
{
    std::perror(what);
    std::exit(2);
}

double seconds(const timespec &t)
{
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return seconds(t);
}

// CPU time of a whole process, all its threads, to the nanosecond.
double cpuOf(pid_t pid)
{
    clockid_t clock {};
    timespec t {};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return seconds(t);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What each thread of a process has done so far: its time on a core and how often it slept (a
// wait for the line, a timer or the X server) or was made to give its core up. The count of sleeps
// is a wake-up count that the machine's load does not change.
struct ThreadCounts
{
    QByteArray name;
    double cpu = 0; // seconds
    long wakeUps = 0; // voluntary context switches
    long preempted = 0; // involuntary ones
};

std::map<long, ThreadCounts> threadCounts(pid_t pid)
{
    std::map<long, ThreadCounts> counts;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadCounts &thread = counts[tid.toLong()];
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            thread.name = comm.readAll().trimmed();
        QFile schedstat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            thread.cpu = schedstat.readAll().split(' ').first().toDouble() / 1e9;
        QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                thread.wakeUps = line.mid(line.indexOf(':') + 1).trimmed().toLong();
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                thread.preempted = line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return counts;
}

// The counts of a process since an earlier snapshot: its main thread's (the window's) and the line's
// apart.
struct ProcessCounts
{
    ThreadCounts main;
    ThreadCounts line;
    ThreadCounts others;
};

ProcessCounts countsSince(pid_t pid, const std::map<long, ThreadCounts> &before)
{
    ProcessCounts since;
    for (const auto &[tid, now] : threadCounts(pid)) {
        const auto was = before.find(tid);
        const ThreadCounts earlier = was == before.end() ? ThreadCounts {} : was->second;
        ThreadCounts &into = tid == pid ? since.main : now.name == LineEngine::kThreadName ? since.line : since.others;
        into.cpu += now.cpu - earlier.cpu;
        into.wakeUps += now.wakeUps - earlier.wakeUps;
        into.preempted += now.preempted - earlier.preempted;
    }
    return since;
}

// ---- the window, in a process of its own ----

// Types "L<number>" and Enter into the box, as keys.
void typeLine(QWidget *box, int number)
{
    const QString line = QStringLiteral("L%1").arg(number);
    for (const QChar c : line) {
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_L;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(box, &enter);
}

int runWindow(const char *device, qsizetype target, qsizetype heldLines, bool typing)
{
    HeapPolicy::returnLargeBlocks(); // as the program does
    qputenv("MCS52_COM1", device);
    // The machine's own file system: the send frame lists the drives as it is built.
    WindowRig<DevicePort, LocalFileSystem, SilentBeeper, NoMessages, NoStarter> rig;
    DevicePort &port = *rig.m_port;
    MainWindow &window = *rig.buildWindow();
    window.show();
    window.activateWindow();
    Terminal *terminal = window.terminal();
    const auto reportDone = [&] {
        terminal->view()->showFrame();
        terminal->view()->viewport()->repaint();
        std::printf("done %ld %ld\n", statusKiB("VmRSS:"), statusKiB("VmHWM:"));
        std::fflush(stdout);
    };
    bool reported = false;
    const auto checkDone = [&] {
        if (target > 0 && !reported && terminal->textSize() >= target) {
            reported = true;
            reportDone();
        }
    };
    // After the terminal's own handlers: what they took is in the box.
    QObject::connect(&port, &SerialPort::received, checkDone);
    QObject::connect(terminal->view(), &TerminalView::textWanted, checkDone);
    int typed = 0;
    QSocketNotifier keys(STDIN_FILENO, QSocketNotifier::Read);
    keys.setEnabled(typing);
    QObject::connect(&keys, &QSocketNotifier::activated, [&] {
        char command[64];
        const ssize_t n = ::read(STDIN_FILENO, command, sizeof command);
        for (ssize_t i = 0; i < n; ++i)
            typeLine(terminal->box(), typed++);
        if (n == 0)
            keys.setEnabled(false);
    });
    QTimer::singleShot(0, [&] {
        // A session that has run for a while: its lines received before the line opens.
        if (heldLines > 0)
            terminal->display(boardText(heldLines * kLineLength));
        window.talkClick();
        if (!port.isOpen()) {
            std::fprintf(stderr, "the port did not open\n");
            QCoreApplication::exit(2);
            return;
        }
        terminal->view()->showFrame();
        terminal->view()->viewport()->repaint();
        std::printf("ready %ld\n", statusKiB("VmRSS:"));
        std::fflush(stdout);
    });
    return QApplication::exec();
}

// The floor of a reader that shows a trickle at a display's frames: it wakes once a frame, reads what
// came on its standard input (non-blocking) and draws nothing.
int runFrameReader()
{
    constexpr long kFrameNs = 16'000'000;
    std::array<char, 4096> room {};
    timespec next {};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += kFrameNs;
        if (next.tv_nsec >= 1'000'000'000L) {
            next.tv_nsec -= 1'000'000'000L;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) { }
        while (::read(STDIN_FILENO, room.data(), room.size()) > 0) { }
    }
}

// ---- the driver ----

// ownGroup: in a process group of its own, for a program that signals its whole group as it ends.
pid_t spawn(const std::vector<std::string> &args, int in, int out, const std::vector<std::string> &env = {},
    bool ownGroup = false)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (const std::string &e : environment)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        fail(argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// A line of text from a pipe, waiting at most a minute.
std::string readLine(int fd)
{
    std::string line;
    for (;;) {
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, 60000) <= 0) {
            std::fprintf(stderr, "no answer from the window\n");
            std::exit(2);
        }
        char c = 0;
        if (::read(fd, &c, 1) != 1) {
            std::fprintf(stderr, "the window ended\n");
            std::exit(2);
        }
        if (c == '\n')
            return line;
        line += c;
    }
}

// A private X server, on the display number it chooses itself.
class XServer
{
public:
    XServer()
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            fail("pipe");
        m_pid = spawn(
            { "Xvfb", "-displayfd", std::to_string(pipe[1]), "-nolisten", "tcp", "-screen", "0", "1280x1024x24" }, -1,
            -1);
        ::close(pipe[1]);
        const std::string number = readLine(pipe[0]);
        ::close(pipe[0]);
        m_display = ":" + number;
    }
    ~XServer() { stop(m_pid); }
    const std::string &display() const { return m_display; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// A pseudo-terminal in raw mode; its slave side is opened by name by the reader.
class Pty
{
public:
    Pty()
    {
        char name[256] {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            fail("openpty");
        makeRaw(m_slave);
        m_name = name;
    }
    ~Pty()
    {
        ::close(m_master);
        ::close(m_slave);
    }
    const std::string &name() const { return m_name; }
    int master() const { return m_master; }
    // Bytes written that the reader has not taken yet.
    int waiting() const
    {
        int n = 0;
        ioctl(m_slave, FIONREAD, &n);
        return n;
    }
    void writeAll(const QByteArray &bytes) const
    {
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_master, p, size_t(std::min<qsizetype>(left, 64 * 1024)));
            if (n <= 0)
                fail("write");
            p += n;
            left -= n;
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

// The window under the X server, reading a pty; ready when its line is open.
class WindowProcess
{
public:
    WindowProcess(const char *self, const XServer &x, const Pty &pty, qsizetype target, qsizetype heldLines = 0,
        bool typing = false)
    {
        int pipe[2];
        int keys[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0 || ::pipe2(keys, O_CLOEXEC) != 0)
            fail("pipe");
        std::vector<std::string> args { self, "window", pty.name(), std::to_string(target), std::to_string(heldLines) };
        if (typing)
            args.emplace_back("typed");
        m_pid = spawn(args, keys[0], pipe[1], { "DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb" });
        ::close(pipe[1]);
        ::close(keys[0]);
        m_out = pipe[0];
        m_keys = keys[1];
        const std::string ready = readLine(m_out);
        m_readyKiB = std::atol(ready.c_str() + 6);
    }
    ~WindowProcess()
    {
        stop(m_pid);
        ::close(m_out);
        ::close(m_keys);
    }
    pid_t pid() const { return m_pid; }
    // Asks the window to type one line.
    void pressKeys() const
    {
        if (::write(m_keys, "k", 1) != 1)
            fail("write");
    }
    long readyKiB() const { return m_readyKiB; }
    // "done RSS HWM", once the window holds and shows all the bytes.
    std::pair<long, long> waitDone() const
    {
        const std::string done = readLine(m_out);
        long rss = 0;
        long hwm = 0;
        std::sscanf(done.c_str(), "done %ld %ld", &rss, &hwm);
        return { rss, hwm };
    }

private:
    pid_t m_pid = 0;
    int m_out = -1;
    int m_keys = -1;
    long m_readyKiB = 0;
};

// A reader of a pty that draws nothing: cat into /dev/null, this program reading once a frame, or
// picocom, a serial terminal, with its output into /dev/null and a keyboard that never types.
class ReaderProcess
{
public:
    enum class Kind { Cat, FrameReader, Picocom };

    ReaderProcess(const Pty &pty, Kind kind, const char *self = nullptr, double rate = 0)
    {
        const int in = ::open(
            pty.name().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (kind == Kind::FrameReader ? O_NONBLOCK : 0));
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (kind == Kind::Cat) {
            m_pid = spawn({ "cat" }, in, out);
        } else if (kind == Kind::FrameReader) {
            m_pid = spawn({ self, "framereader" }, in, out);
        } else {
            int keys[2];
            if (::pipe2(keys, O_CLOEXEC) != 0)
                fail("pipe");
            m_keys = keys[1];
            const std::string baud = std::to_string(qint64(rate) * 10);
            m_pid = spawn({ "picocom", "--quiet", "--nolock", "--baud", baud, pty.name() }, keys[0], out, {}, true);
            ::close(keys[0]);
        }
        ::close(in);
        ::close(out);
    }
    ~ReaderProcess()
    {
        stop(m_pid);
        if (m_keys >= 0)
            ::close(m_keys);
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
    int m_keys = -1;
};

bool picocomFound()
{
    for (const QByteArray &folder : qgetenv("PATH").split(':')) {
        if (::access((folder + "/picocom").constData(), X_OK) == 0)
            return true;
    }
    return false;
}

// Writes one byte at a time to each pty, `rate` bytes a second each, until told to stop. A writer
// woken late catches up, still a byte a write.
class PacedWriter
{
public:
    PacedWriter(std::vector<const Pty *> ptys, double rate)
        : m_thread([this, ptys, rate] {
            const QByteArray text = boardText(kMiB);
            timespec next {};
            clock_gettime(CLOCK_MONOTONIC, &next);
            const long stepNs = long(1e9 / rate);
            for (qsizetype i = 0; !m_stop; i = (i + 1) % text.size()) {
                next.tv_nsec += stepNs;
                if (next.tv_nsec >= 1000000000L) {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) { }
                for (const Pty *pty : ptys) {
                    if (::write(pty->master(), text.constData() + i, 1) != 1)
                        fail("write");
                }
                ++m_written;
            }
        })
    { }
    ~PacedWriter()
    {
        m_stop = true;
        m_thread.join();
    }
    qint64 written() const { return m_written; }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_written { 0 };
    std::thread m_thread;
};

double envSeconds(const char *name, double fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : value.toDouble();
}

// A trickle's case: its rate and the lines the terminal holds when it starts.
struct TrickleCase
{
    double rate;
    qsizetype heldLines;
};

// What one round of a case measured, each reader's CPU in percent of a core.
struct TrickleRound
{
    double window = 0;
    double cat = 0;
    double picocom = 0;
    double frameReader = 0;
    double x = 0;
    double achieved = 0; // bytes a second
    double mainWakeUps = 0; // a second
    double lineWakeUps = 0;
    double otherWakeUps = 0;
};

TrickleRound trickleRound(const char *self, const XServer &x, TrickleCase c, double seconds, bool withPicocom)
{
    using Kind = ReaderProcess::Kind;
    Pty windowPty;
    Pty catPty;
    Pty framePty;
    Pty picocomPty;
    WindowProcess window(self, x, windowPty, 0, c.heldLines);
    ReaderProcess cat(catPty, Kind::Cat);
    ReaderProcess frameReader(framePty, Kind::FrameReader, self);
    std::optional<ReaderProcess> picocom;
    std::vector<const Pty *> lines { &windowPty, &catPty, &framePty };
    if (withPicocom) {
        picocom.emplace(picocomPty, Kind::Picocom, self, c.rate);
        lines.push_back(&picocomPty);
    }
    PacedWriter writer(lines, c.rate);
    // The first second fills the font caches and lets the window settle.
    usleep(1000000);
    const std::vector<pid_t> pids { window.pid(), cat.pid(), frameReader.pid(), picocom ? picocom->pid() : 0, x.pid() };
    std::vector<double> cpuStart;
    for (const pid_t pid : pids)
        cpuStart.push_back(pid > 0 ? cpuOf(pid) : 0);
    const auto threadsStart = threadCounts(window.pid());
    const qint64 writtenStart = writer.written();
    const double start = now();
    usleep(useconds_t(seconds * 1e6));
    const double wall = now() - start;
    const auto percent = [&](size_t i) { return pids[i] > 0 ? (cpuOf(pids[i]) - cpuStart[i]) / wall * 100 : 0; };
    const ProcessCounts threads = countsSince(window.pid(), threadsStart);
    return { percent(0), percent(1), percent(3), percent(2), percent(4), double(writer.written() - writtenStart) / wall,
        double(threads.main.wakeUps) / wall, double(threads.line.wakeUps) / wall,
        double(threads.others.wakeUps) / wall };
}

// The median over the rounds of one figure.
double medianOf(const std::vector<TrickleRound> &rounds, double TrickleRound::*figure)
{
    std::vector<double> values;
    for (const TrickleRound &round : rounds)
        values.push_back(round.*figure);
    return median(values);
}

void printTrickle(TrickleCase c, const std::vector<TrickleRound> &rounds, double seconds, bool withPicocom)
{
    const auto m = [&](double TrickleRound::*figure) { return medianOf(rounds, figure); };
    const double window = m(&TrickleRound::window);
    char name[32];
    std::snprintf(name, sizeof name, "trickle%.0f", c.rate);
    char picocom[96] = "picocom left out";
    if (withPicocom)
        std::snprintf(picocom, sizeof picocom, "%.2fx picocom's %.2f%% (goal at most 0.5x)",
            window / m(&TrickleRound::picocom), m(&TrickleRound::picocom));
    std::printf("%-12s ratio %.2f  (mcs52 %.2f%% of a core vs cat %.2f%%; %s; %.1fx a reader once a frame, %.2f%% "
                "(goal at most 5x); the X server %.2f%%; %.0f B/s; medians of %zu rounds of %.0f s in turns; %s; "
                "wake-ups a second: the window's thread %.1f, the line's %.1f, the others %.1f)\n",
        name, window / m(&TrickleRound::cat), window, m(&TrickleRound::cat), picocom,
        window / m(&TrickleRound::frameReader), m(&TrickleRound::frameReader), m(&TrickleRound::x),
        m(&TrickleRound::achieved), rounds.size(), seconds,
        c.heldLines > 0 ? "the terminal held 10,000 lines" : "the terminal empty at the start",
        m(&TrickleRound::mainWakeUps), m(&TrickleRound::lineWakeUps), m(&TrickleRound::otherWakeUps));
}

int benchTrickle(const char *self)
{
    const double seconds = envSeconds("MCS52_TRICKLE_SECONDS", 4);
    const int rounds = std::max(1, int(envSeconds("MCS52_TRICKLE_ROUNDS", 5)));
    const bool withPicocom = picocomFound();
    if (!withPicocom) {
        if (qEnvironmentVariableIsSet("CI")) {
            std::fprintf(stderr, "trickle: picocom not found (tools/deps.sh installs it)\n");
            return 2;
        }
        std::printf("trickle: picocom not found, its figure left out (tools/deps.sh installs it)\n");
    }
    XServer x;
    const std::vector<TrickleCase> cases { { 960, 0 }, { 11520, 0 }, { 960, 10000 }, { 11520, 10000 } };
    std::vector<std::vector<TrickleRound>> measured(cases.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < cases.size(); ++i)
            measured[i].push_back(trickleRound(self, x, cases[i], seconds, withPicocom));
    }
    for (size_t i = 0; i < cases.size(); ++i)
        printTrickle(cases[i], measured[i], seconds, withPicocom);
    std::fflush(stdout);
    return 0;
}

double catFlood(const QByteArray &bytes)
{
    Pty pty;
    ReaderProcess cat(pty, ReaderProcess::Kind::Cat);
    const double start = now();
    pty.writeAll(bytes);
    // The writer is done when the last bytes sit in the pty; cat has them when none wait.
    while (pty.waiting() > 0)
        usleep(50);
    return now() - start;
}

int benchFlood(const char *self)
{
    constexpr int kRounds = 3;
    const QByteArray bytes = boardText(16 * kMiB);
    const qsizetype shown = bytes.size() + bytes.count('\n');
    XServer x;
    std::vector<double> windowTimes;
    std::vector<double> catTimes;
    std::vector<double> busy;
    // Per MiB: each a median over the rounds.
    std::vector<double> mainCpu;
    std::vector<double> lineCpu;
    std::vector<double> otherCpu;
    std::vector<double> mainWakeUps;
    std::vector<double> lineWakeUps;
    std::vector<double> otherWakeUps;
    std::vector<double> xCpu;
    for (int round = 0; round < kRounds; ++round) {
        catTimes.push_back(catFlood(bytes));
        Pty pty;
        WindowProcess window(self, x, pty, shown);
        const double cpu = cpuOf(window.pid());
        const auto threadsStart = threadCounts(window.pid());
        const double xStart = cpuOf(x.pid());
        const double start = now();
        std::thread writer([&] { pty.writeAll(bytes); });
        window.waitDone();
        windowTimes.push_back(now() - start);
        busy.push_back((cpuOf(window.pid()) - cpu) / windowTimes.back() * 100);
        const ProcessCounts threads = countsSince(window.pid(), threadsStart);
        const double mib = double(bytes.size()) / double(kMiB);
        mainCpu.push_back(threads.main.cpu * 1000 / mib);
        lineCpu.push_back(threads.line.cpu * 1000 / mib);
        otherCpu.push_back(threads.others.cpu * 1000 / mib);
        mainWakeUps.push_back(double(threads.main.wakeUps) / mib);
        lineWakeUps.push_back(double(threads.line.wakeUps) / mib);
        otherWakeUps.push_back(double(threads.others.wakeUps) / mib);
        xCpu.push_back((cpuOf(x.pid()) - xStart) * 1000 / mib);
        writer.join();
    }
    std::sort(busy.begin(), busy.end());
    std::sort(windowTimes.begin(), windowTimes.end());
    std::sort(catTimes.begin(), catTimes.end());
    const double windowRate = double(bytes.size()) / windowTimes[kRounds / 2] / 1e6;
    const double catRate = double(bytes.size()) / catTimes[kRounds / 2] / 1e6;
    std::printf("%-12s ratio %.2f  (mcs52 %.1f MB/s vs cat %.1f MB/s; 16 MiB, median of %d in turns; "
                "mcs52 busy %.0f%% of a core; a MiB cost the window's thread %.2f ms and %.0f wake-ups, "
                "the line's %.2f ms and %.0f, the others %.2f ms and %.0f, the X server %.2f ms)\n",
        "flood", windowRate / catRate, windowRate, catRate, kRounds, busy[kRounds / 2], median(mainCpu),
        median(mainWakeUps), median(lineCpu), median(lineWakeUps), median(otherCpu), median(otherWakeUps),
        median(xCpu));
    return 0;
}

int benchMemory(const char *self)
{
    const QByteArray bytes = boardText(64 * kMiB);
    const qsizetype shown = bytes.size() + bytes.count('\n');
    XServer x;
    Pty pty;
    WindowProcess window(self, x, pty, shown);
    std::thread writer([&] { pty.writeAll(bytes); });
    const auto [rss, hwm] = window.waitDone();
    writer.join();
    // In MB of 10^6 bytes per MiB received, as the goal is set; the text itself costs 1.05.
    const auto mb = [](long kib) { return double(kib) * 1024 / 1e6; };
    const double perMiB = mb(rss - window.readyKiB()) / double(bytes.size() / kMiB);
    std::printf("%-12s ratio %.3f  (MB per MiB received: %.1f MB more after 64 MiB than the %.1f MB before; "
                "goal <= 1.15: %s)\n",
        "memory", perMiB, mb(rss - window.readyKiB()), mb(window.readyKiB()), perMiB <= 1.15 ? "met" : "not met");
    std::printf("%-12s ratio %.3f  (peak %.1f MB vs %.1f MB at the end; goal peak equal to the end: %s)\n",
        "memorypeak", double(hwm) / double(rss), mb(hwm), mb(rss), hwm <= rss ? "met" : "not met");
    return 0;
}

// Reads what the window sends to the board and notes when each typed line "L<number>\r" arrives.
class TypedLines
{
public:
    explicit TypedLines(const Pty &pty)
        : m_thread([this, fd = pty.master()] {
            std::string line;
            char buffer[4096];
            while (!m_stop) {
                pollfd p { fd, POLLIN, 0 };
                if (poll(&p, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (ssize_t i = 0; i < n; ++i) {
                    if (buffer[i] != '\r') {
                        line += buffer[i];
                        continue;
                    }
                    const std::lock_guard lock(m_mutex);
                    if (line.size() > 1 && line[0] == 'L')
                        m_arrived[std::atoi(line.c_str() + 1)] = now();
                    line.clear();
                }
            }
        })
    { }
    ~TypedLines()
    {
        m_stop = true;
        m_thread.join();
    }
    // When line number arrived, waiting up to 10 s; -1 if it did not.
    double arrival(int number)
    {
        for (int i = 0; i < 10000; ++i) {
            {
                const std::lock_guard lock(m_mutex);
                const auto found = m_arrived.find(number);
                if (found != m_arrived.end())
                    return found->second;
            }
            usleep(1000);
        }
        return -1;
    }

private:
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::map<int, double> m_arrived;
    std::thread m_thread;
};

int benchTyped(const char *self)
{
    constexpr int kLines = 30;
    constexpr useconds_t kEveryUs = 30000;
    XServer x;
    Pty pty;
    WindowProcess window(self, x, pty, 0, 0, true);
    TypedLines lines(pty);
    usleep(500000); // the window settles
    int number = 0;
    const auto typeSome = [&] {
        std::vector<double> latencies;
        for (int i = 0; i < kLines; ++i, ++number) {
            const double pressed = now();
            window.pressKeys();
            const double arrived = lines.arrival(number);
            if (arrived < 0) {
                std::fprintf(stderr, "typed line %d did not arrive\n", number);
                std::exit(2);
            }
            latencies.push_back((arrived - pressed) * 1000);
            usleep(kEveryUs);
        }
        return latencies;
    };
    const std::vector<double> idle = typeSome();
    std::atomic<bool> flooding { true };
    std::atomic<qint64> flooded { 0 };
    std::thread flood([&] {
        const QByteArray text = boardText(kMiB);
        while (flooding) {
            pty.writeAll(text);
            flooded += text.size();
        }
    });
    usleep(200000); // the flood under way
    const double floodStart = now();
    const std::vector<double> busy = typeSome();
    const double floodSeconds = now() - floodStart;
    flooding = false;
    flood.join();
    std::printf("%-12s ratio %.2f  (goal at most 1: a typed line to the board: median %.2f ms during a flood of "
                "%.0f MB/s, %.2f ms idle; the longest %.2f and %.2f ms; %d lines each)\n",
        "typed", median(busy) / median(idle), median(busy), double(flooded) / floodSeconds / 1e6, median(idle),
        *std::max_element(busy.begin(), busy.end()), *std::max_element(idle.begin(), idle.end()), kLines);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "framereader")
        return runFrameReader();
    if (which == "window" && argc > 4) {
        QApplication app(argc, argv);
        return runWindow(argv[2], qsizetype(std::atoll(argv[3])), qsizetype(std::atoll(argv[4])),
            argc > 5 && std::string(argv[5]) == "typed");
    }
    // Output to the window's pipe must not kill the driver if the window has gone.
    signal(SIGPIPE, SIG_IGN);
    const char *self = "/proc/self/exe";
    if (which == "trickle")
        return benchTrickle(self);
    if (which == "flood")
        return benchFlood(self);
    if (which == "memory")
        return benchMemory(self);
    if (which == "typed")
        return benchTyped(self);
    std::fprintf(stderr, "usage: terminal_live trickle|flood|memory|typed\n");
    return 2;
}
