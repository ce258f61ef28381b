// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

class SerialPort;

// Whether the line is open, as the status panel shows it. This object alone decides the panel's
// text, from the port's own signals; the windows ask it to open or close the line and never write
// the panel themselves.
//
// The text starts as PortMessages::kOffUnset, becomes kOn when the line opens and kOff when it is
// closed or lost, and kOffUnset again when a change of port number forces the line closed.
class LineState : public QObject
{
    Q_OBJECT

public:
    explicit LineState(SerialPort *port, QObject *parent = nullptr);

    QString text() const { return m_text; }

    // Opens the line unless it is open; false when it cannot (the port's lastError() says why).
    [[nodiscard]] bool open();
    // Closes the line if it is open.
    void close();
    // Closes the line if it is open and shows it as at start-up.
    void reset();

signals:
    void textChanged(const QString &text);

private:
    void show(const QString &text);

    SerialPort *m_port = nullptr;
    QString m_text;
};
