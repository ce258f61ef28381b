#include "Converter.h"

#include <QWidget>

Converter::Converter(ProgramStarter *starter, MessageBox *messages, FileSystem *files, QObject *parent)
    : QObject(parent)
    , m_starter(starter)
    , m_messages(messages)
    , m_files(files)
{ }

void Converter::hexbinClick()
{
    if (!m_window) {
        m_window = new QWidget;
        m_window->setObjectName(QStringLiteral("hexy"));
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
