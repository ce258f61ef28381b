// SPDX-License-Identifier: MIT
#include "Terminal.h"

#include "Beeper.h"
#include "SerialPort.h"
#include "TerminalView.h"

#include <QLineEdit>

Terminal::Terminal(SerialPort *port, Beeper *beeper, QWidget *boxParent)
    : QObject(boxParent)
    , m_port(port)
    , m_beeper(beeper)
    , m_box(new TerminalView(boxParent))
{
    m_box->setObjectName(QStringLiteral("buffer"));
    m_box->setAccessibleName(QStringLiteral("Terminal"));
    connect(m_port, &SerialPort::received, this, &Terminal::received);
    connect(m_box, &TerminalView::typed, this, &Terminal::typed);
}

QWidget *Terminal::box() const
{
    return m_box;
}

void Terminal::display(const QByteArray &bytes)
{
    const TerminalRules::Shown shown = TerminalRules::received(bytes);
    for (int i = 0; i < shown.beeps; ++i)
        m_beeper->beep();
    m_box->appendText(shown.text);
    // A text box of the window keeps the focus, so that the rest of a path being typed never goes to
    // the board. setFocus raises no window: one that the user works in keeps its keys as well.
    if (!qobject_cast<QLineEdit *>(m_box->window()->focusWidget()))
        m_box->setFocus();
    m_box->moveCaretToEndLater();
}

void Terminal::received()
{
    emit receiving();
    display(m_port->readAll());
}

void Terminal::typed(const QByteArray &bytes)
{
    for (const char byte : bytes) {
        // A closed port refuses the line; it is dropped without a word, as the line is emptied anyway.
        if (const auto line = m_rules.type(byte))
            static_cast<void>(m_port->write(*line));
    }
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

QByteArray Terminal::text() const
{
    return m_box->text();
}

qsizetype Terminal::textSize() const
{
    return m_box->document().size();
}
