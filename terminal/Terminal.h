// SPDX-License-Identifier: MIT
#pragma once

#include "TerminalRules.h"

#include <QByteArray>
#include <QObject>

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
    // trickles, at once while it floods. No other event of the port changes the box.
    void received();

    QByteArray keyline() const { return m_rules.keyline(); }
    // The whole text of the box, CR LF between lines.
    QByteArray text() const;
    qsizetype textSize() const;

signals:
    // Bytes from the board are about to be shown: what went out before them goes into the box first.
    void receiving();

private:
    void typed(const QByteArray &bytes);
    void takeReceived();

    SerialPort *m_port = nullptr;
    Beeper *m_beeper = nullptr;
    TerminalView *m_box = nullptr;
    TerminalRules m_rules;
    bool m_receivedWaiting = false; // told of by the port, not yet taken
    int m_smallTakes = 0; // takes in a row that were less than a flood's worth
};
