// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <memory>
#include <optional>

// The command line and the display, as the start-up plan (StartupPlan) reads and opens them.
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

} // namespace Startup
