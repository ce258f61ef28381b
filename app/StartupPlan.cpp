// SPDX-License-Identifier: MIT
#include "StartupPlan.h"

#include "FontPreload.h"
#include "Fonts.h"
#include "ProgramEnd.h"
#include "SendFile.h"
#include "SerialPort.h"
#include "SessionBus.h"
#include "Startup.h"
#include "Terminal.h"
#include "TerminalView.h"
#include "Twips.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <dlfcn.h>
#include <optional>

namespace {

// Runs a step once, when the widget is first painted.
class OnFirstPaint final : public QObject
{
public:
    OnFirstPaint(QWidget *widget, std::function<void()> step)
        : QObject(widget)
        , m_step(std::move(step))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_step) {
            watched->removeEventFilter(this);
            std::exchange(m_step, {})();
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_step;
};

} // namespace

int StartupPlan::run(int &argc, char *argv[], const MakeServices &makeServices)
{
    // Main thread, before any other thread starts: it may change the environment.
    SessionBus::markAbsent();
    nameTheProgram();
    if (const std::optional<int> status = Startup::readCommandLine(argc, argv))
        return *status;
    StartupPlan plan(argc, argv);
    return plan.runWindows(makeServices);
}

int StartupPlan::runWindows(const MakeServices &makeServices)
{
    claimMainThread();
    startFontThread(); // the font thread: the platform library, the session bus, the font configuration
    openDisplay(); // meanwhile on the main thread
    findWindowFonts(); // the font thread: the font database, the window's faces, the layout's scale
    buildAccessibilityBridge(); // meanwhile on the main thread
    buildWindow(makeServices); // meanwhile, at the layout's own scale
    settleLayout(); // at the scale the font thread found
    finishAfterShowing(m_window.get()); // the event loop: the terminal's pointer, then the send frame
    endOnSignal();
    showWindow();
    awaitFonts();
    return QApplication::exec();
}

StartupPlan::StartupPlan(int &argc, char *argv[])
    : m_argc(argc)
    , m_argv(argv)
{ }

StartupPlan::~StartupPlan() = default;

void StartupPlan::nameTheProgram()
{
    QApplication::setApplicationName(QStringLiteral("mcs52"));
    QApplication::setApplicationVersion(QStringLiteral(MCS52_VERSION));
}

void StartupPlan::claimMainThread()
{
    QThread::currentThread();
}

void StartupPlan::startFontThread()
{
    m_x11 = Startup::opensX11(m_argc, m_argv);
    m_fonts = std::make_unique<FontPreload>([x11 = m_x11] {
        if (x11)
            loadPlatformLibrary();
        openSessionBus();
    });
}

void StartupPlan::loadPlatformLibrary()
{
    // Held to the end: the application opens the same library by its plugin.
    dlopen("libQt6XcbQpa.so.6", RTLD_LAZY);
}

void StartupPlan::openSessionBus()
{
    // Without a session bus, libdbus tries to start one, which takes milliseconds.
    QDBusConnection::sessionBus();
}

void StartupPlan::openDisplay()
{
    m_application = Startup::openDisplay(m_argc, m_argv);
}

void StartupPlan::findWindowFonts()
{
    // The window's texts are in the default face and in the rounded face, whose families are the
    // same at every size.
    const QFont desktopFont = QApplication::font();
    m_fonts->applicationCreated(
        { desktopFont, Fonts::roundedBold(9) }, [this, desktopFont] { m_layoutScale = Twips::scaleFor(desktopFont); });
}

void StartupPlan::buildAccessibilityBridge()
{
    QAccessible::isActive();
}

void StartupPlan::buildWindow(const MakeServices &makeServices)
{
    m_services = makeServices();
    m_layout = std::make_unique<Twips::Provisional>();
    m_window = std::make_unique<MainWindow>(m_services->services(), MainWindow::Build::ForFirstShowing);
}

void StartupPlan::settleLayout()
{
    m_fonts->waitForFirst();
    m_layout->settle(m_layoutScale);
    m_layout.reset();
}

void StartupPlan::finishAfterShowing(MainWindow *window)
{
    setTerminalPointerOnFirstTurn(window);
    buildSendFrameAfterFirstPaint(window);
}

void StartupPlan::setTerminalPointerOnFirstTurn(MainWindow *window)
{
    QMetaObject::invokeMethod(window->terminal()->view(), &TerminalView::useTextPointer, Qt::QueuedConnection);
}

void StartupPlan::buildSendFrameAfterFirstPaint(MainWindow *window)
{
    SendFile *sendFile = window->sendFile();
    // The paint goes out first; the frame is built on the next turn of the event loop.
    new OnFirstPaint(window, [sendFile] { QTimer::singleShot(0, sendFile, &SendFile::build); });
}

void StartupPlan::endOnSignal()
{
    m_end = std::make_unique<ProgramEnd>();
    QObject::connect(m_end.get(), &ProgramEnd::signalled, [] {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    SerialPort *port = m_services->services().port;
    m_end->setLastChance([port] { port->close(); });
}

void StartupPlan::awaitFonts()
{
    m_fonts->wait();
}

void StartupPlan::showWindow()
{
    m_window->show();
}
