// SPDX-License-Identifier: MIT
#include "LineThread.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {

// Gives a line's thread its start, its wake-up and its end: start() returns an empty thread when a
// step fails, and join() accepts that one too, so callers need no case of their own.
bool makeNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

namespace LineThread {

bool isNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

void raise(int fd)
{
    const char byte = 1;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) { }
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

StopPipe::~StopPipe()
{
    for (const int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool StopPipe::open()
{
    if (::pipe(m_fds.data()) != 0) {
        m_fds = { -1, -1 };
        return false;
    }
    // If this fails, both descriptors stay in m_fds and the destructor closes them.
    return makeNonBlocking(m_fds[0]) && makeNonBlocking(m_fds[1]);
}

std::thread start(int line, StopPipe &stop, std::function<void()> run)
{
    if (!isNonBlocking(line) || !stop.open())
        return {};
    try {
        return std::thread(std::move(run));
    } catch (const std::system_error &) {
        return {};
    }
}

void join(std::thread &thread, const StopPipe &stop)
{
    if (!thread.joinable())
        return;
    // The byte waits in the pipe, so a thread that has not yet reached poll() still wakes at once
    // when it does.
    stop.raise();
    thread.join();
}

} // namespace LineThread
