#pragma once

#include <QByteArray>
#include <QObject>

class Beeper;
class QPlainTextEdit;
class QWidget;
class SerialPort;

// The terminal of the main window: the box `buffer`, what the board sends shown in it, and the
// lines typed in it sent to the board.
class Terminal : public QObject
{
    Q_OBJECT

public:
    Terminal(SerialPort *port, Beeper *beeper, QWidget *boxParent);

    QWidget *box() const;
    // Appends text to the terminal: CR and LF become line breaks, BEL a beep; the box gets the focus.
    void display(const QByteArray &bytes);
    // Click on Clear: empties the box and gives it the focus.
    void clearClick();
    // Empties the box, nothing else (before a file is sent).
    void clearText();
    QByteArray keyline() const { return m_keyline; }

private:
    SerialPort *m_port = nullptr;
    Beeper *m_beeper = nullptr;
    QPlainTextEdit *m_box = nullptr;
    QByteArray m_keyline;
};
