// SPDX-License-Identifier: MIT
#pragma once

#include "ConverterReply.h"
#include "MessageBox.h"
#include "ProgramStarter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// Finding the converter program, its command line, and what to tell the user when it fails.
namespace ConverterProgram {

// The name that the converter window starts, and the name it also answers to on Linux.
inline const QString kName = QStringLiteral("obj2bin.exe");
inline const QString kPlainName = QStringLiteral("obj2bin");

// The text the window shows in `dosy`: the name, a blank, the hex file, a blank, the binary file.
QString commandLine(const QString &hexFile, const QString &binFile);

// What the converter is given: the two names exactly as typed, after "--", so that a name that
// begins with "-" is still taken as a name.
QStringList arguments(const QString &hexFile, const QString &binFile);

struct Lookup
{
    QString program; // the full path to start; empty when none was found
    QStringList notExecutable; // candidates that exist but cannot be run, for the message
};

// The package keeps "obj2bin.exe" out of the commands on PATH, in a directory of its own; the install
// rules put it at this place relative to the program's directory (/usr/bin -> /usr/lib/mcs52).
inline const QString kPrivateDir = QStringLiteral("../lib/mcs52");

// The program's private directory for the program's directory appDir.
QString privateDirectory(const QString &appDir);

// Looks in appDir first, then in its private directory, then in the absolute directories of pathVariable
// (separated as PATH is); never in the working directory, so that a file lying where the user browses is
// never run. "obj2bin.exe" wins; on Linux "obj2bin" is taken when no "obj2bin.exe" is found.
Lookup find(const QString &appDir, const QString &pathVariable);

// The message for a program that was not found or could not be run.
Message notFoundMessage(const Lookup &lookup, const QString &appDir);

// The message for a run that failed to start, crashed or exited with a failure; none for success.
std::optional<Message> failureMessage(
    const ProgramStarter::Outcome &outcome, const QString &program, const ConverterReply::Names &names);

} // namespace ConverterProgram

// Starts the converter on two file names and reports failures in a box that blocks nothing.
class ConverterLauncher : public QObject
{
    Q_OBJECT

public:
    // Every service is required.
    ConverterLauncher(ProgramStarter *starter, MessageBox *messages, QObject *parent = nullptr);

    // Where to look for the program; by default the program's own directory and PATH at each run.
    void setSearchPlaces(const QString &appDir, const QString &pathVariable);

    // Returns at once; window is the parent of a failure message, if it still exists then.
    void launch(const QString &hexFile, const QString &binFile, QWidget *window);

private:
    void report(const Message &message, QWidget *window);

    ProgramStarter *m_starter = nullptr;
    MessageBox *m_messages = nullptr;
    std::optional<QString> m_appDir;
    std::optional<QString> m_pathVariable;
};
