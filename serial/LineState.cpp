// SPDX-License-Identifier: MIT
#include "LineState.h"

#include "PortMessages.h"
#include "SerialPort.h"

// Turns the port's signals into the panel's text: opening and closing act on the port alone, and
// the text follows once it signals back.
LineState::LineState(SerialPort *port, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_text(PortMessages::kOffUnset)
{
    connect(m_port, &SerialPort::opened, this, [this] { show(PortMessages::kOn); });
    connect(m_port, &SerialPort::closed, this, [this] { show(PortMessages::kOff); });
    connect(m_port, &SerialPort::lineLost, this, [this] { show(PortMessages::kOff); });
}

bool LineState::open()
{
    return m_port->isOpen() || m_port->open();
}

void LineState::close()
{
    if (m_port->isOpen())
        m_port->close();
}

void LineState::reset()
{
    close();
    // Comes after close(), whose closed signal may just have shown kOff, so that kOffUnset is what
    // stays.
    show(PortMessages::kOffUnset);
}

void LineState::show(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}
