// SPDX-License-Identifier: MIT
#include "MainWindow.h"

#include "Beeper.h"
#include "ConverterWindows.h"
#include "Fonts.h"
#include "Icons.h"
#include "LineState.h"
#include "MessageBox.h"
#include "PortMessages.h"
#include "SSCommand.h"
#include "SSFrame.h"
#include "SSPanel.h"
#include "SendFile.h"
#include "SerialPort.h"
#include "TabOrder.h"
#include "Terminal.h"
#include "TerminalView.h"
#include "Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>
#include <algorithm>

namespace {

const QString kCaption = QStringLiteral("    Tamrix 5.0   qorlan");
constexpr int kExitBeeps = 3;

const QColor kWindowBackground(128, 128, 128);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);

// The rate's place among the port's rates, from 0; their number for any other text.
size_t rateIndex(const QString &rate)
{
    const auto &rates = SerialPort::kRates;
    return size_t(std::find_if(rates.begin(), rates.end(), [&](const char *r) { return rate == QLatin1String(r); })
        - rates.begin());
}

// The rate after this one, the slowest after the fastest.
QString nextRate(const QString &rate)
{
    const size_t next = rateIndex(rate) + 1;
    return QLatin1String(SerialPort::kRates[next < SerialPort::kRates.size() ? next : 0]);
}

} // namespace

MainWindow::MainWindow(const MainWindowServices &services, Build build, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_line(new LineState(services.port, this))
{
    setObjectName(QStringLiteral("mcs52"));
    setWindowTitle(kCaption);
    setWindowIcon(Icons::mainWindow());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    // The controls keep their places when the window is resized: smaller would hide Exit and Download.
    Twips::placeWindow(this, 1380, 1050, 9375, 7455);

    // The terminal goes first so that the frames are drawn above it.
    m_terminal = new Terminal(m_services.port, m_services.beeper, this);
    Twips::place(m_terminal->box(), 0, 720, 9375, 6735);
    if (build == Build::Whole)
        m_terminal->view()->useTextPointer();

    buildTopRow();
    buildCommSettings();

    m_sendFile = new SendFile(m_services.port, m_line, m_terminal, m_services.messages, m_services.files, this,
        build == Build::Whole ? SendFile::Controls::AtOnce : SendFile::Controls::Later);
    Twips::place(m_sendFile->frame(), 5040, 960, 3735, 3735);
    m_sendFile->frame()->hide();
    // Built later, the frame's controls join the tab order when they exist.
    connect(m_sendFile, &SendFile::built, this, &MainWindow::setTabOrder);
    m_converter = new ConverterWindows(m_services.starter, m_services.messages, m_services.files, this);

    connect(m_talk, &QPushButton::clicked, this, &MainWindow::talkClick);
    connect(m_clear, &QPushButton::clicked, m_terminal, &Terminal::clearClick);
    connect(m_comset, &QPushButton::clicked, this, &MainWindow::comsetClick);
    connect(m_closy, &QPushButton::clicked, this, &MainWindow::closyClick);
    connect(m_baud, &SSCommand::clicked, this, &MainWindow::baudClick);
    connect(m_comport, &SSCommand::clicked, this, &MainWindow::comportClick);
    connect(m_send, &QPushButton::clicked, this, &MainWindow::sendClick);
    connect(m_hexbin, &QPushButton::clicked, m_converter, &ConverterWindows::hexbinClick);
    connect(m_exit, &QPushButton::clicked, this, &MainWindow::exitClick);
    connect(m_line, &LineState::textChanged, m_onoff, &SSPanel::setCaption);
    connect(m_services.port, &SerialPort::lineLost, this, &MainWindow::lineLost);

    setTabOrder();
    load();
}

void MainWindow::buildTopRow()
{
    m_onoff = Twips::named(new SSPanel(this), "onoff", 120, 120, 975, 495);
    m_onoff->setColours(Qt::black, kGreen);
    m_onoff->setFont(Fonts::roundedBold(12));
    m_onoff->setAccessibleDescription(QStringLiteral("Line"));

    m_talk = Twips::named(new QPushButton(QStringLiteral("Terminal"), this), "talk", 1200, 120, 975, 495);
    m_clear = Twips::named(new QPushButton(QStringLiteral("Clear"), this), "Clear", 2280, 120, 735, 495);
    m_comset = Twips::named(new QPushButton(QStringLiteral("Port"), this), "comset", 3120, 120, 1215, 495);
    m_hexbin = Twips::named(new QPushButton(QStringLiteral("Hex-Bin"), this), "hexbin", 4560, 120, 1215, 495);
    m_send = Twips::named(new QPushButton(QStringLiteral("Download"), this), "send", 6480, 120, 1215, 495);
    m_exit = Twips::named(new QPushButton(QStringLiteral("Exit"), this), "EXIT", 8040, 120, 1215, 495);
}

void MainWindow::buildCommSettings()
{
    m_commy = Twips::named(new SSFrame(QStringLiteral("Comm Settings"), this), "commy", 2880, 960, 1815, 2895);
    m_commy->hide();

    const QFont panelFont = Fonts::roundedBold(9.75);
    m_baudrate = Twips::named(new SSPanel(m_commy), "baudrate", 120, 480, 735, 495);
    m_portno = Twips::named(new SSPanel(m_commy), "portno", 960, 480, 735, 495);
    m_baudrate->setAccessibleDescription(QStringLiteral("Speed"));
    m_portno->setAccessibleDescription(QStringLiteral("Port"));
    for (SSPanel *panel : { m_baudrate, m_portno }) {
        panel->setColours(Qt::black, kYellow);
        panel->setFont(panelFont);
    }
    // The tooltip names the device at the moment it is asked for, as adapters come and go.
    m_portno->installEventFilter(this);

    m_baud = Twips::named(new SSCommand(QStringLiteral("BAUD"), m_commy), "baud", 120, 1080, 735, 1095);
    m_baud->setPicture(Icons::baudPicture());
    m_comport = Twips::named(new SSCommand(QStringLiteral("PORT"), m_commy), "comport", 960, 1080, 735, 1095);
    m_comport->setPicture(Icons::portPicture());

    m_closy = Twips::named(new QPushButton(QStringLiteral("Close"), m_commy), "closy", 360, 2280, 1215, 495);
}

void MainWindow::setTabOrder()
{
    // By tab index; panels and frames take no focus, and Qt skips controls of a hidden frame. The send
    // frame's controls are its own, found by name.
    const auto named = [this](const char *name) { return findChild<QWidget *>(QLatin1String(name)); };
    chainTabs({ named("buffer"), named("drvList"), named("dirList"), named("filList"), named("Download"),
        named("Cancel"), named("txtSearchSpec"), named("Choose"), m_comport, m_baud, m_talk, m_comset, m_closy, m_exit,
        m_clear, m_send, m_hexbin });
}

int MainWindow::baudIndex() const
{
    return int(rateIndex(m_services.port->settings())) + 1;
}

int MainWindow::portNumber() const
{
    return m_services.port->portNumber();
}

void MainWindow::load()
{
    // A port starts at COM1 and the fastest rate by itself.
    showSettings();
    m_line->reset();
    m_onoff->setCaption(m_line->text());
}

void MainWindow::showSettings()
{
    m_baudrate->setCaption(m_services.port->settings());
    m_portno->setCaption(portText());
}

bool MainWindow::openLine()
{
    if (m_line->open())
        return true;
    m_services.messages->showModal(this,
        Message {
            PortMessages::kPortNotAvailable, PortMessages::explainOpenFailure(m_services.port->lastError()), {} });
    return false;
}

void MainWindow::talkClick()
{
    if (m_services.port->isOpen())
        m_line->close();
    else if (!openLine())
        return;
    m_terminal->box()->setFocus();
}

void MainWindow::sendClick()
{
    if (openLine())
        m_sendFile->showFrame();
}

void MainWindow::comsetClick()
{
    m_commy->show();
}

void MainWindow::closyClick()
{
    m_commy->hide();
}

void MainWindow::baudClick()
{
    // Always one of the port's rates; a line that refuses it keeps the rate it had, and so does the panel.
    static_cast<void>(m_services.port->setSettings(nextRate(m_services.port->settings())));
    showSettings();
}

void MainWindow::comportClick()
{
    SerialPort *port = m_services.port;
    const int next = port->portNumber() < SerialPort::kLastPort ? port->portNumber() + 1 : SerialPort::kFirstPort;
    if (!port->setPortNumber(next)) {
        // An open line is closed first; once closed the port takes the number.
        m_line->reset();
        static_cast<void>(port->setPortNumber(next));
    }
    showSettings();
}

void MainWindow::exitClick()
{
    m_line->close();
    for (int i = 0; i < kExitBeeps; ++i)
        m_services.beeper->beep();
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void MainWindow::lineLost(const PortError &error)
{
    m_services.messages->showModal(
        this, Message { PortMessages::kPortNotAvailable, PortMessages::explainLineLost(error), {} });
}

QString MainWindow::portTooltip() const
{
    const QString device = m_services.port->deviceName();
    const QString com = portText();
    const QString which
        = device.isEmpty() ? QStringLiteral("%1: no such port").arg(com) : QStringLiteral("%1 = %2").arg(com, device);
    return which + QStringLiteral("\nBuilt-in ports without a UART and the system console are not counted.");
}

QString MainWindow::portText() const
{
    return QStringLiteral("COM%1").arg(m_services.port->portNumber());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_portno && event->type() == QEvent::ToolTip) {
        m_portno->setToolTip(portTooltip());
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), m_portno->toolTip(), m_portno);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window from its frame runs no handler of the window: no beeps, but the port closes
    // and the program ends with every other window.
    m_services.port->close();
    event->accept();
}
