// SPDX-License-Identifier: MIT
#pragma once

#include "LineThread.h"

#include <QByteArray>
#include <memory>
#include <mutex>
#include <thread>

// Reads an open line on a thread of its own, so that bytes arriving one at a time wake the window's
// thread at most about once a frame instead of once a byte. One reader for each time the line is
// opened: it starts once the line is open and is destroyed before the line is closed. The line's
// descriptor must be non-blocking; the reader never closes it. POSIX only.
//
// The thread keeps what it read for takeReport() and writes one byte to the report descriptor when a
// report starts to wait: at once for the first bytes after a quiet frame, for a flood's worth, or for
// a failure; otherwise once the frame since the last report is over, with all that came meanwhile.
class LineReader
{
public:
    struct Report
    {
        QByteArray bytes; // read since the last report
        bool failed = false; // the line can no longer be read; the thread has stopped
        bool hungUp = false; // ... because the other side hung up
        int error = 0; // ... otherwise the system's error code
    };

    static constexpr qint64 kFrameNs = 16'000'000;
    static constexpr qsizetype kFlood = 4096; // this much waiting is told at once

    LineReader(int line, int reportFd);
    // Stops the thread before returning; bytes not yet taken are dropped.
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // False when the reader could not start (or the line blocks); it then reads nothing.
    bool isRunning() const { return m_thread.joinable(); }
    [[nodiscard]] Report takeReport();

private:
    void run();
    // Reads all the line holds now: the count, or -1 when the line failed (the report says how).
    qsizetype readAvailable(bool announced, short events);
    void fail(bool hungUp, int error);
    void raiseReport();

    const int m_line;
    const int m_reportFd;
    LineThread::StopPipe m_stop; // the thread's wake-up for a stop

    // One read's buffer, kept for the line's time: a trickle reads it sixty times a second.
    static constexpr size_t kChunk = 65536;
    const std::unique_ptr<char[]> m_chunk;

    std::mutex m_mutex;
    bool m_stopping = false;
    Report m_report;
    bool m_reportRaised = false;

    std::thread m_thread;
};
