// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Starts an outside program beside this one, without a shell and without waiting for it.
class ProgramStarter
{
public:
    struct Outcome
    {
        bool started = false; // false: the program could not be started at all
        bool crashed = false; // it ended through a signal
        int exitCode = 0; // meaningful when started and not crashed
        QString errorString; // the operating system's reason when it failed to start or crashed
        QByteArray errorOutput; // what it wrote to its standard error
    };
    using Finished = std::function<void(const Outcome &)>;

    virtual ~ProgramStarter() = default;
    // Returns at once; finished is called on the UI thread when the program has ended or failed to start.
    virtual void start(const QString &program, const QStringList &arguments, Finished finished) = 0;
};
