// SPDX-License-Identifier: MIT
#include "FileSystem.h"

#include "FileNames.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStorageInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <locale.h>
#include <new>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace {

const QString kSeparator = QStringLiteral("/");
const QString kNoMemory = QStringLiteral("not enough memory");
const QString kTooLarge = QStringLiteral("too large to be held in memory");

// Whether the path lies in the directory or is the directory itself, name by name.
bool contains(const QString &directory, const QString &path)
{
    // A root ("/", or "C:/" where drives have letters) already ends in the separator.
    if (directory.endsWith(kSeparator))
        return path.startsWith(directory) || (!path.isEmpty() && path == directory.chopped(1));
    return path == directory || (path.startsWith(directory) && path.at(directory.size()) == QLatin1Char('/'));
}

std::filesystem::path toNative(const QString &path)
{
    // The bytes the name came with, not its UTF-8, which would change a name that is not UTF-8.
    return std::filesystem::path(FileNames::encode(path).toStdString());
}

// The system's words for an error code, in English as the rest of the program's text, without the
// capital they start with: they follow a colon.
QString reasonOf(int code)
{
    static const locale_t english = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    QString words = QString::fromLocal8Bit(english ? ::strerror_l(code, english) : std::strerror(code));
    // "No such file ..." becomes "no such file ...", but "EOF ..." stays.
    if (words.size() > 1 && words.at(0).isUpper() && words.at(1).isLower())
        words[0] = words.at(0).toLower();
    return words;
}

QString reasonOf(const std::error_code &error)
{
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return reasonOf(error.value());
    return QString::fromLocal8Bit(error.message().c_str());
}

FileSystemError::Kind kindOf(const std::error_code &error)
{
    if (error == std::errc::no_such_file_or_directory)
        return FileSystemError::NotFound;
    if (error == std::errc::not_a_directory)
        return FileSystemError::NotADirectory;
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return FileSystemError::NoPermission;
    if (error == std::errc::no_such_device || error == std::errc::no_such_device_or_address)
        return FileSystemError::NotReady;
    return FileSystemError::IoError;
}

FileSystemError failure(FileSystemError::Kind kind, const QString &path, const QString &reason)
{
    return FileSystemError { kind, path, reason };
}

FileSystemError failure(const std::error_code &error, const QString &path)
{
    return failure(kindOf(error), path, reasonOf(error));
}

// Why a path cannot be read whole as a file, if it cannot.
FileSystemError notAFile(const QString &path)
{
    if (path.isEmpty())
        return failure(FileSystemError::NotFound, path, QStringLiteral("no file name given"));
    std::error_code error;
    const auto status = std::filesystem::status(toNative(path), error);
    if (error)
        return failure(error, path);
    if (std::filesystem::is_directory(status))
        return failure(FileSystemError::NotAFile, path, QStringLiteral("it is a directory"));
    // A device or a pipe never ends, and cannot be read whole.
    if (!std::filesystem::is_regular_file(status))
        return failure(FileSystemError::NotAFile, path, QStringLiteral("it is not a regular file"));
    return {};
}

// The next bytes of a descriptor into a buffer: 0, or the system's error code.
int readSome(int descriptor, char *buffer, qint64 room, qint64 *got)
{
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, size_t(std::min<qint64>(room, 1 << 30)));
        if (count >= 0) {
            *got = count;
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

// All the bytes of a descriptor whose file says it holds size of them: 0, or the system's error
// code. Throws std::bad_alloc when they do not fit in memory.
int readWhole(int descriptor, qint64 size, QByteArray *bytes)
{
    // Exactly the size: a buffer grown as the read goes on asks for up to twice as much.
    QByteArray whole(qsizetype(size), Qt::Uninitialized);
    qsizetype filled = 0;
    for (qint64 got = 0; filled < whole.size(); filled += got) {
        if (const int code = readSome(descriptor, whole.data() + filled, whole.size() - filled, &got); code != 0)
            return code;
        if (got == 0)
            break;
    }
    whole.resize(filled);
    // What the size did not tell: a file that grew meanwhile, or one of the kernel's that shows none.
    std::array<char, 65536> more;
    for (qint64 got = 0;; whole.append(more.data(), qsizetype(got))) {
        if (const int code = readSome(descriptor, more.data(), qint64(more.size()), &got); code != 0)
            return code;
        if (got == 0)
            break;
    }
    *bytes = std::move(whole);
    return 0;
}

} // namespace

bool FileSystem::isAbsolute(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::isAbsolutePath(path);
#else
    // Not QDir's test, which takes ":name" for one of Qt's resources.
    return path.startsWith(kSeparator);
#endif
}

QString FileSystem::absolutePath(const QString &path) const
{
    if (path.isEmpty() || isAbsolute(path))
        return path;
    const QString base = workingDirectory();
    return base.endsWith(kSeparator) ? base + path : base + kSeparator + path;
}

QString FileSystem::driveOf(const QString &path) const
{
    return driveOf(drives(), path);
}

QString FileSystem::driveOf(const QStringList &drives, const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    QString best;
    for (const QString &drive : drives) {
        if (contains(drive, clean) && drive.size() > best.size())
            best = drive;
    }
    return best;
}

QString FileSystem::currentDirectory(const QString &drive) const
{
    const QString cwd = workingDirectory();
    return driveOf(cwd) == drive ? cwd : drive;
}

bool LocalFileSystem::isUserVolume(const QString &mountPoint, const QString &fileSystemType)
{
    static const QStringList kVirtualTypes { QStringLiteral("proc"), QStringLiteral("sysfs"), QStringLiteral("devpts"),
        QStringLiteral("devtmpfs"), QStringLiteral("cgroup"), QStringLiteral("cgroup2"), QStringLiteral("debugfs"),
        QStringLiteral("tracefs"), QStringLiteral("securityfs"), QStringLiteral("pstore"), QStringLiteral("bpf"),
        QStringLiteral("configfs"), QStringLiteral("fusectl"), QStringLiteral("mqueue"), QStringLiteral("hugetlbfs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("autofs"), QStringLiteral("efivarfs"), QStringLiteral("nsfs"),
        QStringLiteral("rpc_pipefs"), QStringLiteral("squashfs"), QStringLiteral("ramfs"), QStringLiteral("rootfs"),
        QStringLiteral("selinuxfs"), QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal") };
    static const QStringList kSystemTrees { QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
        QStringLiteral("/run"), QStringLiteral("/var/run"), QStringLiteral("/var/lock") };
    if (kVirtualTypes.contains(fileSystemType))
        return false;
    if (fileSystemType == QLatin1String("tmpfs"))
        return mountPoint == QLatin1String("/tmp");
    // Some desktops mount removable media under /run/media; the rest of /run is the system's.
    if (contains(QStringLiteral("/run/media"), mountPoint))
        return true;
    return std::none_of(
        kSystemTrees.begin(), kSystemTrees.end(), [&](const QString &tree) { return contains(tree, mountPoint); });
}

namespace {

// The kernel writes a space, tab, newline or backslash in a name as a backslash and three octal digits.
QByteArray unescaped(QByteArrayView field)
{
    QByteArray result;
    result.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](qsizetype at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            result += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            result += field[i];
        }
    }
    return result;
}

} // namespace

QList<LocalFileSystem::Mount> LocalFileSystem::mountsIn(QByteArrayView mountInfo)
{
    QList<Mount> result;
    while (!mountInfo.isEmpty()) {
        const qsizetype end = mountInfo.indexOf('\n');
        const QByteArrayView line = end < 0 ? mountInfo : mountInfo.first(end);
        mountInfo = end < 0 ? QByteArrayView() : mountInfo.sliced(end + 1);
        // ID, parent ID, device, root, mount point, options, optional fields up to "-", type, source, ...
        QList<QByteArrayView> fields;
        for (qsizetype at = 0; at < line.size();) {
            const qsizetype space = line.indexOf(' ', at);
            const qsizetype stop = space < 0 ? line.size() : space;
            if (stop > at)
                fields << line.sliced(at, stop - at);
            at = stop + 1;
        }
        qsizetype dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (dash + 1 >= fields.size())
            continue;
        result << Mount { FileNames::decode(unescaped(fields[4])), QString::fromLatin1(unescaped(fields[dash + 1])) };
    }
    return result;
}

QStringList LocalFileSystem::drives() const
{
    // One read of the table; Qt's list of volumes reads it again for every volume it holds.
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    QList<Mount> mounts;
    if (table.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        mounts = mountsIn(table.readAll());
    if (mounts.isEmpty()) {
        for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
            mounts << Mount { volume.rootPath(), QString::fromLatin1(volume.fileSystemType()) };
    }
    QStringList result;
    for (const Mount &mount : std::as_const(mounts)) {
        const QString mountPoint = QDir::cleanPath(mount.mountPoint);
        if (!isUserVolume(mountPoint, mount.fileSystemType) || result.contains(mountPoint))
            continue;
        // Single files bound into a container (/etc/hosts) are mounts too, but hold no directory; a volume
        // of no size (an automounter's placeholder) holds no files.
        struct statvfs volume
        {
        };
        if (!QFileInfo(mountPoint).isDir() || statvfs(FileNames::encode(mountPoint).constData(), &volume) != 0
            || (volume.f_blocks == 0 && mountPoint != kSeparator))
            continue;
        result << mountPoint;
    }
    result.sort();
    return result;
}

QString LocalFileSystem::workingDirectory() const
{
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error)
        return QDir::cleanPath(QDir::currentPath());
    return QDir::cleanPath(FileNames::decode(QByteArray::fromStdString(cwd.native())));
}

FileSystemError LocalFileSystem::readDirectory(const QString &path, DirectoryListing *listing) const
{
    *listing = {};
    std::error_code error;
    std::filesystem::directory_iterator it(toNative(path), error);
    if (error)
        return failure(error, path);
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return failure(error, path);
        const QString name = FileNames::decode(QByteArray::fromStdString(it->path().filename().native()));
        std::error_code typeError;
        // Links count as what they point to; a dangling link is neither.
        if (it->is_directory(typeError))
            listing->directories << name;
        else if (it->is_regular_file(typeError))
            listing->files << name;
    }
    if (error)
        return failure(error, path);
    return {};
}

FileSystemError LocalFileSystem::readFile(const QString &path, QByteArray *bytes) const
{
    bytes->clear();
    if (const FileSystemError notFile = notAFile(path); notFile.failed())
        return notFile;
    // Opened by its bytes: QFile would take the name as UTF-8. Read with the system's calls alone, so
    // that a read that comes back late, even while the program ends, needs nothing of Qt's but memory.
    const int descriptor = ::open(FileNames::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        const int code = errno;
        const auto kind = code == EACCES || code == EPERM ? FileSystemError::NoPermission : FileSystemError::IoError;
        return failure(kind, path, reasonOf(code));
    }
    const auto closeAtEnd = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat opened
    {
    };
    if (::fstat(descriptor, &opened) != 0)
        return failure(FileSystemError::IoError, path, reasonOf(errno));
    const qint64 size = opened.st_size;
    if constexpr (sizeof(qsizetype) < sizeof(qint64)) {
        if (size > std::numeric_limits<qsizetype>::max())
            return FileSystemError { FileSystemError::NoMemory, path, kTooLarge, size };
    }
    try {
        if (const int code = readWhole(descriptor, size, bytes); code != 0)
            return failure(FileSystemError::IoError, path, reasonOf(code));
    } catch (const std::bad_alloc &) {
        bytes->clear();
        return FileSystemError { FileSystemError::NoMemory, path, kNoMemory, size };
    }
    return {};
}
