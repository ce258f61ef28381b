// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class Beeper;
class ConverterWindows;
class FileSystem;
class LineState;
class MessageBox;
class ProgramStarter;
class QPushButton;
class SendFile;
class SerialPort;
class SSCommand;
class SSFrame;
class SSPanel;
class Terminal;
struct PortError;

// The outside world as the main window reaches it; app/main.cpp builds the real ones.
//
// Every service is required, here and in every class that takes one: none may be nullptr, and
// none is built behind the caller's back. A test passes a double (tests/support) or the real one.
struct MainWindowServices
{
    SerialPort *port = nullptr;
    Beeper *beeper = nullptr;
    MessageBox *messages = nullptr;
    ProgramStarter *starter = nullptr;
    FileSystem *files = nullptr;
};

// The main window `mcs52`: the state panels, the top row of buttons, the terminal, the Comm
// Settings frame and the SEND BINARY FILE frame.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    // What is built with the window: all of it, or (the program's own start, so that the window maps
    // sooner) what its first showing needs. The SEND BINARY FILE frame, hidden at first, then gets its
    // controls from SendFile::build() or at its first use, and the terminal its mouse pointer from
    // TerminalView::useTextPointer(); StartupPlan says when.
    enum class Build { Whole, ForFirstShowing };

    explicit MainWindow(const MainWindowServices &services, Build build = Build::Whole, QWidget *parent = nullptr);

    // The line's settings are the port's; the panels show them. The speed's place among the port's
    // rates, counted from 1, and the COM number.
    int baudIndex() const;
    int portNumber() const;
    Terminal *terminal() const { return m_terminal; }
    SendFile *sendFile() const { return m_sendFile; }
    ConverterWindows *converter() const { return m_converter; }

    void talkClick(); // "Terminal": opens the line, or closes it when open
    void sendClick(); // "Download" in the top row: opens the line if closed, shows the send frame
    void comsetClick(); // "Port": shows the Comm Settings
    void closyClick(); // "Close" in the Comm Settings: hides them
    void baudClick(); // "BAUD": the next speed, at once
    void comportClick(); // "PORT": the next port, closing the line when open
    void exitClick(); // "Exit": closes the line, beeps three times, ends the program

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildTopRow();
    void buildCommSettings();
    void setTabOrder();
    void load();
    // Writes the port's speed and COM number into their panels.
    void showSettings();
    // Opens the line unless it is open; a line that cannot be opened is said why, once, here.
    bool openLine();
    void lineLost(const PortError &error);
    QString portTooltip() const;
    QString portText() const;

    MainWindowServices m_services;
    LineState *m_line = nullptr;

    SSPanel *m_onoff = nullptr;
    QPushButton *m_talk = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_comset = nullptr;
    QPushButton *m_hexbin = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_exit = nullptr;
    SSFrame *m_commy = nullptr;
    SSPanel *m_baudrate = nullptr;
    SSPanel *m_portno = nullptr;
    SSCommand *m_baud = nullptr;
    SSCommand *m_comport = nullptr;
    QPushButton *m_closy = nullptr;
    Terminal *m_terminal = nullptr;
    SendFile *m_sendFile = nullptr;
    ConverterWindows *m_converter = nullptr;
};
