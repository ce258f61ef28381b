// SPDX-License-Identifier: MIT
#include "Terminal.h"

#include "Beeper.h"
#include "SerialPort.h"
#include "TerminalView.h"

#include <QLineEdit>

namespace {

// Bytes taken at once that show the board is flooding rather than trickling. After a take of fewer
// (and not none) the real port's engine leaves the next bytes in the kernel for the next take, which
// the terminal makes at the box's next frame: this must be no less than the engine's own measure.
constexpr qsizetype kFlood = 512;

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
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &Terminal::nextTake);
    connect(m_box, &TerminalView::textWanted, this, [this] {
        if (m_receivedWaiting || m_lastTake == Take::Trickle)
            takeReceived(m_receivedWaiting);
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

// While the board trickles, the terminal takes at each of the box's frames what came since the last,
// without being told: the port's engine leaves a trickle in the kernel for these takes, so that the
// window wakes once a frame and the engine not at all. A take that finds nothing ends the trickle,
// and the port tells of the next bytes again. The first bytes after a pause, and a flood, are taken
// as they are told of, so that the window never idles while bytes wait; the box shows them at its
// next frame all the same.
void Terminal::received()
{
    if (m_lastTake == Take::Trickle && m_box->showingFrames()) {
        m_receivedWaiting = true;
        m_box->requestFrame();
        return;
    }
    takeReceived(true);
}

void Terminal::takeReceived(bool told)
{
    m_receivedWaiting = false;
    const Take before = m_lastTake;
    // Bytes told of are shown as they come, with what went out before them first. A take at a frame
    // that finds nothing shows nothing: the trickle has paused.
    if (told)
        emit receiving();
    const QByteArray bytes = m_port->readAll();
    m_lastTake = bytes.isEmpty() ? Take::None : bytes.size() < kFlood ? Take::Trickle : Take::Flood;
    if (!told) {
        if (bytes.isEmpty())
            return;
        emit receiving();
    }
    display(bytes);
    if (m_lastTake == Take::Trickle) {
        // A few bytes after a flood are its tail, or a pause in it: the next take comes at once, so
        // that a flood is never held for a frame. Otherwise at the next frame, asked for once the
        // frame being drawn, if any, is done: the box stops its clock after each frame.
        m_takeAtOnce = before == Take::Flood;
        if (!m_next.isActive())
            m_next.start();
    }
}

void Terminal::nextTake()
{
    if (m_takeAtOnce)
        takeReceived(false);
    else if (m_lastTake == Take::Trickle)
        m_box->requestFrame();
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
