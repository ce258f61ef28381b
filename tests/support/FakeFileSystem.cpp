// SPDX-License-Identifier: MIT
#include "FakeFileSystem.h"

#include <QDir>

namespace {

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The slash added after the directory keeps "/ab" from counting as below "/a"; the root already
// ends in one. A path is below itself.
bool below(const QString &path, const QString &directory)
{
    return path == directory
        || path.startsWith(directory == QLatin1String("/") ? directory : directory + QLatin1Char('/'));
}

} // namespace

// A failed drive outranks a failed path. Paths match exactly, so failing "/a" leaves "/a/b"
// readable. The default error returned at the end means no failure.
FileSystemError FakeFileSystem::failureOf(const QString &path) const
{
    const QString drive = driveOf(path);
    if (m_failedDrives.contains(drive))
        return FileSystemError { FileSystemError::NotReady, path, QStringLiteral("no medium found") };
    if (m_failedPaths.contains(path)) {
        const FileSystemError::Kind kind = m_failedPaths.value(path);
        return FileSystemError { kind, path,
            kind == FileSystemError::NoPermission ? QStringLiteral("permission denied")
                                                  : QStringLiteral("input/output error") };
    }
    return {};
}

FileSystemError FakeFileSystem::readDirectory(const QString &path, DirectoryListing *listing) const
{
    const QString clean = QDir::cleanPath(path);
    // Noted before any outcome is known, so failed reads are in the list too.
    directoryReads << clean;
    *listing = {};
    if (const FileSystemError failure = failureOf(clean); failure.failed())
        return failure;
    // Without a tree of its own, the fake's root is an empty directory.
    const bool held = m_directories.contains(clean) || (clean == QLatin1String("/") && !passThrough);
    // A directory held here lists the fake's entries alone, even with passThrough on; the disk is
    // asked only about directories the fake does not hold.
    if (!held) {
        if (passThrough)
            return LocalFileSystem::readDirectory(clean, listing);
        if (m_files.contains(clean))
            return FileSystemError { FileSystemError::NotADirectory, clean, QStringLiteral("not a directory") };
        return FileSystemError { FileSystemError::NotFound, clean, QStringLiteral("no such file or directory") };
    }
    for (const QString &directory : m_directories) {
        // parentOf gives "/" for "/" itself, so without the first test the root would list itself
        // as its own entry.
        if (directory != clean && parentOf(directory) == clean)
            listing->directories << nameOf(directory);
    }
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        if (parentOf(it.key()) == clean)
            listing->files << nameOf(it.key());
    }
    return {};
}

FileSystemError FakeFileSystem::readFile(const QString &path, QByteArray *bytes) const
{
    bytes->clear();
    const QString clean = QDir::cleanPath(path);
    {
        std::unique_lock lock(m_holds.mutex);
        if (!m_holds.path.isEmpty() && clean == m_holds.path) {
            ++m_holds.waiting;
            // Waiting gives up the mutex, so once readsHeld() counts this reader it is already
            // waiting and the test can release it. The condition is checked again at each wake-up,
            // so a spurious one does not let the read through.
            m_holds.released.wait(lock, [this, clean] { return m_holds.path != clean; });
            --m_holds.waiting;
        }
    }
    // An empty path skips the set failures and, unless the fake holds it, goes to LocalFileSystem
    // even without passThrough.
    if (!path.isEmpty()) {
        if (const FileSystemError failure = failureOf(clean); failure.failed())
            return failure;
    }
    if (m_files.contains(clean)) {
        *bytes = m_files.value(clean);
        return {};
    }
    if (m_directories.contains(clean))
        return FileSystemError { FileSystemError::NotAFile, path, QStringLiteral("it is a directory") };
    if (passThrough || path.isEmpty())
        return LocalFileSystem::readFile(path, bytes);
    return FileSystemError { FileSystemError::NotFound, path, QStringLiteral("no such file or directory") };
}

void FakeFileSystem::addDirectory(const QString &path)
{
    // Walks up until it meets a directory already held: with "/a" held, "/a/b/c" adds "/a/b/c" and
    // "/a/b". Stopping there is enough because a held directory always has its parents held too.
    for (QString walked = QDir::cleanPath(path); !m_directories.contains(walked); walked = parentOf(walked)) {
        m_directories.insert(walked);
        if (walked == QLatin1String("/"))
            break;
    }
}

void FakeFileSystem::addFile(const QString &path, const QByteArray &bytes)
{
    const QString clean = QDir::cleanPath(path);
    addDirectory(parentOf(clean));
    m_files.insert(clean, bytes);
}

// Takes the whole subtree, which keeps any directory from outliving its parent. Removing "/" drops
// every file but leaves the directories. Failures set on the paths stay.
void FakeFileSystem::remove(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    m_files.remove(clean);
    for (auto it = m_files.begin(); it != m_files.end();)
        it = below(it.key(), clean) ? m_files.erase(it) : std::next(it);
    for (auto it = m_directories.begin(); it != m_directories.end();)
        it = below(*it, clean) && clean != QLatin1String("/") ? m_directories.erase(it) : std::next(it);
}

void FakeFileSystem::failDrive(const QString &drive)
{
    m_failedDrives.insert(drive);
}

void FakeFileSystem::failPath(const QString &path, FileSystemError::Kind kind)
{
    m_failedPaths.insert(QDir::cleanPath(path), kind);
}

void FakeFileSystem::holdReads(const QString &path)
{
    const std::lock_guard lock(m_holds.mutex);
    // One path is held at a time; a further call replaces it.
    m_holds.path = QDir::cleanPath(path);
}

void FakeFileSystem::releaseReads()
{
    m_holds.release();
}

int FakeFileSystem::readsHeld() const
{
    const std::lock_guard lock(m_holds.mutex);
    return m_holds.waiting;
}

void FakeFileSystem::Holds::release()
{
    {
        // Clearing the path under the mutex keeps a reader from testing the old path and then
        // missing the notification.
        const std::lock_guard lock(mutex);
        path.clear();
    }
    released.notify_all();
}
