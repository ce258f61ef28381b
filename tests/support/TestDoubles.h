// SPDX-License-Identifier: MIT
#pragma once

#include "Beeper.h"
#include "MessageBox.h"
#include "ProgramStarter.h"

#include <QList>
#include <QStringList>
#include <functional>

// Counts beeps; onBeep lets a test look at the world at the moment of a beep.
class CountingBeeper final : public Beeper
{
public:
    void beep() override
    {
        ++count;
        if (onBeep)
            onBeep();
    }
    int count = 0;
    std::function<void()> onBeep;
};

// Records every message and answers modal boxes at once, as if the user pressed OK.
class RecordingMessageBox final : public MessageBox
{
public:
    void showModal(QWidget *, const Message &message) override
    {
        modal << message;
        if (onShow)
            onShow(message);
    }
    void showModeless(QWidget *, const Message &message) override
    {
        modeless << message;
        if (onShow)
            onShow(message);
    }
    int count() const { return int(modal.size() + modeless.size()); }
    QList<Message> modal;
    QList<Message> modeless;
    std::function<void(const Message &)> onShow;
};

// Records each start; the test finishes a start when it likes, with the outcome it likes.
class RecordingProgramStarter final : public ProgramStarter
{
public:
    struct Start
    {
        QString program;
        QStringList arguments;
        Finished finished;
    };
    void start(const QString &program, const QStringList &arguments, Finished finished) override
    {
        starts.append(Start { program, arguments, std::move(finished) });
    }
    QList<Start> starts;
};
