// SPDX-License-Identifier: MIT
#include "SessionBus.h"

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kVariable = "DBUS_SESSION_BUS_ADDRESS";
// A transport libdbus does not know: the connection fails without a system call.
constexpr const char *kAbsent = "mcs52-none:";

std::atomic<bool> g_marked { false };

// Whether the variable is the one markAbsent() set, which programs the user starts do not inherit.
bool isMark(QByteArrayView name, QByteArrayView value)
{
    return g_marked && name == kVariable && value == kAbsent;
}

bool isOwnSocket(const QByteArray &path)
{
    struct stat status = {};
    return ::stat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

} // namespace

namespace SessionBus {

bool canBeFound(const QByteArray &address, const QByteArray &runtimeDir, const QList<QByteArray> &launchers)
{
    if (!address.isEmpty())
        return true;
    if (!runtimeDir.isEmpty() && isOwnSocket(runtimeDir + "/bus"))
        return true;
    for (const QByteArray &launcher : launchers) {
        if (::access(launcher.constData(), X_OK) == 0)
            return true;
    }
    return false;
}

bool markAbsent(const QList<QByteArray> &launchers)
{
    // getenv and setenv here, before any thread exists that could read the environment beside them.
    if (canBeFound(QByteArray(std::getenv(kVariable)), QByteArray(std::getenv("XDG_RUNTIME_DIR")), launchers))
        return false;
    if (::setenv(kVariable, kAbsent, 1) != 0)
        return false;
    g_marked = true;
    return true;
}

QProcessEnvironment environmentForPrograms()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (isMark(kVariable, environment.value(QLatin1String(kVariable)).toLatin1()))
        environment.remove(QLatin1String(kVariable));
    return environment;
}

QList<QByteArray> environmentEntriesForPrograms()
{
    QList<QByteArray> entries;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArrayView text(*entry);
        const qsizetype equals = text.indexOf('=');
        if (equals < 0 || !isMark(text.first(equals), text.sliced(equals + 1)))
            entries << text.toByteArray();
    }
    return entries;
}

} // namespace SessionBus
