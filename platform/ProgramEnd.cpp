// SPDX-License-Identifier: MIT
#include "ProgramEnd.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::array kSignals { SIGTERM, SIGINT, SIGHUP };

// The handler's end of the pair is all it touches; the event loop reads the other end.
int s_pair[2] = { -1, -1 };
std::array<struct sigaction, kSignals.size()> s_previous {};
struct sigaction s_previousPipe
{
};
std::function<void()> s_lastChance;
bool s_atExitRegistered = false;

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pair already holds a wake-up; a lost byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(s_pair[1], &byte, 1);
    errno = savedErrno;
}

void runLastChance()
{
    // Taken out first: a second exit() from inside it (Xlib's I/O error handler) finds nothing.
    const std::function<void()> lastChance = std::exchange(s_lastChance, nullptr);
    if (lastChance)
        lastChance();
}

} // namespace

ProgramEnd::ProgramEnd(QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(s_pair[0] < 0);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s_pair) != 0) {
        s_pair[0] = s_pair[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(s_pair[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ProgramEnd::readSignals);

    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    // The handler may run on any thread. The window's thread waits in poll(), which no handler
    // restarts, and the byte in the pair wakes it; calls of the other threads (a line's reads and
    // writes, a file's read that hangs) go on instead of failing. Nothing that may block for good
    // runs on the window's thread, so no call there is restarted into a wait that never ends.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals)
        sigaddset(&action.sa_mask, number);
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &s_previous[i]);
    // A write to a display or a line that went away fails with EPIPE instead of ending the program
    // before the line is closed and its lock removed.
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &s_previousPipe);
}

ProgramEnd::~ProgramEnd()
{
    s_lastChance = nullptr;
    if (!m_notifier)
        return;
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &s_previous[i], nullptr);
    ::sigaction(SIGPIPE, &s_previousPipe, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : s_pair) {
        ::close(fd);
        fd = -1;
    }
}

void ProgramEnd::setLastChance(std::function<void()> lastChance)
{
    s_lastChance = std::move(lastChance);
    // Registered after the application is built, so it runs before Qt's own clean-up at exit.
    if (!s_atExitRegistered)
        s_atExitRegistered = std::atexit(runLastChance) == 0;
}

void ProgramEnd::readSignals()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(s_pair[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit signalled(bytes[i]);
    }
}
