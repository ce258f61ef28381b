// SPDX-License-Identifier: MIT
#include "Terminal.h"

#include "Beeper.h"
#include "SerialPort.h"
#include "TerminalView.h"

#include <QLineEdit>

namespace {

// Bytes taken at once that show the board is flooding rather than trickling.
constexpr qsizetype kFlood = 512;
// Takes of fewer bytes in a row that make a trickle: one after a flood is only its tail.
constexpr int kTrickleTakes = 2;

} // namespace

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
    connect(m_box, &TerminalView::textWanted, this, [this] {
        if (m_receivedWaiting)
            takeReceived();
    });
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

// While the board trickles and the box draws frame after frame, its bytes wait for the next frame,
// which takes all that came meanwhile: the window wakes about once a frame, not once a byte, as the
// port tells of more only once they are taken. The first bytes after a pause, and a flood, are taken
// as they come, so that the window never idles while bytes wait; the box shows them at its next
// frame all the same.
void Terminal::received()
{
    if (m_smallTakes < kTrickleTakes || !m_box->showingFrames()) {
        takeReceived();
        return;
    }
    m_receivedWaiting = true;
    m_box->requestFrame();
}

void Terminal::takeReceived()
{
    m_receivedWaiting = false;
    emit receiving();
    const QByteArray bytes = m_port->readAll();
    m_smallTakes = bytes.size() < kFlood ? m_smallTakes + 1 : 0;
    display(bytes);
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
