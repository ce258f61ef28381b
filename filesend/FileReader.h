// SPDX-License-Identifier: MIT
#pragma once

#include "FileSystem.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

// Reads one file whole through the file system on a thread of its own, so that a read that never
// comes back (a stalled network mount, a device that gives nothing) leaves the window live.
//
// The thread is never waited for: a read given up, or one still hanging when the program ends, is
// left to end on its own or never, and its result goes nowhere. The file system must stay usable
// while any read is under way; LocalFileSystem keeps no state, so a read that outlives it touches
// nothing of it.
class FileReader : public QObject
{
    Q_OBJECT

public:
    FileReader(FileSystem *files, QObject *parent = nullptr);
    // Gives up a read under way.
    ~FileReader() override;

    // Gives up a read under way, then reads the file; finished() comes from the event loop, never
    // from within this call.
    void start(const QString &path);
    // Gives up the read under way, if any: its finished() never comes.
    void abandon();
    bool isReading() const { return m_job != nullptr; }

    // Reads whose thread has not yet come back from the file system, given up or not. A test's file
    // system may go only once none is.
    static int readsUnderWay();

signals:
    void finished(const FileSystemError &error, const QByteArray &bytes);

private:
    struct Job;
    void deliver(const std::shared_ptr<Job> &job, const FileSystemError &error, const QByteArray &bytes);

    FileSystem *m_files = nullptr;
    std::shared_ptr<Job> m_job; // the read under way
};
