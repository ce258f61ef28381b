// SPDX-License-Identifier: MIT
#pragma once

#include "Arrival.h"
#include "DevicePort.h"
#include "FileSystem.h"
#include "HexRecords.h"
#include "ProcessStarter.h"
#include "TestDoubles.h"
#include "WindowRig.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

namespace EndToEnd {

// For what is not a text from the board (a state, a count). Generous: on a loaded two-core machine
// the simulator shares its core with the window; normally it takes milliseconds.
constexpr int kAnswerTimeoutMs = 10000;
const QByteArray kShownPrompt = QByteArrayLiteral("\r\n\r\n> ");
// The board's greeting at reset, as the terminal shows it.
extern const QByteArray kShownBanner;

// The board's answer to a good file, "OK <count> <SUM>", as the terminal shows it with the prompt.
QByteArray shownOk(const HexImage &image);
QByteArray shownErr(int line);
// A sent file as the terminal shows it once the send is over: each CR and each LF a line break.
QByteArray shownEcho(const QByteArray &file);
// A typed line as the box shows it (the keys, then Enter's line break), then the board's echo of it.
QByteArray shownTyped(const QByteArray &keys);

// The dump command's lines "AAAA: XX XX ..." anywhere in the text, into address -> byte.
QMap<int, quint8> parseDump(const QByteArray &text);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

// Runs the event loop until text() is one of `expected`, comparing what has come at each turn:
// empty when it came, else what was wrong (the first wrong byte, or where the bytes stopped coming).
QString awaitText(
    const std::function<QByteArray()> &text, const QByteArrayList &expected, Arrival::Rest rest = Arrival::Rest::None);

} // namespace EndToEnd

// The real program starter, counting the programs that have ended, so that a test can wait for them.
class CountingProcessStarter final : public ProgramStarter
{
public:
    void start(const QString &program, const QStringList &arguments, Finished finished) override
    {
        m_real.start(program, arguments, [this, finished](const Outcome &outcome) {
            ++ended;
            if (finished)
                finished(outcome);
        });
    }
    int ended = 0;

private:
    ProcessStarter m_real;
};

// The main window as a user has it in front of the simulated board: the real serial layer on the
// board's line (COM1 mapped to the device), the real program starter, and doubles that count the
// beeps and record the message boxes; the machine's own file system, whose files it sends.
class BoardWindow
{
public:
    explicit BoardWindow(const QString &device);
    ~BoardWindow();
    BoardWindow(const BoardWindow &) = delete;
    BoardWindow &operator=(const BoardWindow &) = delete;

    // Shows the window; false when it never gets on the screen.
    bool show();
    MainWindow *window() const { return m_window.get(); }
    DevicePort &port() { return m_port; }
    // The port beneath the adapter, whose own error signals show a line that keeps failing.

    template <typename T = QWidget> T *control(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    // A left click on the named control; false when there is no such control.
    bool click(const char *name);
    QString onoff() const;
    QByteArray text() const;
    // Types the keys into the terminal box, then Enter.
    void typeLine(const QString &keys);
    // Waits until the terminal's whole text is one of `expected`; empty when it is, else what was wrong.
    QString awaitShown(const QByteArrayList &expected, Arrival::Rest rest = Arrival::Rest::None);
    // Opens the port with Terminal and waits for the board's answer to a line of its own, so that
    // whatever the board sent before (its greeting, if nobody has read it yet) is shown; then empties
    // the terminal and the beep count. Empty when the board answered, else what was wrong.
    QString talkAndSettle();
    // After a failed test: lets the rest of the board's answer come and go, so that the next test
    // starts on a quiet line and reports its own fault, not the leftovers of this one.
    void drain();

    // The SEND BINARY FILE frame: Download in the top row, the path typed into Choose, the frame's
    // Download, and the wait until the file is read and on its way (or a message said why not).
    // False when a control is missing or the click did not come to its end.
    bool hasSendFrame() const;
    bool download(const QString &path);

private:
    // First, so that the names below have their services.
    WindowRig<DevicePort, LocalFileSystem, CountingBeeper, RecordingMessageBox, CountingProcessStarter> m_rig;

public:
    CountingBeeper &beeper = *m_rig.m_beeper;
    RecordingMessageBox &messages = *m_rig.m_messages;
    CountingProcessStarter &starter = *m_rig.m_starter;
    LocalFileSystem &files = *m_rig.m_files;

private:
    DevicePort &m_port = *m_rig.m_port;
    std::unique_ptr<MainWindow> &m_window = m_rig.m_window;
};
