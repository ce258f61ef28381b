// SPDX-License-Identifier: MIT
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPoint>

class QRect;
class QSize;

// A selection dragged out of the text goes on growing while the button is held there, and the box
// scrolls: a step at a time, to a point a line or a sideways step beyond each edge the mouse is past.
class DragScroll final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The button is held at a point: steps come while it is outside the area, none while inside.
    void heldAt(QPoint point, const QRect &area);
    void stop() { m_timer.stop(); }
    // Where the selection grows to at a step: the point held, moved a step beyond each edge of the
    // area that it is past.
    QPoint beyond(const QRect &area, QSize step) const;

signals:
    void stepped();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_timer;
    QPoint m_point;
};
