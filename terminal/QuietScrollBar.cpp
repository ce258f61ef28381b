// SPDX-License-Identifier: MIT
#include "QuietScrollBar.h"

#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimerEvent>

// Gathers the slider changes that come before a zero timer fires into a single check, and asks for
// a repaint only if look() then differs from m_shown.
void QuietScrollBar::setRangeQuietly(QScrollBar *bar, int maximum)
{
    // A blocker on null blocks nothing, so a maximum of 80 with the value at 100 still lets the
    // signals out as the value drops to 80.
    const QSignalBlocker quiet(bar->value() <= maximum ? bar : nullptr);
    bar->setRange(0, maximum);
}

void QuietScrollBar::sliderChange(SliderChange)
{
    if (!m_check.isActive())
        m_check.start(0, this);
}

void QuietScrollBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_check.timerId()) {
        QScrollBar::timerEvent(event);
        return;
    }
    m_check.stop();
    const Look now = look();
    if (now != m_shown) {
        m_shown = now;
        QScrollBar::sliderChange(SliderValueChange);
    }
}

QuietScrollBar::Look QuietScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return { style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum(), minimum() != maximum() };
}
