// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>
#include <array>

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

} // namespace LineThread
