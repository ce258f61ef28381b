// SPDX-License-Identifier: MIT
#include "DragScroll.h"

#include <QRect>
#include <QSize>
#include <QTimerEvent>

namespace {

// Runs a repeating timer while the held point is out of the area; its timeouts emit stepped(), and
// beyond() works from the last point given to heldAt().
constexpr int kStepMs = 50;

} // namespace

void DragScroll::heldAt(QPoint point, const QRect &area)
{
    m_point = point;
    if (area.contains(point))
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start(kStepMs, this);
}

QPoint DragScroll::beyond(const QRect &area, QSize step) const
{
    QPoint point = m_point;
    if (point.y() < area.top())
        point.setY(-step.height());
    else if (point.y() > area.bottom())
        point.setY(area.bottom() + step.height());
    // How far out the mouse is makes no difference: with right() at 99 and a step of 10, an x of
    // 120 and one of 500 both give 109.
    if (point.x() < area.left())
        point.setX(area.left() - step.width());
    else if (point.x() > area.right())
        point.setX(area.right() + step.width());
    return point;
}

void DragScroll::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    emit stepped();
}
