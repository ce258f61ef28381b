#pragma once

#include "ProgramStarter.h"

// Starts a program with QProcess: no shell, the arguments passed as they stand.
class ProcessStarter final : public ProgramStarter
{
public:
    void start(const QString &program, const QStringList &arguments, Finished finished) override;
};
