// SPDX-License-Identifier: MIT
#pragma once

#include "LineThread.h"
#include "QueueEstimate.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

// Feeds an open line from a thread of its own, so that queued bytes go out while the window's
// thread is busy. One writer for each time the line is opened: it starts once the line is open and is
// destroyed before the line is closed. The line's descriptor must be non-blocking; the writer never
// closes it. POSIX only.
//
// The thread keeps what it has to tell the window's thread for takeReport(), and writes one byte to
// the report descriptor when a report starts to wait, at most once until that report is taken.
class LineWriter
{
public:
    struct Report
    {
        qint64 written = 0; // taken by the line since the last report
        bool failed = false; // the line refused further bytes; the thread has stopped
        bool hungUp = false; // ... because the other side hung up
        int error = 0; // ... otherwise the system's error code
    };

    LineWriter(int line, int reportFd);
    // Stops the thread before returning; bytes not yet taken by the line are dropped.
    ~LineWriter();
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    // False when the writer could not start (or the line blocks); it then sends nothing.
    bool isRunning() const { return m_thread.joinable(); }
    // Queues the bytes behind those already queued; returns at once.
    void enqueue(const QByteArray &bytes);
    // Bytes queued and not yet handed to the line's driver.
    qint64 pending() const;
    // Bytes handed to the line's driver that have not left the machine: the kernel's count where the
    // driver keeps one (a UART's), else an estimate (a pseudo-terminal's slave always says 0).
    qint64 lineQueue() const;
    // The rate at which the line carries bytes, for the estimate.
    void setLineRate(qint64 bytesPerSecond);
    [[nodiscard]] Report takeReport();

    // The most a pseudo-terminal of this system holds between its ends, with room to spare: measured
    // once on a pair of its own; -1 when it cannot be measured.
    static qint64 ptyCapacity();

private:
    void run();
    bool waitForRoom(std::unique_lock<std::mutex> &lock); // false when stopped or the line failed
    void take(qint64 count);
    void handed(qint64 count, bool refused, qint64 startNs);
    void fail(bool hungUp, int error);
    void raiseReport();

    const int m_line;
    const int m_reportFd;
    LineThread::StopPipe m_stop; // the thread's wake-up for a stop

    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    // The thread alone removes from the front, and only a stopped thread's queue is destroyed, so
    // it may read the front arrays outside the lock.
    std::deque<QByteArray> m_queue;
    qsizetype m_frontOffset = 0; // bytes of the front array already taken
    qint64 m_pending = 0;
    bool m_stopping = false;
    Report m_report;
    bool m_reportRaised = false;

    // The kernel's queue where the driver does not count it, the line's capacity known once the
    // thread runs.
    bool m_lineCounts = false; // the driver has reported a queue on this line
    qint64 m_lineRate = 960; // bytes a second
    QueueEstimate m_estimate;

    std::thread m_thread;
};
