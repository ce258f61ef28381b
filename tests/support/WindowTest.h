// SPDX-License-Identifier: MIT
#pragma once

#include "FakeFileSystem.h"
#include "FakeSerialPort.h"
#include "MainWindow.h"
#include "TestDoubles.h"

#include <QObject>
#include <QTest>
#include <memory>

// The base of the main window's tests: the doubles and the window built on them, owned here and
// made afresh for each test. A test's init() calls newWindow() (after filling m_files where it
// needs to), its cleanup() dropWindow().
class WindowTest : public QObject
{
protected:
    // Fresh doubles and a fresh window on them, shown; false when the window did not come up.
    bool newWindow()
    {
        m_window.reset();
        m_port = std::make_unique<FakeSerialPort>();
        m_beeper = std::make_unique<CountingBeeper>();
        m_messages = std::make_unique<RecordingMessageBox>();
        m_starter = std::make_unique<RecordingProgramStarter>();
        m_window = std::make_unique<MainWindow>(
            MainWindowServices { m_port.get(), m_beeper.get(), m_messages.get(), m_starter.get(), m_files.get() });
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // The window goes before the doubles it uses; the file system starts empty again.
    void dropWindow()
    {
        m_window.reset();
        m_starter.reset();
        m_messages.reset();
        m_beeper.reset();
        m_port.reset();
        m_files = std::make_unique<FakeFileSystem>();
    }

    MainWindow *window() const { return m_window.get(); }

    std::unique_ptr<FakeSerialPort> m_port;
    std::unique_ptr<CountingBeeper> m_beeper;
    std::unique_ptr<RecordingMessageBox> m_messages;
    std::unique_ptr<RecordingProgramStarter> m_starter;
    std::unique_ptr<FakeFileSystem> m_files = std::make_unique<FakeFileSystem>();
    std::unique_ptr<MainWindow> m_window;
};
