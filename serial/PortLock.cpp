// SPDX-License-Identifier: MIT
#include "PortLock.h"

#include "SystemReason.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PortLock {

namespace {

// The serial port's own order of lock folders.
constexpr std::array kLockFolders { "/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
    "/var/tmp", "/var/lock/lockdev", "/run/lock" };
constexpr qint64 kMostRead = 256; // a number and a name or two
constexpr qint64 kMostProcRead = 4096;
constexpr qsizetype kBinarySize = 4;
constexpr qsizetype kMostNameLength = 32;
// A writer makes its lock file and fills it at once; an empty one younger than this may be on its way.
constexpr qint64 kBeingWrittenMs = 2000;

// Names come from a folder any user may write to: shown as plain words, never as markup.
QString plainName(const QByteArray &raw)
{
    QString name;
    for (const QChar c : QString::fromUtf8(raw).trimmed()) {
        if (c.isPrint() && c != QLatin1Char('<') && c != QLatin1Char('>') && c != QLatin1Char('&'))
            name += c;
    }
    return name.left(kMostNameLength);
}

bool isDecimalText(const QByteArray &bytes)
{
    return std::all_of(
        bytes.begin(), bytes.end(), [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '\n'; });
}

std::chrono::nanoseconds sinceEpoch(const timespec &time)
{
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

qint64 msSinceModified(const struct stat &status)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch(now) - sinceEpoch(status.st_mtim)).count();
}

QByteArray readProc(qint64 pid, const char *file)
{
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    return proc.open(QIODevice::ReadOnly) ? proc.read(kMostProcRead) : QByteArray();
}

// Whether the process runs as another user: its real user as the system shows it, or, where that
// cannot be read, whether it refuses our signals.
bool isOtherUsers(qint64 pid, bool refusesSignals)
{
    for (const QByteArray &line : readProc(pid, "status").split('\n')) {
        if (line.startsWith("Uid:")) {
            bool ok = false;
            const uint uid = line.mid(4).trimmed().split('\t').value(0).toUInt(&ok);
            if (ok)
                return uid != ::getuid();
        }
    }
    return refusesSignals;
}

// The serial port keeps its lock file open under flock() while it holds the line: a lock file that
// names this very process is held only where another open file of it has that flock.
bool heldByThisProcess(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    return false;
}

struct Judgement
{
    Lock lock;
    QString staleBecause; // set where the file may be removed
};

Judgement stale(Lock lock, const QString &because)
{
    return { std::move(lock), because };
}

// The file's kind as lstat found it: the judgement where it is no plain file, none where it is one.
std::optional<Judgement> judgeKind(Lock &lock, const struct stat &status)
{
    lock.since = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec);
    if (S_ISDIR(status.st_mode)) {
        lock.state = State::Stuck;
        lock.problem = QStringLiteral("is a folder, not a lock file");
        return Judgement { lock, {} };
    }
    if (S_ISLNK(status.st_mode))
        return stale(lock, QStringLiteral("is a symbolic link, not a lock file"));
    if (!S_ISREG(status.st_mode))
        return stale(lock, QStringLiteral("is not a plain file"));
    return std::nullopt;
}

// What a plain lock file holds, and whether this process holds it.
struct Read
{
    int error = 0; // the system's error code where it cannot be read
    QByteArray bytes;
    Contents contents;
    bool heldHere = false;
};

Read readLock(const QByteArray &name)
{
    Read read;
    // Not following a link put in its place meanwhile, nor waiting on a pipe.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        read.error = errno;
        return read;
    }
    QByteArray bytes(kMostRead, Qt::Uninitialized);
    const ssize_t got = ::read(fd, bytes.data(), size_t(bytes.size()));
    if (got < 0) {
        read.error = errno;
        ::close(fd);
        return read;
    }
    bytes.truncate(got);
    read.contents = parse(bytes);
    read.heldHere = read.contents.pid == ::getpid() && heldByThisProcess(fd);
    ::close(fd);
    read.bytes = bytes;
    return read;
}

// A plain lock file by what it holds: held where it names a live process that holds the line.
Judgement judgeHolder(Lock lock, const Read &read, const struct stat &status)
{
    const Contents &contents = read.contents;
    const bool ownNumber = contents.pid == ::getpid();
    const qint64 age = msSinceModified(status); // a clock set back leaves a file from the future
    if (read.bytes.isEmpty() && age > -kBeingWrittenMs && age < kBeingWrittenMs) {
        lock.state = State::BeingWritten;
        return { lock, {} };
    }
    if (contents.pid <= 0)
        return stale(lock, read.bytes.isEmpty() ? QStringLiteral("is empty") : QStringLiteral("names no process"));
    lock.pid = contents.pid;
    if (ownNumber && !read.heldHere)
        return stale(lock, QStringLiteral("names this program, which does not hold the line"));
    // A process of another user refuses signals, and is alive all the same.
    bool refusesSignals = false;
    if (!ownNumber && ::kill(pid_t(contents.pid), 0) != 0) {
        if (errno != EPERM)
            return stale(lock, QStringLiteral("names process %1, which has ended").arg(contents.pid));
        refusesSignals = true;
    }

    lock.state = State::Held;
    lock.program = contents.program.isEmpty() ? plainName(readProc(contents.pid, "comm")) : contents.program;
    lock.otherUser = !ownNumber && isOtherUsers(contents.pid, refusesSignals);
    return { lock, {} };
}

Judgement judge(const QString &path)
{
    Lock lock;
    lock.path = path;
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0) {
        const int code = errno;
        if (code == ENOENT)
            return { lock, {} };
        lock.state = State::Stuck;
        lock.problem = QStringLiteral("cannot be looked at (%1)").arg(systemReason(code));
        return { lock, {} };
    }
    if (std::optional<Judgement> kind = judgeKind(lock, status))
        return *kind;
    const Read read = readLock(name);
    if (read.error != 0)
        return stale(lock, QStringLiteral("cannot be read (%1)").arg(systemReason(read.error)));
    return judgeHolder(std::move(lock), read, status);
}

} // namespace

Contents parse(const QByteArray &bytes)
{
    Contents contents;
    if (bytes.size() == kBinarySize && !isDecimalText(bytes)) {
        qint32 pid = 0;
        std::memcpy(&pid, bytes.constData(), sizeof pid);
        contents.pid = qMax(pid, 0);
        return contents;
    }
    const qsizetype lineEnd = bytes.indexOf('\n');
    bool ok = false;
    const qint64 pid = (lineEnd < 0 ? bytes : bytes.left(lineEnd)).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0 || pid > INT_MAX)
        return contents;
    contents.pid = pid;
    if (lineEnd >= 0)
        contents.program = plainName(bytes.mid(lineEnd + 1).split('\n').constFirst());
    return contents;
}

QString path(const QString &device)
{
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    const QString file = QStringLiteral("/LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *folder : kLockFolders) {
        const QFileInfo info { QLatin1String(folder) };
        const QString candidate = QLatin1String(folder) + file;
        if (info.isReadable() && (QFile::exists(candidate) || info.isWritable()))
            return candidate;
    }
    return {};
}

Lock clear(const QString &path)
{
    if (path.isEmpty())
        return {};
    Judgement judgement = judge(path);
    Lock &lock = judgement.lock;
    if (judgement.staleBecause.isEmpty())
        return lock;
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        const int code = errno;
        lock.state = State::Stuck;
        lock.problem = QStringLiteral("%1 and cannot be removed (%2)").arg(judgement.staleBecause, systemReason(code));
        return lock;
    }
    lock = Lock {};
    lock.path = path;
    return lock;
}

} // namespace PortLock
