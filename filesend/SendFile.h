#pragma once

#include <QObject>

class FileSystem;
class MessageBox;
class SerialPort;
class SSFrame;
class SSPanel;
class Terminal;
class QWidget;

// The SEND BINARY FILE frame `getfile`: browsing for a file and sending it to the board.
class SendFile : public QObject
{
    Q_OBJECT

public:
    SendFile(SerialPort *port, Terminal *terminal, SSPanel *onoff, MessageBox *messages, FileSystem *files,
        QWidget *frameParent);

    SSFrame *frame() const { return m_frame; }
    // Click on the top-row Download: opens the port if closed, shows the frame.
    void sendClick();

private:
    SerialPort *m_port = nullptr;
    Terminal *m_terminal = nullptr;
    SSPanel *m_onoff = nullptr;
    MessageBox *m_messages = nullptr;
    FileSystem *m_files = nullptr;
    SSFrame *m_frame = nullptr;
};
