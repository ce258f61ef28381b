// SPDX-License-Identifier: MIT
#pragma once

#include "LineLoss.h"
#include "QueueEstimate.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>

// The one place where an open line's bytes go in and out: a thread of its own that waits in poll() on
// the line and on a wake-up, reads what arrives, writes what is queued as the line takes it, sees a
// hang-up or a failure and stops there, and is stopped by its owner. It tells the window's thread
// through one descriptor (reportFd()) that news waits for takeReport(): bytes taken by the line,
// bytes received (raised once, and again only after takeReceived()), and the loss with its reason.
//
// A flood is read as it comes. A trickle is read by the takes: once its first bytes are told of, the
// thread parks, leaving the next ones in the kernel, and each take reads what waits there. A take
// that finds a trickle leaves the thread parked, for a reader that takes at its frames takes again
// a frame later; a take that finds nothing (the trickle has paused) or a flood's worth wakes the
// thread to read on. Should no take come within a frame and a half, the thread reads and tells of
// what waits. So a window that takes a trickle at its frames wakes this thread not at all.
//
// One engine for each time a line is opened; it never closes the line's descriptor, which must be
// non-blocking, and it is destroyed before the line is closed.
class LineEngine
{
public:
    struct Report
    {
        qint64 written = 0; // taken by the line since the last report
        bool drained = false; // ... and nothing is left queued behind them
        bool received = false; // bytes arrived that the window has not been told of
        bool lost = false; // the line can no longer be used; the thread has stopped
        QString reason; // ... why, in words for the user
    };

    LineEngine(int line, LineLoss::Origin origin, qint64 bytesPerSecond);
    // Stops the thread and waits for it; bytes not yet taken by the line are dropped.
    ~LineEngine();
    LineEngine(const LineEngine &) = delete;
    LineEngine &operator=(const LineEngine &) = delete;

    // False, with failure() saying why, when the thread or its descriptors cannot be had.
    [[nodiscard]] bool start();
    QString failure() const { return m_failure; }
    // Readable while a report waits.
    int reportFd() const { return m_reportFd; }
    [[nodiscard]] Report takeReport();

    // Queues the bytes behind those already queued; returns at once.
    void write(const QByteArray &bytes);
    // All bytes received and not yet taken, oldest first. Taken while a trickle comes, the next take
    // is awaited a frame and a half; until then the trickle's bytes wait in the kernel.
    [[nodiscard]] QByteArray takeReceived();
    // Bytes queued and not yet handed to the line's driver.
    qint64 pending() const;
    // Bytes handed to the line's driver that have not left the machine: the driver's own count
    // (TIOCOUTQ), or where it keeps none (a pseudo-terminal's slave always says 0) an estimate.
    qint64 lineQueue() const;
    // The rate at which the line carries bytes, for the estimate.
    void setRate(qint64 bytesPerSecond);

    // The thread's name, as the system lists it.
    static constexpr const char *kThreadName = "line";

    // The most a pseudo-terminal of this system holds between its ends, with room to spare: measured
    // once on a pair of its own; -1 when it cannot be measured.
    static qint64 ptyCapacity();

private:
    void run();
    // Hands the front of the queue to the line once; false when the line failed. full: the line took
    // less than it was offered; queued: bytes are left.
    bool writeSome(bool &full, bool &queued);
    // Reads what the line holds, up to a round's worth; false when the line is lost. parked: the
    // thread left the line's input to the takes until now.
    bool readSome(short events, bool parked);
    void boundEstimate();
    // Parks the thread while a trickle's first bytes wait to be taken; true while it is parked.
    bool parkLocked();
    // The take's read of a parked line into the received bytes, by the window's thread under the lock.
    void readParkedLocked();
    void unparkLocked();
    void lose(bool hungUp, int error);
    bool stopping() const;
    void raiseLocked();

    const int m_line;
    const LineLoss::Origin m_origin;
    const bool m_counted; // the driver counts its own queue
    // The estimate is bounded by the measure of a pseudo-terminal, or needs none. The thread alone
    // bounds it, before its first write.
    bool m_bounded;
    std::shared_future<qint64> m_capacity;
    int m_wakeFd = -1; // the thread's wake-up: bytes queued, or stop
    int m_reportFd = -1;
    int m_takeDueFd = -1; // a timer: the next take is late
    QString m_failure;

    mutable std::mutex m_mutex;
    bool m_stopping = false;
    Report m_report;
    bool m_reportRaised = false;
    QByteArray m_received; // read from the line, not yet taken
    bool m_receivedTold = false;
    // The thread leaves the line's input in the kernel and reads nothing meanwhile: the takes read it.
    // Set by the thread; cleared by the thread or by a take, which then wakes it.
    bool m_parked = false;
    // The thread alone removes from the front, and the queue is destroyed only with a stopped
    // thread, so it may hand the front arrays to the line outside the lock.
    std::deque<QByteArray> m_queue;
    qsizetype m_frontOffset = 0; // bytes of the front array already taken
    qint64 m_pending = 0;
    qint64 m_rate;
    QueueEstimate m_estimate; // bounded by ptyCapacity() before the first write, on a pseudo-terminal
    const std::unique_ptr<char[]> m_readRoom; // the thread's reads land here, outside the lock

    std::thread m_thread;
};
