// SPDX-License-Identifier: MIT
#include "PortMessages.h"

#include <QDate>

namespace PortMessages {

namespace {

// Turns a PortError into the sentences a user reads when a port cannot be opened or an open line
// is lost. The two public functions choose the wording from the error's fields alone, and the
// helpers here supply its parts: the port's name, the holder of the lock and the time it was
// taken. Nothing is looked up again except today's date. This clause has no capital or full stop
// because it ends sentences after "or".
const QString kOtherPort = QStringLiteral("choose another port with Port and PORT");

// "COM1 (/dev/ttyUSB0)", or the device alone where no number was asked for.
QString portName(const PortError &error)
{
    return error.portNumber > 0 ? QStringLiteral("COM%1 (%2)").arg(QString::number(error.portNumber), error.device)
                                : error.device;
}

// The system's reason inside a sentence: "Input/output error" reads "input/output error" there.
QString midSentence(const QString &reason)
{
    // Only a capital followed by a small letter is lowered, so a reason starting with an
    // abbreviation such as "I/O" keeps its capital.
    if (reason.size() > 1 && reason.at(0).isUpper() && reason.at(1).isLower())
        return reason.at(0).toLower() + reason.mid(1);
    return reason;
}

QString since(const QDateTime &when)
{
    // A lock without a time adds nothing, so the sentence around it still reads well.
    if (!when.isValid())
        return {};
    const QString format
        = when.date() == QDate::currentDate() ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm");
    return QStringLiteral(", since %1").arg(when.toString(format));
}

QString heldBy(const PortError &error)
{
    const PortLock::Lock &lock = error.lock;
    const QString program = lock.program.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(lock.program);
    // The name is optional here: "another user (minicom), process 412", or "another user, process
    // 412" without one.
    if (lock.otherUser)
        return QStringLiteral("%1 is in use by a program of another user%2, process %3%4. Ask that user to close "
                              "it, or %5.")
            .arg(portName(error), program, QString::number(lock.pid), since(lock.since), kOtherPort);
    const QString holder = lock.program.isEmpty() ? QStringLiteral("another program") : lock.program;
    // One arg() call fills all the places at once, so a "%3" inside a program's name, which may
    // come from the lock file, is not taken for a place to fill.
    return QStringLiteral("%1 is in use by %2, process %3%4. Close it in that program, or %5.")
        .arg(portName(error), holder, QString::number(lock.pid), since(lock.since), kOtherPort);
}

} // namespace

QString explainOpenFailure(const PortError &error)
{
    // Comes first because the later messages name the device.
    if (error.device.isEmpty())
        return QStringLiteral("No serial device answers to this port number. Plug in the adapter, or choose "
                              "another port with Port and PORT.");
    if (error.noSuchPort)
        return QStringLiteral("No serial device answers to this port number: %1 is not there (%2). Plug in the "
                              "adapter, or choose another port with Port and PORT.")
            .arg(error.device, error.reason);
    switch (error.lock.state) {
    case PortLock::State::Held:
        return heldBy(error);
    case PortLock::State::BeingWritten:
        return QStringLiteral("%1 is being taken by another program just now: its lock file %2 is being written. "
                              "Try again in a moment, or %3.")
            .arg(portName(error), error.lock.path, kOtherPort);
    case PortLock::State::Stuck:
        // The problem must read on after "which", as in "which is a folder, not a lock file".
        return QStringLiteral("%1 is kept closed by its lock file %2, which %3. Remove it (an administrator may have "
                              "to), or %4.")
            .arg(portName(error), error.lock.path, error.lock.problem, kOtherPort);
    // No lock file explains the failure, so the causes below are tried.
    case PortLock::State::Free:
        break;
    }
    if (error.heldExclusively)
        return QStringLiteral("%1 is in use by another program that holds it exclusively. Close it in that program, "
                              "or %2.")
            .arg(portName(error), kOtherPort);
    QString text = QStringLiteral("%1 could not be opened: %2.").arg(portName(error), error.reason);
    // Added to the system's reason, not put in its place.
    if (error.permissionDenied)
        text += QStringLiteral("\n\nYou must be in the group that owns the device (usually \"dialout\"). Join it with\n"
                               "    sudo usermod -a -G dialout $USER\n"
                               "then log out and in again.");
    return text;
}

QString explainLineLost(const PortError &error)
{
    const QString device = error.device.isEmpty() ? QStringLiteral("The serial device") : error.device;
    // An empty reason drops the brackets too.
    const QString reason = error.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(midSentence(error.reason));
    return QStringLiteral("%1 was disconnected%2; the port has been closed. Plug it in again and press Terminal to "
                          "reopen it.")
        .arg(device, reason);
}

} // namespace PortMessages
