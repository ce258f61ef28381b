// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Why a drive, a directory or a file could not be read.
struct FileSystemError
{
    enum Kind {
        None,
        NotReady, // the drive is gone or cannot be read at all
        NotFound,
        NotADirectory,
        NotAFile, // a directory or a device where a file was wanted
        NoPermission,
        IoError,
        NoMemory, // the file is larger than the memory the program can have
    };
    Kind kind = None;
    QString path;
    QString reason; // the system's words, to follow a colon ("permission denied")
    qint64 size = -1; // the file's size in bytes, where it is the reason

    bool failed() const { return kind != None; }
};
Q_DECLARE_METATYPE(FileSystemError)

// What a directory holds, names only, in no particular order.
struct DirectoryListing
{
    QStringList directories;
    QStringList files;
};

// The file system as the drive, directory and file lists and a file send see it. Tests replace it
// to make a drive or a directory fail, which chmod cannot do for root.
//
// A drive is a mounted volume that holds files; its text is its mount point ("/", "/home",
// "/media/usb"). Paths are absolute, with "/" between names. A file may be read from any thread,
// several at once.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // The drives, in order of their mount points.
    virtual QStringList drives() const = 0;
    // The process's working directory; browsing never changes it.
    virtual QString workingDirectory() const = 0;
    // The subdirectories and files of a directory, without "." and "..".
    virtual FileSystemError readDirectory(const QString &path, DirectoryListing *listing) const = 0;
    // The whole content of a regular file, in one read. A relative path is read from the working
    // directory.
    virtual FileSystemError readFile(const QString &path, QByteArray *bytes) const = 0;

    // The path that reading a file by this name tries: a relative one below the working directory.
    // Nothing is tidied; an empty path stays empty.
    QString absolutePath(const QString &path) const;
    static bool isAbsolute(const QString &path);

    // The drive whose volume holds the path: the longest mount point that contains it. Empty when
    // no drive does.
    QString driveOf(const QString &path) const;
    // The same among the given drives.
    static QString driveOf(const QStringList &drives, const QString &path);
    // The working directory when it lies on the drive, else the drive's root.
    QString currentDirectory(const QString &drive) const;
};

// The machine's own file system.
//
// Drives are the mounted volumes with real file systems. Kernel and virtual file systems (proc,
// sysfs, devpts, cgroup, debugfs, ...) and mounts under /proc, /sys, /dev and /run (but for the
// removable media some desktops mount in /run/media) are left out, as are snap images (squashfs). A tmpfs counts only
// when it is mounted at /tmp, where users keep files; the many other tmpfs mounts hold the system's run-time state.
class LocalFileSystem : public FileSystem
{
public:
    QStringList drives() const override;
    QString workingDirectory() const override;
    FileSystemError readDirectory(const QString &path, DirectoryListing *listing) const override;
    FileSystemError readFile(const QString &path, QByteArray *bytes) const override;

    // Whether a mount of that type at that mount point is offered as a drive.
    static bool isUserVolume(const QString &mountPoint, const QString &fileSystemType);

    struct Mount
    {
        QString mountPoint;
        QString fileSystemType;
        bool operator==(const Mount &) const = default;
    };
    // The mounts listed in the text of /proc/self/mountinfo, in its order; lines it cannot read are left out.
    static QList<Mount> mountsIn(QByteArrayView mountInfo);
};
