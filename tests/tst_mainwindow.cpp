// SPDX-License-Identifier: MIT
#include "Controls.h"
#include "MainWindow.h"
#include "SSCommand.h"
#include "SSFrame.h"
#include "SSPanel.h"
#include "StartupPlan.h"
#include "Terminal.h"
#include "TerminalView.h"
#include "Twips.h"
#include "WindowTest.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>

// The main window as a user meets it: its controls, the state panels, Terminal, Port and Exit.
class tst_MainWindow : public WindowTest
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row, and cleanup() after it. No
    // test therefore inherits an open port, a shown frame or a recorded message from another.
    void init();
    void cleanup();

    void startState();
    void controlTable_data();
    void controlTable();
    void tabOrder();
    void resizeMovesNothing();
    void bothFramesSideBySide();
    void terminalPointerIsTheIBeam();

    void talkOpensAndCloses();
    void talkFailureShowsMessage_data();
    void talkFailureShowsMessage();
    void baudCycles();
    void baudWithPortOpen();
    void comportCycles();
    void comportWithPortOpen();
    void portTooltipNamesDevice();

    void exitClosesPortThenBeepsThrice();
    void lineLostShowsOffAndOneMessage();

private:
    template <typename T = QWidget> T *child(const char *name) const { return control<T>(window(), name); }
    QString panel(const char *name) const { return child<SSPanel>(name)->caption(); }
    void click(const char *name) { QTest::mouseClick(child(name), Qt::LeftButton); }
    // The leading :: is needed: without it the member would hide the free function of the same
    // name. The chain is followed from "buffer", so that name comes first in each expected list.
    QStringList tabChain() const { return ::tabChain(child("buffer")); }
};

void tst_MainWindow::init()
{
    QVERIFY(newWindow());
}

void tst_MainWindow::cleanup()
{
    dropWindow();
}

// The port must have its rate and number before anything is clicked or opened, so that the first
// click on Terminal opens it with what the panels show.
void tst_MainWindow::startState()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("    Tamrix 5.0   qorlan"));
    // The caption has no leading blank at the start. Closing the line through Terminal writes "
    // OFF" with one, and the tests below use this difference to tell whether the panel was written
    // anew.
    QCOMPARE(panel("onoff"), QStringLiteral("OFF"));
    QCOMPARE(panel("baudrate"), QStringLiteral("9600"));
    QCOMPARE(panel("portno"), QStringLiteral("COM1"));
    QCOMPARE(m_window->baudIndex(), 4);
    QCOMPARE(m_window->portNumber(), 1);
    QVERIFY(!child("commy")->isVisible());
    QVERIFY(!child("getfile")->isVisible());
    QVERIFY(!m_port->isOpen());
    QCOMPARE(m_port->settings(), QStringLiteral("9600"));
    QCOMPARE(m_port->portNumber(), 1);
    // A twip is 1/1440 inch. At 96 dots an inch 15 twips make a pixel, so 9375 by 7455 comes to
    // 625 by 497.
    QCOMPARE(m_window->size(), QSize(Twips::toPixels(9375), Twips::toPixels(7455)));
}

void tst_MainWindow::controlTable_data()
{
    controlTableColumns();

    // The control's name serves as the row's name too, so a failure names the control. The
    // rectangle is x, y, width and height in twips, measured within the parent.
    auto row = [](const char *name, const char *kind, const char *parent, const char *caption, QRect twips) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << QString::fromLatin1(parent)
                            << QString::fromLatin1(caption) << twips;
    };
    row("onoff", "SSPanel", "mcs52", "OFF", { 120, 120, 975, 495 });
    row("talk", "QPushButton", "mcs52", "Terminal", { 1200, 120, 975, 495 });
    row("Clear", "QPushButton", "mcs52", "Clear", { 2280, 120, 735, 495 });
    row("comset", "QPushButton", "mcs52", "Port", { 3120, 120, 1215, 495 });
    row("hexbin", "QPushButton", "mcs52", "Hex-Bin", { 4560, 120, 1215, 495 });
    row("send", "QPushButton", "mcs52", "Download", { 6480, 120, 1215, 495 });
    row("EXIT", "QPushButton", "mcs52", "Exit", { 8040, 120, 1215, 495 });
    // Starts at 720 below the buttons and is 6735 high: 720 + 6735 = 7455, the window's full
    // height, as 9375 is its full width.
    row("buffer", "QWidget", "mcs52", "", { 0, 720, 9375, 6735 });
    row("commy", "SSFrame", "mcs52", "Comm Settings", { 2880, 960, 1815, 2895 });
    row("getfile", "SSFrame", "mcs52", "SEND BINARY FILE", { 5040, 960, 3735, 3735 });
    // From here on the parent is the frame "commy", so 120, 480 counts from the frame's corner and
    // not from the window's.
    row("baudrate", "SSPanel", "commy", "9600", { 120, 480, 735, 495 });
    row("portno", "SSPanel", "commy", "COM1", { 960, 480, 735, 495 });
    row("baud", "SSCommand", "commy", "BAUD", { 120, 1080, 735, 1095 });
    row("comport", "SSCommand", "commy", "PORT", { 960, 1080, 735, 1095 });
    row("closy", "QPushButton", "commy", "Close", { 360, 2280, 1215, 495 });
}

void tst_MainWindow::controlTable()
{
    checkControlRow(window());
}

void tst_MainWindow::tabOrder()
{
    // Panels and frames take no focus; controls of a hidden frame are skipped by Tab.
    for (const char *name : { "onoff", "commy", "getfile", "baudrate", "portno" })
        QCOMPARE(child(name)->focusPolicy(), Qt::NoFocus);

    // The order is not the one on the screen: EXIT, at the far right, comes before Clear. It has
    // to be set explicitly, and a new control needs its place in this list.
    QCOMPARE(tabChain(),
        (QStringList { QStringLiteral("buffer"), QStringLiteral("talk"), QStringLiteral("comset"),
            QStringLiteral("EXIT"), QStringLiteral("Clear"), QStringLiteral("send"), QStringLiteral("hexbin") }));
    // Showing the frame brings its three controls into the chain at two places: comport and baud
    // right after buffer, closy between comset and EXIT.
    click("comset");
    QCOMPARE(tabChain(),
        (QStringList { QStringLiteral("buffer"), QStringLiteral("comport"), QStringLiteral("baud"),
            QStringLiteral("talk"), QStringLiteral("comset"), QStringLiteral("closy"), QStringLiteral("EXIT"),
            QStringLiteral("Clear"), QStringLiteral("send"), QStringLiteral("hexbin") }));
}

void tst_MainWindow::resizeMovesNothing()
{
    // By widget: Qt's scroll areas name their inner parts alike.
    QMap<QWidget *, QRect> before;
    // Positions are relative to the parent, so a control that keeps its place in the window keeps
    // its geometry. Widgets without a name are left out.
    for (QWidget *widget : m_window->findChildren<QWidget *>())
        if (!widget->objectName().isEmpty())
            before.insert(widget, widget->geometry());
    m_window->resize(m_window->width() * 2, m_window->height() * 2);
    m_window->showMaximized();
    // Lets pending resize and layout events be handled first; without it the comparison could run
    // before anything had a chance to move.
    QCoreApplication::processEvents();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(it.key()->geometry(), it.value());
}

// Opening the second frame must not hide the first. By the table commy ends at 2880 + 1815 = 4695
// and getfile begins at 5040, so there is room for both.
void tst_MainWindow::bothFramesSideBySide()
{
    click("comset");
    click("send");
    QVERIFY(child("commy")->isVisible());
    QVERIFY(child("getfile")->isVisible());
    QVERIFY(!child("commy")->geometry().intersects(child("getfile")->geometry()));
}

// The terminal's mouse pointer is the I-beam: at once in a window built whole; in one built as the
// program builds it, from the event loop's first turn, so that reading the cursor theme stays out of
// the window's first showing.
void tst_MainWindow::terminalPointerIsTheIBeam()
{
    // In a scroll area the viewport is the widget under the mouse, so the pointer belongs there
    // and not on the view.
    const auto pointer = [](const MainWindow *window) { return window->terminal()->view()->viewport(); };
    // cursor() also answers with a pointer inherited from a parent; the attribute tells that this
    // widget was given its own.
    QVERIFY(pointer(window())->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(pointer(window())->cursor().shape(), Qt::IBeamCursor);

    const std::unique_ptr<MainWindow> later = anotherWindow(MainWindow::Build::ForFirstShowing);
    // Must put the work off and not do it at once. No event has been handled when the next check
    // runs, so the pointer has to be unset still; QTRY_VERIFY then turns the event loop until it
    // is set.
    StartupPlan::finishAfterShowing(later.get());
    QVERIFY2(!pointer(later.get())->testAttribute(Qt::WA_SetCursor), "the pointer is set while the window is built");
    QTRY_VERIFY(pointer(later.get())->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(pointer(later.get())->cursor().shape(), Qt::IBeamCursor);
}

void tst_MainWindow::talkOpensAndCloses()
{
    click("Clear"); // the focus starts elsewhere
    // Moves the focus away before each click on Terminal, so that finding it on the buffer
    // afterwards proves the click put it there, on opening as well as on closing.
    child("EXIT")->setFocus();
    click("talk");
    QVERIFY(m_port->isOpen());
    QCOMPARE(panel("onoff"), QStringLiteral(" ON"));
    QCOMPARE(QApplication::focusWidget(), child("buffer"));

    child("EXIT")->setFocus();
    click("talk");
    QVERIFY(!m_port->isOpen());
    QCOMPARE(panel("onoff"), QStringLiteral(" OFF"));
    QCOMPARE(QApplication::focusWidget(), child("buffer"));
    QCOMPARE(m_messages->count(), 0);
}

// The informative text depends on the error: no device at all, the system's reason with the
// device's name, or, for a refused permission, a hint naming dialout, the group that owns serial
// devices on many Linux systems.
void tst_MainWindow::talkFailureShowsMessage_data()
{
    QTest::addColumn<PortError>("error");
    QTest::addColumn<QString>("inDetail");
    QTest::newRow("no device") << PortError { {}, {}, false, true } << QStringLiteral("No serial device");
    QTest::newRow("busy") << PortError { QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Device or resource busy"),
        false, false } << QStringLiteral("/dev/ttyUSB0 could not be opened: Device or resource busy");
    QTest::newRow("permission") << PortError { QStringLiteral("/dev/ttyS0"), QStringLiteral("Permission denied"), true,
        false } << QStringLiteral("dialout");
}

void tst_MainWindow::talkFailureShowsMessage()
{
    QFETCH(PortError, error);
    QFETCH(QString, inDetail);
    // Makes the port refuse to open and report the row's error, which the window then has to turn
    // into a message.
    m_port->failOpen = true;
    m_port->openError = error;

    click("talk");
    QCOMPARE(m_messages->modal.size(), 1);
    QCOMPARE(m_messages->modal.first().text, QStringLiteral("Port Not Available"));
    QVERIFY2(
        m_messages->modal.first().informative.contains(inDetail), qPrintable(m_messages->modal.first().informative));
    // Still the caption from the start, without a blank: a failed opening leaves the panel alone.
    // The focus does not go to the buffer either, as there is no line to type to.
    QCOMPARE(panel("onoff"), QStringLiteral("OFF"));
    QVERIFY(QApplication::focusWidget() != child("buffer"));
    QVERIFY(!m_port->isOpen());

    m_port->failOpen = false; // a further click tries again
    click("talk");
    QCOMPARE(panel("onoff"), QStringLiteral(" ON"));
}

// The start is 9600, the last rate, so the first click wraps round to 1200 and the fifth does so
// again. The port gets each new rate although it is closed.
void tst_MainWindow::baudCycles()
{
    click("comset");
    const QStringList expected { QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"),
        QStringLiteral("9600"), QStringLiteral("1200") };
    for (const QString &rate : expected) {
        click("baud");
        QCOMPARE(panel("baudrate"), rate);
        QCOMPARE(m_port->settings(), rate);
    }
    QVERIFY(!m_port->isOpen());
    QCOMPARE(panel("onoff"), QStringLiteral("OFF"));
}

// A new rate is handed to the open line without closing it, unlike a new port number, which closes
// the line.
void tst_MainWindow::baudWithPortOpen()
{
    click("talk");
    click("comset");
    click("baud");
    QVERIFY(m_port->isOpen());
    QCOMPARE(m_port->settings(), QStringLiteral("1200"));
    QCOMPARE(panel("onoff"), QStringLiteral(" ON"));
}

void tst_MainWindow::comportCycles()
{
    click("comset");
    // Begins at COM1 and wraps from 4 back to 1. Panel, port and window each keep the number, and
    // the three have to agree after each click.
    for (int expected : { 2, 3, 4, 1, 2 }) {
        click("comport");
        QCOMPARE(panel("portno"), QStringLiteral("COM%1").arg(expected));
        QCOMPARE(m_port->portNumber(), expected);
        QCOMPARE(m_window->portNumber(), expected);
    }
    QCOMPARE(panel("onoff"), QStringLiteral("OFF"));
    // Opening and closing leaves " OFF" with its blank on the panel. If choosing a port closed the
    // line regardless, the caption would turn into "OFF" here, as it does when the port is open.
    click("talk");
    click("talk");
    click("comport");
    QCOMPARE(panel("onoff"), QStringLiteral(" OFF")); // a closed port is left as it was
}

void tst_MainWindow::comportWithPortOpen()
{
    click("talk");
    click("comset");
    // Drops the calls made while the window was built and the line opened, so that the list
    // compared below holds just what this click causes.
    m_port->calls.clear();
    click("comport");
    QVERIFY(!m_port->isOpen());
    QCOMPARE(panel("onoff"), QStringLiteral("OFF"));
    QCOMPARE(panel("portno"), QStringLiteral("COM2"));
    // Refused while the line is open, the number is given again once it is closed.
    QCOMPARE(m_port->calls,
        (QStringList {
            QStringLiteral("setPortNumber 2"), QStringLiteral("close"), QStringLiteral("setPortNumber 2") }));
    QCOMPARE(m_port->portNumber(), 2);
    QCOMPARE(m_messages->count(), 0);
}

void tst_MainWindow::portTooltipNamesDevice()
{
    click("comset");
    auto *portno = child("portno");
    // Sends the event that resting the mouse would cause, without waiting for the tooltip delay.
    // sendEvent returns after the event has been handled, so the text can be read right away.
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), portno->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(portno, &event);
    QCOMPARE(portno->toolTip(),
        QStringLiteral("COM1 = /dev/fake1\nBuilt-in ports without a UART and the system console are not counted."));
}

void tst_MainWindow::exitClosesPortThenBeepsThrice()
{
    click("talk");
    // Has no parent, so it is a window in its own right. Closing the main window alone would leave
    // it open; Exit has to close it too.
    auto *converterWindow = new QWidget;
    converterWindow->show();
    QStringList order;
    // Notes at each beep whether the port is still open. Three plain "beep" entries prove that the
    // line was closed before the first one, which a look at the port afterwards could not show.
    m_beeper->onBeep = [&] { order << (m_port->isOpen() ? QStringLiteral("beep open") : QStringLiteral("beep")); };

    click("EXIT");
    QCOMPARE(m_beeper->count, 3);
    QCOMPARE(order, (QStringList { QStringLiteral("beep"), QStringLiteral("beep"), QStringLiteral("beep") }));
    QVERIFY(!m_port->isOpen());
    QVERIFY(!m_window->isVisible());
    QVERIFY(!converterWindow->isVisible());
    delete converterWindow;
}

// A lost line ends like a click on Terminal, with " OFF" on the panel, but adds one message that
// names the device.
void tst_MainWindow::lineLostShowsOffAndOneMessage()
{
    click("talk");
    m_port->hangUp();
    QCOMPARE(panel("onoff"), QStringLiteral(" OFF"));
    QCOMPARE(m_messages->modal.size(), 1);
    QCOMPARE(m_messages->modal.first().text, QStringLiteral("Port Not Available"));
    QVERIFY(m_messages->modal.first().informative.contains(QStringLiteral("/dev/fake1 was disconnected")));
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
