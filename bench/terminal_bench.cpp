// SPDX-License-Identifier: MIT
// Benchmarks of the terminal, each printing its ratio and the two times it came from:
//   terminal_bench append     4 KiB appended to a terminal holding 64 MiB vs to an empty one
//   terminal_bench pty        16 MiB from a pseudo-terminal into the main window vs cat reading one
//   terminal_bench longline   a 1 MiB line without a break vs the same bytes broken every 80
//                             (`longline N`: N MiB)
//   terminal_bench memory     resident size after 64 MiB of received text vs the empty terminal
//   terminal_bench plaintext  the same long line in a QPlainTextEdit, for comparison
#include "Beeper.h"
#include "DevicePort.h"
#include "FileSystem.h"
#include "MessageBox.h"
#include "ProgramStarter.h"
#include "QuietServices.h"
#include "RawLine.h"
#include "Terminal.h"
#include "TerminalView.h"
#include "WindowRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <random>
#include <signal.h>
#include <spawn.h>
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

// Printable text, a line break every kLineLength bytes when asked.
QByteArray boardText(qsizetype size, bool breaks)
{
    std::mt19937 random(52);
    std::uniform_int_distribution<int> printable(' ', '~');
    QByteArray text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        text[i] = breaks && i % kLineLength == kLineLength - 1 ? '\n' : char(printable(random));
    return text;
}

qsizetype shownSize(const QByteArray &received)
{
    return received.size() + received.count('\n');
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

void report(const char *name, double measured, double baseline, const char *unit = "ms")
{
    std::printf(
        "%-10s ratio %.3f  (%.3f %s vs baseline %.3f %s)\n", name, measured / baseline, measured, unit, baseline, unit);
    std::fflush(stdout);
}

// The main window with the real serial layer, its terminal shown.
struct Window
{
    WindowRig<DevicePort, LocalFileSystem, SilentBeeper, NoMessages, NoStarter> rig;
    DevicePort &port = *rig.m_port;
    MainWindow &window = *rig.buildWindow();
    Terminal *terminal = window.terminal();
    TerminalView *view = terminal->view();

    Window()
    {
        window.show();
        settle();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        view->showFrame();
        view->viewport()->repaint();
    }
};

// A pseudo-terminal whose slave side a reader opens by name; the master side is written from a
// thread as fast as the reader takes the bytes.
class Pty
{
public:
    Pty()
    {
        char name[256] {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(2);
        }
        makeRaw(m_slave);
        m_name = name;
    }
    ~Pty()
    {
        if (m_writer.joinable())
            m_writer.join();
        ::close(m_master);
        ::close(m_slave);
    }
    const char *name() const { return m_name.constData(); }
    int slave() const { return m_slave; }
    void startWriting(const QByteArray &bytes)
    {
        m_done = false;
        m_writer = std::thread([this, bytes] {
            const char *p = bytes.constData();
            qsizetype left = bytes.size();
            while (left > 0) {
                const ssize_t n = ::write(m_master, p, size_t(std::min<qsizetype>(left, 64 * 1024)));
                if (n <= 0)
                    break;
                p += n;
                left -= n;
            }
            m_done = true;
        });
    }
    bool done() const { return m_done; }
    void join() { m_writer.join(); }

private:
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_name;
    std::thread m_writer;
    std::atomic<bool> m_done { false };
};

struct Run
{
    qint64 ns = 0;
    qint64 longestStallNs = 0;
};

// Sends the bytes through a pty into the window's terminal; done when the last byte is in the box and
// painted. A timer ticking every 10 ms records the longest time the event loop did not answer.
Run receiveThroughPty(Window &w, const QByteArray &bytes)
{
    Pty pty;
    qputenv("MCS52_COM1", pty.name());
    w.window.talkClick();
    if (!w.port.isOpen()) {
        std::fprintf(stderr, "the port did not open\n");
        std::exit(2);
    }
    const qsizetype target = w.terminal->textSize() + shownSize(bytes);
    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer tick;
    Run run;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longestStallNs = std::max(run.longestStallNs, tick.nsecsElapsed());
        tick.start();
    });
    // After the terminal's own handlers: what they took is in the box.
    const auto checkDone = [&] {
        if (w.terminal->textSize() >= target)
            loop.quit();
    };
    const auto received = QObject::connect(&w.port, &SerialPort::received, checkDone);
    const auto framed = QObject::connect(w.view, &TerminalView::textWanted, checkDone);
    clock.start();
    tick.start();
    ticker.start();
    pty.startWriting(bytes);
    loop.exec();
    w.settle();
    run.ns = clock.nsecsElapsed();
    run.longestStallNs = std::max(run.longestStallNs, tick.nsecsElapsed());
    QObject::disconnect(received);
    QObject::disconnect(framed);
    pty.join();
    w.window.talkClick();
    return run;
}

// cat reading a pty of the same kind into /dev/null, until the last byte is taken.
qint64 catThroughPty(const QByteArray &bytes)
{
    Pty pty;
    const int in = ::open(pty.name(), O_RDONLY | O_NOCTTY);
    const int out = ::open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    char cat[] = "cat";
    char *argv[] = { cat, nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) {
        std::perror("cat");
        std::exit(2);
    }
    ::close(in);
    ::close(out);
    QElapsedTimer clock;
    clock.start();
    pty.startWriting(bytes);
    pty.join();
    // The writer is done when the last bytes sit in the pty; cat has them when none wait.
    for (int waiting = 1; waiting > 0;) {
        ioctl(pty.slave(), FIONREAD, &waiting);
        if (waiting > 0)
            usleep(50);
    }
    const qint64 ns = clock.nsecsElapsed();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return ns;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// 4 KiB through display, then the event loop turned: the caret moves and the box is painted.
qint64 appendOnce(Window &w, const QByteArray &piece)
{
    QElapsedTimer clock;
    clock.start();
    w.terminal->display(piece);
    w.settle();
    return clock.nsecsElapsed();
}

int benchAppend()
{
    constexpr int kRounds = 101;
    const QByteArray piece = boardText(4096, true);
    Window empty;
    Window full;
    const QByteArray mebibyte = boardText(kMiB, true);
    for (int i = 0; i < 64; ++i)
        full.terminal->display(mebibyte);
    full.settle();
    // The first paints fill the font's caches; the two terminals then take turns, so that a change
    // in the machine's load falls on both alike.
    for (int i = 0; i < 10; ++i) {
        appendOnce(empty, piece);
        appendOnce(full, piece);
    }
    empty.terminal->clearText();
    std::vector<qint64> emptyTimes;
    std::vector<qint64> fullTimes;
    for (int i = 0; i < kRounds; ++i) {
        emptyTimes.push_back(appendOnce(empty, piece));
        fullTimes.push_back(appendOnce(full, piece));
    }
    report("append", ms(median(fullTimes)), ms(median(emptyTimes)));
    std::printf("           terminal holds %.1f MiB; median of %d appends of 4 KiB, in turns with an empty one\n",
        double(full.terminal->textSize()) / double(kMiB), kRounds);
    return 0;
}

int benchPty()
{
    const QByteArray bytes = boardText(16 * kMiB, true);
    const qint64 cat = catThroughPty(bytes);
    Window w;
    const Run run = receiveThroughPty(w, bytes);
    report("pty", ms(run.ns), ms(cat));
    std::printf("           mcs52 %.1f MB/s, cat %.1f MB/s; longest event-loop stall %.1f ms\n",
        double(bytes.size()) / (double(run.ns) / 1e9) / 1e6, double(bytes.size()) / (double(cat) / 1e9) / 1e6,
        ms(run.longestStallNs));
    return 0;
}

int benchLongLine(qsizetype mebibytes)
{
    constexpr int kRounds = 5;
    const QByteArray line = boardText(mebibytes * kMiB, false);
    const QByteArray broken = boardText(mebibytes * kMiB, true);
    // The median of a few runs each, taken in turns; the stalls are the longest of all runs.
    std::vector<qint64> lineTimes;
    std::vector<qint64> brokenTimes;
    qint64 lineStall = 0;
    qint64 brokenStall = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            Window w;
            const Run run = receiveThroughPty(w, broken);
            brokenTimes.push_back(run.ns);
            brokenStall = std::max(brokenStall, run.longestStallNs);
        }
        Window w;
        const Run run = receiveThroughPty(w, line);
        if (w.terminal->text() != line) {
            std::fprintf(stderr, "the long line did not arrive whole\n");
            return 1;
        }
        lineTimes.push_back(run.ns);
        lineStall = std::max(lineStall, run.longestStallNs);
    }
    report("longline", ms(median(lineTimes)), ms(median(brokenTimes)));
    std::printf("           median of %d; longest event-loop stall %.1f ms (broken every 80: %.1f ms)\n", kRounds,
        ms(lineStall), ms(brokenStall));
    return 0;
}

int benchMemory()
{
    const QByteArray bytes = boardText(64 * kMiB, true);
    Window w;
    // The window shown and its terminal painted once, as for a session about to start.
    w.settle();
    const long before = residentKiB();
    receiveThroughPty(w, bytes);
    w.settle();
    const long after = residentKiB();
    // MB of 10^6 bytes per MiB received.
    const auto mb = [](long kib) { return double(kib) * 1024 / 1e6; };
    const double perMiB = mb(after - before) / 64.0;
    std::printf("memory     %.2f MB per MiB of text  (resident %.1f MB after 64 MiB vs %.1f MB empty)\n", perMiB,
        mb(after), mb(before));
    return 0;
}

// The stock plain text box on the same long line, 4 KiB at a time, for comparison.
int benchPlainText()
{
    const qsizetype size = qEnvironmentVariableIntValue("MCS52_PLAINTEXT_KIB") * 1024;
    const qsizetype total = size > 0 ? size : 256 * 1024;
    const auto timeFor = [total](bool breaks) {
        QPlainTextEdit edit;
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.resize(625, 450);
        edit.show();
        QCoreApplication::processEvents();
        const QByteArray bytes = boardText(total, breaks);
        QElapsedTimer clock;
        clock.start();
        for (qsizetype i = 0; i < total; i += 4096) {
            QTextCursor cursor(edit.document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QString::fromLatin1(bytes.mid(i, 4096)));
            edit.moveCursor(QTextCursor::End);
            QCoreApplication::processEvents();
            edit.viewport()->repaint();
        }
        return clock.nsecsElapsed();
    };
    const qint64 broken = timeFor(true);
    const qint64 line = timeFor(false);
    report("plaintext", ms(line), ms(broken));
    std::printf("           QPlainTextEdit, %lld KiB in pieces of 4 KiB, one line vs broken every 80\n",
        static_cast<long long>(total / 1024));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QByteArray which = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (which == "append")
        return benchAppend();
    if (which == "pty")
        return benchPty();
    if (which == "longline")
        return benchLongLine(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1);
    if (which == "memory")
        return benchMemory();
    if (which == "plaintext")
        return benchPlainText();
    std::fprintf(stderr, "usage: terminal_bench append|pty|longline|memory|plaintext\n");
    return 2;
}
