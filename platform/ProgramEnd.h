// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// The ways the program ends besides its own Exit: SIGTERM, SIGINT and SIGHUP (a logout, a closed
// terminal, Ctrl+C) come into the event loop as signalled(); and a last chance to close the line
// when a library ends the program by exit(), as Qt's X11 plugin does when the display goes away.
// One at a time; the signals' previous handling comes back with its destruction.
class ProgramEnd : public QObject
{
    Q_OBJECT

public:
    explicit ProgramEnd(QObject *parent = nullptr);
    ~ProgramEnd() override;

    // False when the signals could not be caught (no descriptors left): they end the program as before.
    bool isValid() const { return m_notifier != nullptr; }
    // Runs at most once, from exit() while this object lives: no event loop then, but every window
    // and port of main() still exists.
    void setLastChance(std::function<void()> lastChance);

signals:
    void signalled(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
};
