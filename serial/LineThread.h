// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>
#include <array>
#include <functional>
#include <thread>

// What the line's reader and writer threads share: a non-blocking line, a pipe that wakes a thread
// for its stop, a byte raised on a report pipe, and the clock. POSIX only.
namespace LineThread {

// Whether the line's descriptor is non-blocking: a blocking read or write could hold a close.
bool isNonBlocking(int fd);
// Writes one byte to a non-blocking pipe; a full pipe is a raised one already.
void raise(int fd);
qint64 nowNs();

// The pipe a thread watches beside the line, so that a stop wakes it from poll().
class StopPipe
{
public:
    StopPipe() = default;
    ~StopPipe();
    StopPipe(const StopPipe &) = delete;
    StopPipe &operator=(const StopPipe &) = delete;

    // False when no pipe could be made; the thread is then not started.
    [[nodiscard]] bool open();
    int readEnd() const { return m_fds[0]; }
    void raise() const { LineThread::raise(m_fds[1]); }

private:
    std::array<int, 2> m_fds { -1, -1 };
};

// Starts run on a thread of its own when the line is non-blocking and the stop pipe opens; an empty
// thread otherwise (or when none can be had), and the port then does the work by itself.
std::thread start(int line, StopPipe &stop, std::function<void()> run);
// Wakes the thread through its stop pipe and waits for it; the caller has told it to stop first.
void join(std::thread &thread, const StopPipe &stop);

} // namespace LineThread
