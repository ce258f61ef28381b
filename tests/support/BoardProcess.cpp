// SPDX-License-Identifier: MIT
#include "BoardProcess.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <signal.h>

namespace {
// The build has made the firmware; a start that rebuilds it takes a fraction of a second more.
constexpr int kStartTimeoutMs = 20000;
// The limit for each wait in stop(), not for the whole of it: three waits make 15 s at worst.
constexpr int kStopTimeoutMs = 5000;
} // namespace

BoardProcess::BoardProcess(QObject *parent)
    : QObject(parent)
{
    // The launcher's complaints belong in the test log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &BoardProcess::readOutput);
}

BoardProcess::~BoardProcess()
{
    stop();
}

QString BoardProcess::launcherPath()
{
    return QDir(qEnvironmentVariable("MCS52_SOURCE_DIR")).filePath(QStringLiteral("board/launch"));
}

bool BoardProcess::start(const Options &options)
{
    if (isRunning()) {
        m_error = QStringLiteral("the board is already running");
        return false;
    }
    m_output.clear();
    m_device.clear();
    m_error.clear();

    QStringList arguments;
    if (options.baud > 0)
        arguments << QStringLiteral("--baud") << QString::number(options.baud);
    if (options.loopback)
        arguments << QStringLiteral("--loopback");

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &BoardProcess::deviceReady, &loop, &QEventLoop::quit);
    connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&m_process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);

    m_process.start(launcherPath(), arguments);
    timer.start(kStartTimeoutMs);
    // A quit() that comes before exec() is lost, so a device already read must skip the loop.
    if (m_device.isEmpty())
        loop.exec();

    if (!m_device.isEmpty())
        return true;
    // A launcher that failed to start is also not running, so this case goes first: it has no exit
    // status to report.
    if (m_process.error() == QProcess::FailedToStart)
        m_error = QStringLiteral("cannot start %1: %2").arg(launcherPath(), m_process.errorString());
    else if (!isRunning())
        m_error = QStringLiteral("the launcher ended with status %1").arg(m_process.exitCode());
    else
        m_error = QStringLiteral("the launcher named no device within %1 ms").arg(kStartTimeoutMs);
    // Ends a launcher that is still running after the timeout; m_error is not touched by it.
    stop();
    return false;
}

void BoardProcess::readOutput()
{
    // Output may come in pieces, so it is gathered until the first line end: "/dev/pts" and then
    // "/3" with a line end give /dev/pts/3 at the second call. Later lines are kept but do not
    // change the device.
    m_output += m_process.readAllStandardOutput();
    const qsizetype end = m_output.indexOf('\n');
    if (m_device.isEmpty() && end >= 0) {
        m_device = QString::fromLocal8Bit(m_output.left(end)).trimmed();
        emit deviceReady(m_device);
    }
}

bool BoardProcess::stop()
{
    if (!isRunning())
        return true;
    // Each step is harsher than the last: end of input, SIGTERM, SIGKILL.
    m_process.closeWriteChannel();
    if (m_process.waitForFinished(kStopTimeoutMs))
        return true;
    m_process.terminate();
    if (m_process.waitForFinished(kStopTimeoutMs))
        return true;
    m_process.kill();
    return m_process.waitForFinished(kStopTimeoutMs);
}

void BoardProcess::hangUp()
{
    // processId() is 0 with no process, and kill() on 0 would signal the test's own process group.
    if (isRunning())
        ::kill(static_cast<pid_t>(m_process.processId()), SIGUSR1);
}
