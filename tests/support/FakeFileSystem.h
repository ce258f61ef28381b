// SPDX-License-Identifier: MIT
#pragma once

#include "FileSystem.h"

#include <QMap>
#include <QSet>
#include <condition_variable>
#include <mutex>

// A file system whose drives, working directory, directories and files a test sets, and whose
// drives, directories and files can be made to fail. With passThrough, paths it does not hold are
// read from the disk, so that a test can browse and send real files.
class FakeFileSystem final : public LocalFileSystem
{
public:
    QStringList drives() const override { return driveList; }
    QString workingDirectory() const override { return cwd; }
    FileSystemError readDirectory(const QString &path, DirectoryListing *listing) const override;
    FileSystemError readFile(const QString &path, QByteArray *bytes) const override;

    // Adds the directory and its parents.
    void addDirectory(const QString &path);
    // Adds the file and its directory.
    void addFile(const QString &path, const QByteArray &bytes = {});
    // Removes a directory with all below it, or a file.
    void remove(const QString &path);
    // Everything on the drive fails as not ready.
    void failDrive(const QString &drive);
    // Reading exactly this directory or file fails.
    void failPath(const QString &path, FileSystemError::Kind kind = FileSystemError::NoPermission);
    // Reads of exactly this file wait, as on a stalled mount, until releaseReads().
    void holdReads(const QString &path);
    void releaseReads();
    // Reads waiting now.
    int readsHeld() const;

    QStringList driveList { QStringLiteral("/") };
    QString cwd = QStringLiteral("/");
    bool passThrough = false;
    mutable QStringList directoryReads; // every directory read, in order

private:
    FileSystemError failureOf(const QString &path) const;

    QSet<QString> m_directories;
    QMap<QString, QByteArray> m_files;
    QSet<QString> m_failedDrives;
    QMap<QString, FileSystemError::Kind> m_failedPaths;

    // Held reads, which a copy does not share. Its end lets them go; a test waits for them to leave
    // (FileReader::readsUnderWay()) before the fake goes.
    struct Holds
    {
        Holds() = default;
        Holds(const Holds &) { }
        Holds &operator=(const Holds &) { return *this; }
        ~Holds() { release(); }
        void release();

        std::mutex mutex;
        std::condition_variable released;
        QString path;
        int waiting = 0;
    };
    mutable Holds m_holds;
};
