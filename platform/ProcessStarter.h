// SPDX-License-Identifier: MIT
#pragma once

#include "ProgramStarter.h"

#include <QObject>

// Starts a program with QProcess: no shell, the arguments passed as they stand; a name held with
// bytes that are not UTF-8 (see FileNames) is passed as those bytes.
class ProcessStarter final : public ProgramStarter
{
public:
    ProcessStarter() = default;
    // Programs still running when the program ends are given a short while to finish.
    ~ProcessStarter() override;
    ProcessStarter(const ProcessStarter &) = delete;
    ProcessStarter &operator=(const ProcessStarter &) = delete;

    void start(const QString &program, const QStringList &arguments, Finished finished) override;

private:
    QObject m_processes; // parent of every QProcess under way
};
