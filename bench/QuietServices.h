// SPDX-License-Identifier: MIT
#pragma once

#include "Beeper.h"
#include "MessageBox.h"
#include "ProgramStarter.h"

#include <QString>
#include <cstdio>

// The outside services of the main window for a benchmark: no sound, messages on stderr, no program.
class SilentBeeper final : public Beeper
{
public:
    void beep() override { }
};

class NoMessages final : public MessageBox
{
public:
    void showModal(QWidget *, const Message &message) override
    {
        std::fprintf(stderr, "message: %s %s\n", qPrintable(message.text), qPrintable(message.informative));
    }
    void showModeless(QWidget *parent, const Message &message) override { showModal(parent, message); }
};

class NoStarter final : public ProgramStarter
{
public:
    void start(const QString &, const QStringList &, Finished) override { }
};
