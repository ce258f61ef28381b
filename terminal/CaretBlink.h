// SPDX-License-Identifier: MIT
#pragma once

#include <QBasicTimer>
#include <QObject>

// The caret's blink: lit and dark by turns, each for half the desktop's flash time, while the box has
// the focus. While text arrives it stays lit; it blinks again once the text pauses.
class CaretBlink final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool lit() const { return m_lit; }
    // Lit from now on; blinking if the box has the focus and the desktop's caret blinks.
    void restart(bool focused);
    void stop() { m_timer.stop(); }
    // Text arrived: a blinking caret that is lit stays so for its next turn; any other is lit anew.
    void keepLit(bool focused);

signals:
    // The caret went dark or lit again.
    void turned();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_timer;
    bool m_lit = true;
    bool m_held = false;
};
