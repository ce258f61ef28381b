// SPDX-License-Identifier: MIT
#include "FileReader.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace {

std::atomic<int> s_underWay { 0 };

} // namespace

// Shared by the reader and its thread; the thread holds it as long as it runs.
struct FileReader::Job
{
    std::mutex mutex;
    FileReader *owner = nullptr; // null once the read is given up
    FileSystem *files = nullptr;
    QString path;

    // Runs on the thread: reads, then hands the result to the owner's thread if it still wants it.
    static void run(const std::shared_ptr<Job> &job)
    {
        QByteArray bytes;
        FileSystemError error;
        try {
            error = job->files->readFile(job->path, &bytes);
        } catch (const std::bad_alloc &) {
            bytes.clear();
            error = FileSystemError { FileSystemError::NoMemory, job->path, QStringLiteral("not enough memory") };
        }
        --s_underWay;
        const std::lock_guard lock(job->mutex);
        if (!job->owner)
            return;
        // Posted under the lock: an owner being destroyed waits for it, and its posted events go with it.
        try {
            QMetaObject::invokeMethod(
                job->owner, [owner = job->owner, job, error, bytes] { owner->deliver(job, error, bytes); },
                Qt::QueuedConnection);
        } catch (const std::bad_alloc &) {
            // No memory for the news either; Over still gives the read up.
        }
    }
};

FileReader::FileReader(FileSystem *files, QObject *parent)
    : QObject(parent)
    , m_files(files)
{
    qRegisterMetaType<FileSystemError>();
}

FileReader::~FileReader()
{
    abandon();
}

void FileReader::start(const QString &path)
{
    abandon();
    auto job = std::make_shared<Job>();
    job->owner = this;
    job->files = m_files;
    job->path = path;
    m_job = job;
    ++s_underWay;
    try {
        // Detached: a thread stuck in the kernel must never hold up the program's end.
        std::thread(&Job::run, job).detach();
    } catch (const std::exception &) {
        // No thread to be had: read here, the result still coming from the event loop.
        Job::run(job);
    }
}

void FileReader::abandon()
{
    if (!m_job)
        return;
    {
        const std::lock_guard lock(m_job->mutex);
        m_job->owner = nullptr;
    }
    m_job.reset();
}

int FileReader::readsUnderWay()
{
    return s_underWay.load();
}

void FileReader::deliver(const std::shared_ptr<Job> &job, const FileSystemError &error, const QByteArray &bytes)
{
    if (job != m_job)
        return; // given up after the thread had posted its result
    m_job.reset();
    emit finished(error, bytes);
}
