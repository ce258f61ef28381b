// SPDX-License-Identifier: MIT
#include "DesktopBeeper.h"
#include "FileSystem.h"
#include "FontPreload.h"
#include "Fonts.h"
#include "MainWindow.h"
#include "ProcessStarter.h"
#include "ProgramEnd.h"
#include "QtMessageBox.h"
#include "QtSerialPortAdapter.h"
#include "SessionBus.h"
#include "Startup.h"
#include "Twips.h"

#include <QAccessible>
#include <QApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace {

// The windows' life, from the display to the last window closed; by its return every window, the
// line and its lock, and the display are closed.
int runWindows(int &argc, char *argv[])
{
    const bool x11 = Startup::opensX11(argc, argv);
    // Qt takes the first thread that asks for its own for the main thread; the font thread asks too.
    QThread::currentThread();
    FontPreload fonts([x11] {
        if (x11)
            Startup::loadX11Libraries();
        Startup::openSessionBus();
    });
    const std::unique_ptr<QApplication> app = Startup::openDisplay(argc, argv);
    // The window's texts are in the default face and in the rounded face, whose families are the
    // same at every size. The layout's scale follows the default face, measured on the thread as
    // soon as it is found.
    const QFont desktopFont = QApplication::font();
    fonts.applicationCreated({ desktopFont, Fonts::roundedBold(9) }, [desktopFont] { Twips::followFont(desktopFont); });
    // The first control would build the accessibility bridge; built now, it overlaps with the font
    // thread, and finds the session-bus connection made there.
    QAccessible::isActive();
    fonts.waitForFirst();

    DesktopBeeper beeper;
    QtMessageBox messages;
    ProcessStarter starter;
    LocalFileSystem files;
    QtSerialPortAdapter port;

    // The send frame, hidden at first, reads the file system and lays out its text once the window
    // is on the screen.
    MainWindow window({ &port, &beeper, &messages, &starter, &files }, MainWindow::SendFrame::AfterFirstPaint);
    // A signal ends the program as closing its windows does; a lost display at least closes the line.
    ProgramEnd end;
    QObject::connect(&end, &ProgramEnd::signalled, [] {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    end.setLastChance([&port] { port.close(); });
    fonts.wait();
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread starts: it may change the environment.
    SessionBus::markAbsent();
    QApplication::setApplicationName(QStringLiteral("mcs52"));
    QApplication::setApplicationVersion(QStringLiteral(MCS52_VERSION));
    if (const std::optional<int> status = Startup::readCommandLine(argc, argv))
        return *status;

    const int status = runWindows(argc, argv);
    // A beeper's player held inside the sound library by a server that does not answer may still run
    // there: exit() would run the libraries' finalizers and the static destructors under it. What the
    // program owns is closed by now but for the standard streams, which are flushed.
    if (DesktopBeeper::playerLeft()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
