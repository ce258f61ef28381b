// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

// A pseudo-terminal pair for tests of the real port: the port opens the slave by its path, the test
// plays the board on the master. Both sides are raw. While the event loop runs, the master reads
// whatever the port sends into received() (at memory speed, or paced like a UART's receiver) and
// writes what send() queued as the line takes it.
class Pty : public QObject
{
    Q_OBJECT

public:
    explicit Pty(QObject *parent = nullptr);
    ~Pty() override;

    bool isValid() const { return m_master >= 0; }
    QString errorString() const { return m_errorString; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    int slaveFd() const { return m_slave; }

    // Writes as much as the line takes at once, without waiting; the count written.
    qint64 writeNow(const QByteArray &bytes);
    // Queues bytes for the master to write while the event loop runs.
    void send(const QByteArray &bytes);
    qint64 pendingSend() const { return m_toSend.size() - m_sendPos; }
    qint64 sent() const { return m_sent; }
    bool waitForSent(int timeoutMs = 20000);

    // Everything read from the master so far, oldest first.
    const QByteArray &received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    // Runs the event loop until at least count bytes have been received, or the time is up.
    bool waitForReceived(qint64 count, int timeoutMs = 20000);
    // Stops and restarts reading the master, so that the port's output backs up.
    void setReading(bool reading);
    // Reads no faster than a line at that rate carries bytes (ten bits each), in small reads, as a
    // board's UART takes them; 0 reads at memory speed again. Time the line stands idle is not
    // saved up, time the event loop was busy is made up.
    void setPace(int baud);
    // Bytes that reached the master and wait there to be read.
    qint64 unread() const;
    // Bytes the master wrote that wait on the slave's side for the port to read them.
    qint64 waitingForPort() const;
    // On a paced line, reads at once what the line has carried by now (the event loop may have been
    // busy since the last read).
    void readDue();

    // The other side hangs up.
    void closeMaster();
    // Puts a read-only descriptor of the slave in the place of fd, a descriptor open on the slave
    // (the port's): reading it goes on, writing it fails with EBADF. False when that cannot be done.
    bool refuseWritesOn(int fd);
    // The output rate on the slave's termios (B1200, ...), or -1.
    long slaveOutputSpeed() const;

signals:
    void receivedMore();
    void sentAll();

private:
    qint64 writeRaw(const char *bytes, qint64 size);
    void readMaster();
    qint64 readSome(qint64 most);
    void writeMaster();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_errorString;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_paceTimer = nullptr;
    int m_pace = 0; // bytes a second, or 0
    bool m_reading = true;
    QElapsedTimer m_paceClock; // runs while the line has bytes to carry
    qint64 m_pacedRead = 0; // bytes read since then
    QByteArray m_received;
    QByteArray m_toSend;
    qint64 m_sendPos = 0;
    qint64 m_sent = 0;
};
