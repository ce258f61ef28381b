#include "SendFile.h"

#include "SSFrame.h"

SendFile::SendFile(
    SerialPort *port, Terminal *terminal, SSPanel *onoff, MessageBox *messages, FileSystem *files, QWidget *frameParent)
    : QObject(frameParent)
    , m_port(port)
    , m_terminal(terminal)
    , m_onoff(onoff)
    , m_messages(messages)
    , m_files(files)
    , m_frame(new SSFrame(QStringLiteral("SEND BINARY FILE"), frameParent))
{
    m_frame->setObjectName(QStringLiteral("getfile"));
}

void SendFile::sendClick()
{
    m_frame->show();
}
