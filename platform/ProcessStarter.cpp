#include "ProcessStarter.h"

#include <QProcess>

void ProcessStarter::start(const QString &program, const QStringList &arguments, Finished finished)
{
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    // Its standard output is not shown anywhere; its error output is kept for a failure report.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::SeparateChannels);

    QObject::connect(process, &QProcess::errorOccurred, process, [process, finished](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash is reported by finished()
        Outcome outcome;
        outcome.errorString = process->errorString();
        process->deleteLater();
        if (finished)
            finished(outcome);
    });
    QObject::connect(
        process, &QProcess::finished, process, [process, finished](int exitCode, QProcess::ExitStatus status) {
            Outcome outcome;
            outcome.started = true;
            outcome.crashed = status == QProcess::CrashExit;
            outcome.exitCode = exitCode;
            if (outcome.crashed)
                outcome.errorString = process->errorString();
            outcome.errorOutput = process->readAllStandardError();
            process->deleteLater();
            if (finished)
                finished(outcome);
        });
    process->start(QIODevice::ReadOnly);
}
