// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <memory>
#include <optional>

// The steps before the first window: the command line, then the display.
namespace Startup {

// Answers --help and --version on stdout, and a mistake with a usage message on stderr, before any
// display is needed: the status to end with at once, or nothing when the windows are to start. Qt's
// own options (-style, -platform, -session, ...) pass through to the application.
std::optional<int> readCommandLine(int argc, char *argv[]);

// Builds the application on the desktop's display. Without one it says so in one line on stderr and
// ends the program with status 1, where Qt would abort.
std::unique_ptr<QApplication> openDisplay(int &argc, char *argv[]);

// Whether the application will open the X11 platform: asked for by no -platform option and by no
// other platform in the environment.
bool opensX11(int argc, char *argv[]);
// Loads Qt's X11 layer and the libraries it links, which the application would load while it is
// built; on a thread of its own this overlaps with the rest of the start.
void loadX11Libraries();
// Opens the connection to the session bus, which the accessibility bridge asks for when the first
// control is built; made (or failed) once, it is shared by every thread. Without a session bus,
// libdbus tries to start one, which takes milliseconds; on a thread of its own this overlaps with
// the rest of the start. The main thread must have met Qt before, so that Qt takes it for the main
// thread.
void openSessionBus();

} // namespace Startup
