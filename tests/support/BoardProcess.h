// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

// Runs the simulated board (board/launch) for a test: starts it, hands out the device of its line,
// takes the line away on request and stops everything when done or destroyed.
class BoardProcess final : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        int baud = 0; // 0: the line runs as fast as the simulator
        bool loopback = false; // no board: the line sends back what it gets
    };

    explicit BoardProcess(QObject *parent = nullptr);
    ~BoardProcess() override;

    // Waits until the launcher names the device; false with errorString() when it does not.
    bool start(const Options &options);
    bool start() { return start(Options {}); }
    // Closes the launcher's input, as a parent going away would, and waits for it to end.
    bool stop();
    // The line goes away: the launcher closes the pseudo-terminal and its user sees a hang-up.
    void hangUp();

    QString devicePath() const { return m_device; }
    QString errorString() const { return m_error; }
    qint64 processId() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // The launcher script, found from MCS52_SOURCE_DIR.
    static QString launcherPath();

signals:
    void deviceReady(const QString &device);

private:
    void readOutput();

    QProcess m_process;
    QByteArray m_output;
    QString m_device;
    QString m_error;
};
