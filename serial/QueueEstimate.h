// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>
#include <limits>

// What the kernel still holds of a line's output where its driver does not count it (a
// pseudo-terminal's slave always says 0): arithmetic only, fed with what each write handed to the
// line and when, so that a table of cases can hold it to its rules.
//
// While the line is full it holds what it held when it filled. Otherwise what was handed to it drains
// at the line's rate, or at the rate the line was last seen to carry, if faster. It never holds more
// than the line can. The rate seen counts what has surely left: since the line filled, all it took;
// since it was last thought empty, all it took beyond what it can hold.
class QueueEstimate
{
public:
    static constexpr double kUnbounded = std::numeric_limits<double>::infinity();

    // capacity: the most the line can hold, in bytes.
    explicit QueueEstimate(double capacity = kUnbounded)
        : m_capacity(capacity)
    { }

    // The rate at which the line carries bytes from nowNs on.
    void setRate(qint64 bytesPerSecond, qint64 nowNs);
    // A write that began at startNs handed count bytes to the line by nowNs. refused: the line took less
    // than it was offered, so it is full; emptied: nothing is left queued behind it.
    void handed(qint64 count, bool refused, bool emptied, qint64 startNs, qint64 nowNs);
    // Bytes the line holds at nowNs.
    double at(qint64 nowNs) const;

private:
    double m_capacity;
    qint64 m_rate = 960; // bytes a second
    double m_seenRate = 0;
    double m_estimate = 0; // bytes, as of m_estimateNs
    qint64 m_estimateNs = 0;
    qint64 m_fullSinceNs = -1; // when the line first refused bytes since the queue was last empty
    qint64 m_takenSinceFull = 0;
    qint64 m_busySinceNs = -1; // when bytes were handed to a line thought empty
    qint64 m_takenSinceBusy = 0;
};
