// SPDX-License-Identifier: MIT
#pragma once

#include "FileSystem.h"
#include "MainWindow.h"
#include "Pty.h"
#include "QtSerialPortAdapter.h"
#include "TestDoubles.h"

#include <QFile>
#include <QObject>
#include <QTest>
#include <memory>

// The base of the tests of the main window on the real serial layer: a pseudo-terminal pair whose
// slave is COM1, the real port, the machine's own file system, and doubles for the rest, owned here
// and made afresh for each test. init() calls newLineWindow(), cleanup() dropLineWindow().
class LineWindowTest : public QObject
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
        m_port = std::make_unique<QtSerialPortAdapter>();
        m_beeper = std::make_unique<CountingBeeper>();
        m_messages = std::make_unique<RecordingMessageBox>();
        m_starter = std::make_unique<RecordingProgramStarter>();
        m_files = std::make_unique<LocalFileSystem>();
        m_window = std::make_unique<MainWindow>(
            MainWindowServices { m_port.get(), m_beeper.get(), m_messages.get(), m_starter.get(), m_files.get() });
        m_window->show();
        return QTest::qWaitForWindowActive(m_window.get());
    }

    // The window goes before the services it uses, the port before its line.
    void dropLineWindow()
    {
        m_window.reset();
        m_files.reset();
        m_starter.reset();
        m_messages.reset();
        m_beeper.reset();
        m_port.reset();
        m_pty.reset();
        qunsetenv("MCS52_COM1");
    }

    std::unique_ptr<Pty> m_pty;
    std::unique_ptr<QtSerialPortAdapter> m_port;
    std::unique_ptr<CountingBeeper> m_beeper;
    std::unique_ptr<RecordingMessageBox> m_messages;
    std::unique_ptr<RecordingProgramStarter> m_starter;
    std::unique_ptr<LocalFileSystem> m_files;
    std::unique_ptr<MainWindow> m_window;
};
