// SPDX-License-Identifier: MIT
#include "QueueEstimate.h"

#include <algorithm>

namespace {

constexpr double kNsPerSecond = 1e9;

} // namespace

void QueueEstimate::setRate(qint64 bytesPerSecond, qint64 nowNs)
{
    m_estimate = at(nowNs);
    m_estimateNs = nowNs;
    m_rate = std::max<qint64>(bytesPerSecond, 1);
}

double QueueEstimate::at(qint64 nowNs) const
{
    if (m_fullSinceNs >= 0)
        return m_estimate; // a full line holds what it held when it filled
    const double rate = std::max(double(m_rate), m_seenRate);
    return std::max(0.0, m_estimate - rate * double(nowNs - m_estimateNs) / kNsPerSecond);
}

void QueueEstimate::handed(qint64 count, bool refused, bool emptied, qint64 startNs, qint64 nowNs)
{
    if (m_fullSinceNs < 0 && at(std::max(startNs, m_estimateNs)) <= 0) {
        m_busySinceNs = startNs;
        m_takenSinceBusy = 0;
    }
    m_takenSinceBusy += count;
    // Beyond what the line can hold, what it took has left it, also when it never refused a byte.
    double rate = -1;
    if (nowNs > m_busySinceNs)
        rate = (double(m_takenSinceBusy) - m_capacity) * kNsPerSecond / double(nowNs - m_busySinceNs);
    if (m_fullSinceNs >= 0) {
        // While the line is full, what it takes is what has left it.
        m_takenSinceFull += count;
        if (nowNs > m_fullSinceNs)
            m_seenRate = std::max(rate, double(m_takenSinceFull) * kNsPerSecond / double(nowNs - m_fullSinceNs));
    } else {
        m_estimate = std::min(at(nowNs) + double(count), m_capacity);
        if (rate > 0)
            m_seenRate = rate;
    }
    m_estimateNs = nowNs;
    if (refused && m_fullSinceNs < 0) {
        m_fullSinceNs = nowNs;
        m_takenSinceFull = 0;
    }
    if (emptied)
        m_fullSinceNs = -1;
}
