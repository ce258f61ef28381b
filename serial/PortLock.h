// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A serial device's lock file, as the programs sharing the lock folder keep it: "LCK.." and the
// device's name, holding the number of the process that has the line (ten characters and a newline,
// plain digits, or four bytes in the machine's order), and the program's name on a second line where
// its writer adds one. A lock file that names a live process is respected whatever else it holds; one
// that names none is stale and is removed before the line is opened.
namespace PortLock {

// What a lock file's bytes say.
struct Contents
{
    qint64 pid = 0; // 0 where no process number can be read
    QString program; // the name line, as plain words; empty where there is none
};

Contents parse(const QByteArray &bytes);

enum class State {
    Free, // no lock file, or a stale one now removed
    Held, // a live process holds the line
    BeingWritten, // empty and just made: its writer has yet to put its number in
    Stuck, // in the way and cannot be removed: a folder, or a stale file the user may not remove
};

// A device's lock file as it stands.
struct Lock
{
    State state = State::Free;
    QString path; // the lock file; empty where no lock folder can be used
    qint64 pid = 0; // the holder
    QString program; // the holder's name, empty where it is not known
    bool otherUser = false; // the holder runs as another user
    QDateTime since; // when the lock file was written
    QString problem; // why a stuck file stays, as words that follow its path ("is a folder, ...")
};

// The lock file of a device, in the first lock folder that the serial port itself would use; empty
// where there is none.
QString path(const QString &device);

// Judges the lock file at path and removes it where it is stale.
Lock clear(const QString &path);

} // namespace PortLock
