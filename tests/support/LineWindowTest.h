// SPDX-License-Identifier: MIT
#pragma once

#include "DevicePort.h"
#include "FileSystem.h"
#include "Pty.h"
#include "WindowRig.h"

#include <QFile>
#include <QObject>
#include <QTest>
#include <memory>

// The base of the tests of the main window on the real serial layer: a pseudo-terminal pair whose
// slave is COM1, the real port, the machine's own file system, and doubles for the rest (WindowRig),
// made afresh for each test. init() calls newLineWindow(), cleanup() dropLineWindow().
class LineWindowTest : public QObject, protected WindowRig<DevicePort, LocalFileSystem>
{
protected:
    // False, with the reason in the test's log, when the pair or the window did not come up.
    bool newLineWindow()
    {
        m_pty = std::make_unique<Pty>();
        if (!m_pty->isValid()) {
            qWarning("no pseudo-terminal: %s", qPrintable(m_pty->errorString()));
            return false;
        }
        qputenv("MCS52_COM1", QFile::encodeName(m_pty->slavePath()));
        renewServices();
        buildWindow()->show();
        return QTest::qWaitForWindowActive(window());
    }

    // The window goes before the services it uses, the port before its line.
    void dropLineWindow()
    {
        dropAll();
        renewFiles();
        m_pty.reset();
        qunsetenv("MCS52_COM1");
    }

    std::unique_ptr<Pty> m_pty;
};
