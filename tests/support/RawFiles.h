// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// Files and directories under the exact bytes of their names, as an old archive or a FAT stick
// leaves them: Qt's own calls would take every name as UTF-8.
namespace RawFiles {

inline bool writeFile(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

inline bool makeDirectory(const QByteArray &path)
{
    return ::mkdir(path.constData(), 0755) == 0;
}

inline QByteArray readFile(const QByteArray &path)
{
    QByteArray content;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

// Removes the tree with every name in it, which QDir cannot for names that are not UTF-8.
inline void removeTree(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
}

// The table of names the browsing tests run through: its columns, and the names as old archives,
// FAT media and UTF-8 desktops give them.
inline void nameTable()
{
    QTest::addColumn<QByteArray>("directory"); // where the file lies, below the browsed one; may be empty
    QTest::addColumn<QString>("directoryShown");
    QTest::addColumn<QByteArray>("file"); // the name's bytes, as the file system holds them
    QTest::addColumn<QString>("fileShown");

    QTest::newRow("a blank") << QByteArray() << QString() << QByteArray("prog one.hex")
                             << QStringLiteral("prog one.hex");
    QTest::newRow("UTF-8 beyond ASCII") << QByteArray() << QString() << QByteArray("pr\xc3\xb6g.hex")
                                        << QStringLiteral("pr\u00f6g.hex");
    QTest::newRow("byte ff") << QByteArray() << QString() << QByteArray("prog\xff.hex")
                             << QStringLiteral("prog\u00ff.hex");
    QTest::newRow("Latin-1 e acute") << QByteArray() << QString() << QByteArray("caf\xe9.hex")
                                     << QStringLiteral("caf\u00e9.hex");
    QTest::newRow("directory with byte fe")
        << QByteArray("d\xfer") << QStringLiteral("d\u00fer") << QByteArray("in.hex") << QStringLiteral("in.hex");
}

} // namespace RawFiles
