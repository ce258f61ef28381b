// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>

// The desktop's session bus, which Qt's accessibility bridge connects to while the first window is
// built. Where none is named and none can be started, libdbus still forks to run a launcher that is
// not installed, milliseconds before the window is shown; the program tells it at once instead.
namespace SessionBus {

// The launcher libdbus runs to start a bus where none is named.
inline const QList<QByteArray> kLaunchers { QByteArrayLiteral("/usr/bin/dbus-launch") };

// Whether libdbus can find a bus: an address named, the user's own bus socket in the runtime
// directory, or a launcher to start one.
bool canBeFound(const QByteArray &address, const QByteArray &runtimeDir, const QList<QByteArray> &launchers);

// Where no bus can be found, names one that fails at once. Call it first in main, before any thread
// starts: the environment is changed. Returns whether it did.
bool markAbsent(const QList<QByteArray> &launchers = kLaunchers);

// The environment for a program the user starts: this process's, less what markAbsent() put in.
QProcessEnvironment environmentForPrograms();
// The same as NAME=VALUE entries with their exact bytes, for a program started by its bytes.
QList<QByteArray> environmentEntriesForPrograms();

} // namespace SessionBus
