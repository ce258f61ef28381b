// SPDX-License-Identifier: MIT
#include "ProcessStarter.h"

#include "FileNames.h"
#include "SessionBus.h"

#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A command line with its exact bytes, made ready before the child exists: between fork and exec
// the child may do no more than read it.
struct ByteCommand
{
    QByteArray program;
    QList<QByteArray> arguments; // the program first, as argv has it
    std::vector<char *> argv;
    QList<QByteArray> environment; // the same that QProcess passes on its own exec
    std::vector<char *> envp;
};

std::vector<char *> pointers(QList<QByteArray> &strings)
{
    std::vector<char *> list;
    list.reserve(size_t(strings.size()) + 1);
    for (QByteArray &string : strings)
        list.push_back(string.data());
    list.push_back(nullptr);
    return list;
}

// The command line in bytes when a name in it is not UTF-8 (see FileNames), which QProcess would
// pass as UTF-8; none when QProcess passes it as it stands.
std::shared_ptr<ByteCommand> byteCommand(const QString &program, const QStringList &arguments)
{
    if (!FileNames::hasRawBytes(program) && std::none_of(arguments.begin(), arguments.end(), &FileNames::hasRawBytes))
        return nullptr;
    auto command = std::make_shared<ByteCommand>();
    command->program = FileNames::encode(program);
    command->arguments << command->program;
    for (const QString &argument : arguments)
        command->arguments << FileNames::encode(argument);
    command->argv = pointers(command->arguments);
    command->environment = SessionBus::environmentEntriesForPrograms();
    command->envp = pointers(command->environment);
    return command;
}

// Says in plain words why a program did not start, where the file itself shows the reason. The
// file is looked at by its bytes (see FileNames), as it was started.
QString startFailure(const QString &program, const QString &processError)
{
    if (QFileInfo(program).isAbsolute()) {
        const QByteArray bytes = FileNames::encode(program);
        struct stat status = {};
        if (::stat(bytes.constData(), &status) != 0)
            return QStringLiteral("the file does not exist");
        if (S_ISDIR(status.st_mode))
            return QStringLiteral("it is a directory, not a program");
        if (::access(bytes.constData(), X_OK) != 0)
            return QStringLiteral("the file is not executable (it has no execute permission)");
    }
    return processError;
}

QString crashReason(const QProcess &process)
{
    // A crashed process's exit code is the number of the signal that ended it.
    return QStringLiteral("it was ended by signal %1").arg(process.exitCode());
}

// How long the end of the program waits for a converter still running, so that it finishes its image.
constexpr int kFinishWaitMs = 5000;

} // namespace

ProcessStarter::~ProcessStarter()
{
    for (QProcess *process : m_processes.findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        // Nobody is left to hear how it ended.
        process->disconnect();
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(kFinishWaitMs);
    }
}

void ProcessStarter::start(const QString &program, const QStringList &arguments, Finished finished)
{
    auto *process = new QProcess(&m_processes);
    process->setProgram(program);
    process->setArguments(arguments);
    // It reads nothing from us; its standard output is not shown anywhere; its error output is kept
    // for a failure report.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setProcessEnvironment(SessionBus::environmentForPrograms());
    if (const std::shared_ptr<ByteCommand> command = byteCommand(program, arguments)) {
        // The child QProcess has set up runs the program on the exact bytes. Should that exec fail,
        // the child goes on to QProcess's own exec of the same program, which fails alike and is
        // reported as any start that fails.
        process->setChildProcessModifier(
            [command] { ::execve(command->program.constData(), command->argv.data(), command->envp.data()); });
    }

    QObject::connect(process, &QProcess::errorOccurred, process, [process, finished](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash is reported by finished()
        Outcome outcome;
        outcome.errorString = startFailure(process->program(), process->errorString());
        process->deleteLater();
        if (finished)
            finished(outcome);
    });
    QObject::connect(
        process, &QProcess::finished, process, [process, finished](int exitCode, QProcess::ExitStatus status) {
            Outcome outcome;
            outcome.started = true;
            outcome.crashed = status == QProcess::CrashExit;
            outcome.exitCode = outcome.crashed ? 0 : exitCode;
            if (outcome.crashed)
                outcome.errorString = crashReason(*process);
            outcome.errorOutput = process->readAllStandardError();
            process->deleteLater();
            if (finished)
                finished(outcome);
        });
    process->start(QIODevice::ReadOnly);
}
