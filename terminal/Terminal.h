// SPDX-License-Identifier: MIT
#pragma once

#include "TerminalRules.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class Beeper;
class SerialPort;
class TerminalView;
class QWidget;

// The terminal of the main window: the box `buffer`, what the board sends shown in it, and the
// lines typed in it sent to the board.
class Terminal : public QObject
{
    Q_OBJECT

public:
    Terminal(SerialPort *port, Beeper *beeper, QWidget *boxParent);

    QWidget *box() const;
    TerminalView *view() const { return m_box; }
    // Appends text to the terminal: CR and LF become line breaks, BEL a beep (all beeps sound
    // before the text shows); the box gets the focus unless a text box of its window has it, and
    // the caret goes to the end once the current event has been dealt with.
    void display(const QByteArray &bytes);
    // Click on Clear: empties the box and gives it the focus; the typed line stays.
    void clearClick();
    // Empties the box, nothing else (before a file is sent).
    void clearText();
    // Bytes came from the board: shows all waiting input, at the box's next frame while the board
    // trickles, at once while it floods. While it trickles the terminal takes at each frame without
    // being told, until a take finds nothing. No other event of the port changes the box.
    void received();

    QByteArray keyline() const { return m_rules.keyline(); }
    // The whole text of the box, CR LF between lines.
    QByteArray text() const;
    qsizetype textSize() const;

signals:
    // Bytes from the board are about to be shown: what went out before them goes into the box first.
    void receiving();

private:
    // What the last take of received bytes found.
    enum class Take { None, Trickle, Flood };

    void typed(const QByteArray &bytes);
    // told: the port told of the bytes; otherwise a take at a frame, or at once after a flood.
    void takeReceived(bool told);
    // After a take of a trickle: the next take, or the frame for it.
    void nextTake();

    SerialPort *m_port = nullptr;
    Beeper *m_beeper = nullptr;
    TerminalView *m_box = nullptr;
    TerminalRules m_rules;
    bool m_receivedWaiting = false; // told of by the port, not yet taken
    Take m_lastTake = Take::None;
    QTimer m_next; // no time: nextTake(), once the current event is done
    bool m_takeAtOnce = false; // ... the take itself
};
