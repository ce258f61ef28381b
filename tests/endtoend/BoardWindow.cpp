// SPDX-License-Identifier: MIT
#include "BoardWindow.h"

#include "SSPanel.h"
#include "SendFile.h"
#include "Terminal.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace EndToEnd {

// Drives the application's main window against a board on a serial line and judges the text its
// terminal shows. The free functions build the text to expect, and awaitText compares it with what
// has come so far; BoardWindow's methods click and type, then wait with awaitText or on a signal.
// Waits that return a string leave it empty on success. They run the event loop, because the text
// grows only as events are handled. talkAndSettle leaves an open port and an empty terminal, so a
// later expected text can be written from its beginning.
const QByteArray kShownBanner = QByteArrayLiteral("\r\n\r\nMCS-52 monitor 1.0, 11.0592 MHz, 9600 baud\r\n\r\n"
                                                  "Type help for the commands; send an Intel HEX file to load XDATA.")
    + kShownPrompt;

QByteArray shownOk(const HexImage &image)
{
    // The sum is padded to four hex digits and raised to capitals: count 16 with sum 0x1a2 gives
    // "OK 16 01A2", then the prompt.
    return QStringLiteral("OK %1 %2").arg(image.count).arg(image.sum, 4, 16, QLatin1Char('0')).toUpper().toLatin1()
        + kShownPrompt;
}

QByteArray shownErr(int line)
{
    return "ERR line " + QByteArray::number(line) + kShownPrompt;
}

QByteArray shownEcho(const QByteArray &file)
{
    QByteArray echo = file;
    // The order matters: done the other way round, the CRs just put in would be replaced as well.
    // "A\r\nB" becomes "A\n\nB" and then "A\r\n\r\nB", two line breaks for the pair.
    return echo.replace("\r", "\n").replace("\n", "\r\n");
}

QByteArray shownTyped(const QByteArray &keys)
{
    return keys + "\r\n" + keys + "\r\n\r\n";
}

QMap<int, quint8> parseDump(const QByteArray &text)
{
    static const QRegularExpression dumpLine(QStringLiteral("^([0-9A-F]{4}):((?: [0-9A-F]{2})+)$"));
    QMap<int, quint8> bytes;
    for (const QByteArray &line : text.split('\n')) {
        // Splitting at LF leaves a CR at the end of each line; trimming takes it off, as the
        // anchored pattern would otherwise refuse it. Echoes, prompts and other text do not match
        // and are skipped.
        const QRegularExpressionMatch m = dumpLine.match(QString::fromLatin1(line.trimmed()));
        if (!m.hasMatch())
            continue;
        // "0010: 0A FF" puts 0x0A at 0x10 and 0xFF at 0x11. An address dumped twice keeps its last
        // value.
        int address = m.captured(1).toInt(nullptr, 16);
        for (const QString &byte : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            bytes[address++] = quint8(byte.toUInt(nullptr, 16));
    }
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString awaitText(const std::function<QByteArray()> &text, const QByteArrayList &expected, Arrival::Rest rest)
{
    QString verdict;
    QByteArray last = text();
    QElapsedTimer sinceChange;
    sinceChange.start();
    const bool ended = QTest::qWaitFor(
        [&] {
            const QByteArray seen = text();
            const Arrival::Check check = Arrival::check(seen, expected, rest);
            // Text that is so far a correct beginning of an expected one sets neither field, and
            // the wait goes on.
            if (check.done || !check.wrong.isEmpty()) {
                verdict = check.wrong;
                return true;
            }
            // Each change restarts the clock, so the silence limit measures the gap between
            // arrivals and not the whole wait.
            if (seen != last) {
                last = seen;
                sinceChange.restart();
            } else if (sinceChange.elapsed() > Arrival::silenceLimitMs()) {
                Arrival::noteSilence();
                verdict = Arrival::stalled(seen, expected, sinceChange.elapsed());
                return true;
            }
            return false;
        },
        Arrival::kLongestWaitMs);
    // Reached when text kept changing, each gap within the silence limit, until the overall limit
    // ran out. The 0 is passed because no silence was measured.
    if (!ended)
        verdict = QStringLiteral("still coming as expected after %1 ms: %2")
                      .arg(Arrival::kLongestWaitMs)
                      .arg(Arrival::stalled(text(), expected, 0));
    // What the text's arrival set going (the caret to the end) is done, as it is before a user can type.
    QCoreApplication::sendPostedEvents();
    return verdict;
}

} // namespace EndToEnd

BoardWindow::BoardWindow(const QString &device)
{
    // The port resolves COM1 when it opens; the window starts on COM1.
    qputenv("MCS52_COM1", device.toLocal8Bit());
    m_rig.buildWindow();
}

BoardWindow::~BoardWindow()
{
    // The window goes first, while the rig's services still exist and COM1 is still mapped. The
    // variable belongs to the whole process, so it must not outlive this object.
    m_window.reset();
    qunsetenv("MCS52_COM1");
}

bool BoardWindow::show()
{
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window.get());
}

bool BoardWindow::click(const char *name)
{
    QWidget *widget = control(name);
    if (!widget)
        return false;
    // True says only that the control was found, not that the click had an effect.
    QTest::mouseClick(widget, Qt::LeftButton);
    return true;
}

QString BoardWindow::onoff() const
{
    return control<SSPanel>("onoff")->caption();
}

QByteArray BoardWindow::text() const
{
    return m_window->terminal()->text();
}

void BoardWindow::typeLine(const QString &keys)
{
    QWidget *buffer = control("buffer");
    QTest::keyClicks(buffer, keys);
    QTest::keyClick(buffer, Qt::Key_Return);
}

QString BoardWindow::awaitShown(const QByteArrayList &expected, Arrival::Rest rest)
{
    return EndToEnd::awaitText([this] { return text(); }, expected, rest);
}

QString BoardWindow::talkAndSettle()
{
    static const QByteArray kLine = QByteArrayLiteral("settle");
    static const QByteArray kAnswer = QByteArrayLiteral("Unknown command, try help") + EndToEnd::kShownPrompt;
    const QByteArray before = text();
    // Noted before the click, since afterwards the port is open in either case and the greeting
    // could no longer be allowed for.
    const bool opening = !m_port.isOpen();
    if (opening && !click("talk"))
        return QStringLiteral("no Terminal button");
    if (!m_port.isOpen())
        return QStringLiteral("Terminal did not open the port");
    // The greeting is shown when nobody has read it yet; it may come before or after the typed line
    // shows, always before the board's answer.
    const QByteArray typed = kLine + "\r\n";
    const QByteArray answered = kLine + "\r\n\r\n" + kAnswer;
    QByteArrayList expected { typed + answered };
    // With a port just opened, three texts are accepted: no greeting, greeting before the typed
    // line, or greeting between the typed line and its echo.
    if (opening)
        expected << EndToEnd::kShownBanner + typed + answered << typed + EndToEnd::kShownBanner + answered;
    // The wait compares the terminal's whole text, so what was already there has to lead each
    // candidate.
    for (QByteArray &text : expected)
        text.prepend(before);
    typeLine(QString::fromLatin1(kLine));
    const QString verdict = awaitShown(expected);
    if (!verdict.isEmpty())
        return QStringLiteral("settling the line: ") + verdict;
    // Cleared only after a good verdict; on failure the text stays for the caller to look at.
    m_window->terminal()->clearClick();
    beeper.count = 0;
    return m_port.isOpen() ? QString() : QStringLiteral("the port closed while settling");
}

bool BoardWindow::hasSendFrame() const
{
    return control("getfile") && control<QLineEdit>("Choose") && control<QAbstractButton>("Download")
        && control<QAbstractButton>("Cancel");
}

bool BoardWindow::download(const QString &path)
{
    if (!hasSendFrame() || !click("send"))
        return false;
    auto *choose = control<QLineEdit>("Choose");
    choose->clear();
    QTest::keyClicks(choose, path);
    // The spy must exist before the click: the signal may come during the click itself, and then
    // waiting for another would time out. Hence the check for an entry already recorded.
    QSignalSpy settled(m_window->sendFile(), &SendFile::downloadSettled);
    return click("Download") && (!settled.isEmpty() || settled.wait());
}

void BoardWindow::drain()
{
    if (!m_port.isOpen())
        return;
    QByteArray last = text();
    QElapsedTimer quiet;
    quiet.start();
    // A line that never goes quiet is left as it is: the next test will say what comes.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            // Any change starts the quiet period again; the drain ends after kQuietMs without one.
            if (text() != last) {
                last = text();
                quiet.restart();
            }
            return quiet.elapsed() >= Arrival::kQuietMs;
        },
        Arrival::kLongestDrainMs));
}
