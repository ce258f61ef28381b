#include "Terminal.h"

#include "Beeper.h"
#include "SerialPort.h"

#include <QPlainTextEdit>

Terminal::Terminal(SerialPort *port, Beeper *beeper, QWidget *boxParent)
    : QObject(boxParent)
    , m_port(port)
    , m_beeper(beeper)
    , m_box(new QPlainTextEdit(boxParent))
{
    m_box->setObjectName(QStringLiteral("buffer"));
}

QWidget *Terminal::box() const
{
    return m_box;
}

void Terminal::display(const QByteArray &bytes)
{
    m_box->appendPlainText(QString::fromLatin1(bytes));
    m_box->setFocus();
}

void Terminal::clearClick()
{
    m_box->clear();
    m_box->setFocus();
}

void Terminal::clearText()
{
    m_box->clear();
}
