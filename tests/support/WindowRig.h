// SPDX-License-Identifier: MIT
#pragma once

#include "MainWindow.h"
#include "TestDoubles.h"

#include <memory>

// The main window and the services it is built on, owned together, for a test, a test's helper
// program or a benchmark. Each service has its own type, so that its user reaches the double (or
// the real one) as it is. The services are made with the rig and the window by buildWindow(), so
// that a double can be set up first (a file system filled, a port told to fail); the window goes
// before the services it uses.
template <typename Port, typename Files, typename Sound = CountingBeeper, typename Messages = RecordingMessageBox,
    typename Starter = RecordingProgramStarter>
class WindowRig
{
public:
    WindowRig() = default;
    ~WindowRig() { dropAll(); }
    WindowRig(const WindowRig &) = delete;
    WindowRig &operator=(const WindowRig &) = delete;

    MainWindowServices services() const
    {
        return { m_port.get(), m_beeper.get(), m_messages.get(), m_starter.get(), m_files.get() };
    }

    // The window on the services as they are, in place of the one before; `files` in place of the
    // rig's own file system where one is given.
    MainWindow *buildWindow(MainWindow::Build build = MainWindow::Build::Whole, FileSystem *files = nullptr)
    {
        m_window.reset();
        MainWindowServices on = services();
        if (files)
            on.files = files;
        m_window = std::make_unique<MainWindow>(on, build);
        return m_window.get();
    }
    // A window of the caller's own on the same services, beside the rig's.
    std::unique_ptr<MainWindow> anotherWindow(MainWindow::Build build = MainWindow::Build::Whole) const
    {
        return std::make_unique<MainWindow>(services(), build);
    }

    // Fresh services but the file system, which a test fills before the window is built; the window
    // goes first.
    void renewServices()
    {
        m_window.reset();
        m_port.reset();
        m_starter.reset();
        m_messages.reset();
        m_beeper.reset();
        m_beeper = std::make_unique<Sound>();
        m_messages = std::make_unique<Messages>();
        m_starter = std::make_unique<Starter>();
        m_port = std::make_unique<Port>();
    }

    // The window, then every service, in the order the program drops them.
    void dropAll()
    {
        m_window.reset();
        m_port.reset();
        m_files.reset();
        m_starter.reset();
        m_messages.reset();
        m_beeper.reset();
    }
    // A file system of its own for the next window.
    void renewFiles() { m_files = std::make_unique<Files>(); }

    MainWindow *window() const { return m_window.get(); }

    // In the order the program makes them.
    std::unique_ptr<Sound> m_beeper = std::make_unique<Sound>();
    std::unique_ptr<Messages> m_messages = std::make_unique<Messages>();
    std::unique_ptr<Starter> m_starter = std::make_unique<Starter>();
    std::unique_ptr<Files> m_files = std::make_unique<Files>();
    std::unique_ptr<Port> m_port = std::make_unique<Port>();
    std::unique_ptr<MainWindow> m_window;
};
