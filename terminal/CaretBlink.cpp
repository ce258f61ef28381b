// SPDX-License-Identifier: MIT
#include "CaretBlink.h"

#include <QApplication>
#include <QTimerEvent>

// Flips m_lit at a timeout of its one timer and tells of it by turned(); a timeout that finds
// m_held set only clears it.
void CaretBlink::restart(bool focused)
{
    m_lit = true;
    m_held = false;
    // A flash time of 1000 ms gives turns of 500; at 0 or less the caret stays lit.
    const int flash = QApplication::cursorFlashTime();
    if (focused && flash > 0)
        m_timer.start(flash / 2, this);
    else
        m_timer.stop();
}

void CaretBlink::keepLit(bool focused)
{
    if (m_timer.isActive() && m_lit)
        m_held = true;
    else
        restart(focused);
}

void CaretBlink::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (m_held) {
        m_held = false;
        return;
    }
    m_lit = !m_lit;
    emit turned();
}
