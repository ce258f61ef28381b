#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

class tst_LocalFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void userVolumes_data();
    void userVolumes();
    void drivesHoldTheWorkingDirectory();
    void readDirectorySortsEntriesByKind();
    void readDirectoryFailures();
    void readFile_data();
    void readFile();
    void readFileThatShowsNoSize();
    void readFileFailures_data();
    void readFileFailures();

private:
    QTemporaryDir m_dir;
};

void tst_LocalFileSystem::userVolumes_data()
{
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("offered");

    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("ext4") << true;
    QTest::newRow("home") << QStringLiteral("/home") << QStringLiteral("btrfs") << true;
    QTest::newRow("stick") << QStringLiteral("/media/user/STICK") << QStringLiteral("vfat") << true;
    QTest::newRow("network") << QStringLiteral("/mnt/share") << QStringLiteral("nfs4") << true;
    QTest::newRow("container root") << QStringLiteral("/") << QStringLiteral("overlay") << true;
    QTest::newRow("tmp") << QStringLiteral("/tmp") << QStringLiteral("tmpfs") << true;
    QTest::newRow("other tmpfs") << QStringLiteral("/dev/shm") << QStringLiteral("tmpfs") << false;
    QTest::newRow("tmpfs elsewhere") << QStringLiteral("/var/cache/x") << QStringLiteral("tmpfs") << false;
    QTest::newRow("proc") << QStringLiteral("/proc") << QStringLiteral("proc") << false;
    QTest::newRow("sysfs") << QStringLiteral("/sys") << QStringLiteral("sysfs") << false;
    QTest::newRow("devpts") << QStringLiteral("/dev/pts") << QStringLiteral("devpts") << false;
    QTest::newRow("cgroup") << QStringLiteral("/sys/fs/cgroup/cpu") << QStringLiteral("cgroup") << false;
    QTest::newRow("cgroup2") << QStringLiteral("/sys/fs/cgroup/unified") << QStringLiteral("cgroup2") << false;
    QTest::newRow("snap") << QStringLiteral("/snap/core/1") << QStringLiteral("squashfs") << false;
    QTest::newRow("real type under /run") << QStringLiteral("/run/lock/x") << QStringLiteral("ext4") << false;
    QTest::newRow("stick under /run/media")
        << QStringLiteral("/run/media/user/STICK") << QStringLiteral("exfat") << true;
    QTest::newRow("document portal") << QStringLiteral("/run/user/1000/doc") << QStringLiteral("fuse.portal") << false;
    QTest::newRow("name like a system tree") << QStringLiteral("/devices") << QStringLiteral("ext4") << true;
}

void tst_LocalFileSystem::userVolumes()
{
    QFETCH(QString, mountPoint);
    QFETCH(QString, type);
    QFETCH(bool, offered);
    QCOMPARE(LocalFileSystem::isUserVolume(mountPoint, type), offered);
}

void tst_LocalFileSystem::drivesHoldTheWorkingDirectory()
{
    LocalFileSystem files;
    const QStringList drives = files.drives();
    QVERIFY(!drives.isEmpty());
    QVERIFY(!drives.contains(QStringLiteral("/proc")));
    QVERIFY(!drives.contains(QStringLiteral("/sys")));
    const QString drive = files.driveOf(files.workingDirectory());
    QVERIFY(drives.contains(drive));
    QCOMPARE(files.currentDirectory(drive), QDir::cleanPath(QDir::currentPath()));
}

void tst_LocalFileSystem::readDirectorySortsEntriesByKind()
{
    QVERIFY(m_dir.isValid());
    const QString root = m_dir.path() + QStringLiteral("/listing");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
    QFile file(root + QStringLiteral("/a.hex"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/linked")));
    QVERIFY(QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/dangling")));
    QVERIFY(mkfifo(QFile::encodeName(root + QStringLiteral("/fifo")).constData(), 0600) == 0);

    LocalFileSystem files;
    DirectoryListing listing;
    QVERIFY(!files.readDirectory(root, &listing).failed());
    listing.directories.sort();
    QCOMPARE(listing.directories, (QStringList { QStringLiteral("linked"), QStringLiteral("sub") }));
    // Neither a dangling link nor a pipe is a file to send.
    QCOMPARE(listing.files, QStringList { QStringLiteral("a.hex") });
}

void tst_LocalFileSystem::readDirectoryFailures()
{
    LocalFileSystem files;
    DirectoryListing listing;
    FileSystemError error = files.readDirectory(m_dir.path() + QStringLiteral("/missing"), &listing);
    QCOMPARE(error.kind, FileSystemError::NotFound);
    QVERIFY(!error.reason.isEmpty());
    const QString plain = m_dir.path() + QStringLiteral("/plain");
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    error = files.readDirectory(plain, &listing);
    QCOMPARE(error.kind, FileSystemError::NotADirectory);
    QCOMPARE(error.path, plain);
}

void tst_LocalFileSystem::readFile_data()
{
    QTest::addColumn<QByteArray>("content");

    QByteArray every;
    for (int v = 0; v < 256; ++v)
        every.append(char(v));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("every byte value, 26 included") << every;
    QTest::newRow("CR LF lines") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("large") << QByteArray(3 * 1024 * 1024 + 7, '\x1a');
}

void tst_LocalFileSystem::readFile()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir.path() + QStringLiteral("/content.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();

    LocalFileSystem files;
    QByteArray bytes("left over");
    QVERIFY(!files.readFile(path, &bytes).failed());
    QCOMPARE(bytes, content);
    // A doubled separator, as a file picked in a root directory gives, opens the same file.
    const QString doubled = m_dir.path() + QStringLiteral("//content.bin");
    QVERIFY(!files.readFile(doubled, &bytes).failed());
    QCOMPARE(bytes, content);
}

void tst_LocalFileSystem::readFileThatShowsNoSize()
{
    // The kernel's files give their size as 0 and hold text all the same.
    const QString path = QStringLiteral("/proc/self/status");
    if (QFileInfo(path).size() != 0)
        QSKIP("no /proc file without a size here");
    LocalFileSystem files;
    QByteArray bytes;
    QVERIFY(!files.readFile(path, &bytes).failed());
    QCOMPARE(bytes.left(5), QByteArray("Name:"));
}

void tst_LocalFileSystem::readFileFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");

    QTest::newRow("empty text") << QString() << int(FileSystemError::NotFound);
    QTest::newRow("missing") << "missing.hex" << int(FileSystemError::NotFound);
    QTest::newRow("directory") << "." << int(FileSystemError::NotAFile);
    QTest::newRow("pipe") << "pipe" << int(FileSystemError::NotAFile);
    QTest::newRow("below a file") << "plainfile/x" << int(FileSystemError::NotADirectory);
}

void tst_LocalFileSystem::readFileFailures()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    const QString pipe = m_dir.path() + QStringLiteral("/pipe");
    if (!QFile::exists(pipe))
        QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QFile plain(m_dir.path() + QStringLiteral("/plainfile"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    const QString path = name.isEmpty() ? QString() : m_dir.path() + QLatin1Char('/') + name;
    LocalFileSystem files;
    QByteArray bytes("left over");
    const FileSystemError error = files.readFile(path, &bytes);
    QCOMPARE(int(error.kind), kind);
    QCOMPARE(error.path, path);
    QVERIFY(!error.reason.isEmpty());
    QVERIFY(bytes.isEmpty());
}

QTEST_MAIN(tst_LocalFileSystem)
#include "tst_localfilesystem.moc"
