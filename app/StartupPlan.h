// SPDX-License-Identifier: MIT
#pragma once

#include "MainWindow.h"
#include "Twips.h"

#include <QApplication>
#include <functional>
#include <memory>

class FontPreload;
class ProgramEnd;

// The real outside services of the window, which app/main.cpp builds; the plan owns them from the
// display's opening until it is closed, and drops them after the window and before the display.
class OutsideServices
{
public:
    virtual ~OutsideServices() = default;
    virtual MainWindowServices services() = 0;
};

// The program's start, from the first line of main() until the window is shown and then painted:
// each step a function of its own, run in the order run() and runWindows() call them, on the
// thread its comment names. Two threads take part: the main thread, and the font thread, which does
// the slow reading of libraries, the session bus and the fonts beside the main thread.
class StartupPlan
{
public:
    using MakeServices = std::function<std::unique_ptr<OutsideServices>()>;

    // The whole run, from main() to the last window closed: the status to end with. By its return
    // every window, the line and its lock, and the display are closed.
    static int run(int &argc, char *argv[], const MakeServices &makeServices);

    // The event loop's part, for a window built with MainWindow::Build::ForFirstShowing: what its
    // first showing leaves for later, each step on its turn of the loop.
    static void finishAfterShowing(MainWindow *window);

private:
    StartupPlan(int &argc, char *argv[]);
    ~StartupPlan();
    StartupPlan(const StartupPlan &) = delete;
    StartupPlan &operator=(const StartupPlan &) = delete;

    int runWindows(const MakeServices &makeServices);

    // Main thread: the name and version the command line and the desktop are told.
    static void nameTheProgram();
    // Main thread: Qt takes the first thread that asks for its own for the main thread, and the
    // font thread asks too.
    static void claimMainThread();
    // Main thread: starts the font thread, which runs loadPlatformLibrary() (for X11) and
    // openSessionBus(), then reads the font configuration, then waits for the display.
    void startFontThread();
    // Font thread: Qt's X11 layer and the libraries it links, which the application would load
    // while it is built.
    static void loadPlatformLibrary();
    // Font thread: the connection to the session bus, made (or failed) once and shared by every
    // thread, which the accessibility bridge asks for when the first control is built.
    static void openSessionBus();
    // Main thread, beside the font thread: the application on the desktop's display.
    void openDisplay();
    // Font thread, once the display is open: Qt's font database, then the faces the window uses,
    // the default face first; the layout's scale follows it, measured on the font thread.
    void findWindowFonts();
    // Main thread, beside the font thread: the accessibility bridge, which finds the session bus's
    // connection made.
    static void buildAccessibilityBridge();
    // Main thread, beside the font thread: the services and the window, at the layout's own scale,
    // its places kept; its late parts are left for the steps below.
    void buildWindow(const MakeServices &makeServices);
    // Main thread: waits for the layout's scale and places the window's controls again at it, if it
    // is not the one they were built at. Nothing is shown yet.
    void settleLayout();
    // Main thread: a signal ends the program as closing its windows does; a lost display at least
    // closes the line.
    void endOnSignal();
    void showWindow();
    // Main thread, once the window is on its way to the screen: waits until the font thread has found
    // every face of the window and ended, before the first paint needs them.
    void awaitFonts();

    // Event loop, its first turn: the terminal's mouse pointer, read from the cursor theme, out of
    // the window's first showing.
    static void setTerminalPointerOnFirstTurn(MainWindow *window);
    // Event loop, the turn after the window's first paint: the send frame's controls, so that the
    // lists read the file system and the line edits lay out their text once the window is on the
    // screen (the frame is hidden until then). Used sooner, the frame builds them itself; its
    // directory list's pictures are looked up when they are first drawn (LateIcon).
    static void buildSendFrameAfterFirstPaint(MainWindow *window);

    int &m_argc;
    char **m_argv;
    // Whether the application opens the X11 platform, whose layer the font thread then loads.
    bool m_x11 = false;
    // In the order they are made; they go in the reverse one.
    std::unique_ptr<FontPreload> m_fonts;
    // Set on the font thread before FontPreload::waitForFirst() returns.
    double m_layoutScale = 1.0;
    std::unique_ptr<Twips::Provisional> m_layout;
    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<OutsideServices> m_services;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ProgramEnd> m_end;
};
