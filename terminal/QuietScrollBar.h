// SPDX-License-Identifier: MIT
#pragma once

#include <QBasicTimer>
#include <QRect>
#include <QScrollBar>

// A scroll bar drawn again only when its picture changes: while the text grows a line at a time,
// its handle mostly stays on the same pixels. A new range and the value that follows it come one
// after the other; the picture is compared once both are set, when the event has been dealt with.
class QuietScrollBar final : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

    // A new range from 0 that the scroll area is told of only when it moves the value. The area lays
    // out and raises both bars on every new range it hears of, which draws them again whole; its bars
    // always show, so a new range that keeps the value need not tell it.
    static void setRangeQuietly(QScrollBar *bar, int maximum);

protected:
    void sliderChange(SliderChange change) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct Look
    {
        QRect handle;
        bool atStart = false;
        bool atEnd = false;
        bool scrolls = false;
        bool operator==(const Look &) const = default;
    };
    Look look() const;

    // What the bar was last drawn again for.
    Look m_shown;
    QBasicTimer m_check;
};
