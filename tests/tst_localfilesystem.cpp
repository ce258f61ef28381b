// SPDX-License-Identifier: MIT
#include "FileNames.h"
#include "FileSystem.h"
#include "support/RawFiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

// Runs LocalFileSystem and FileNames against fixed tables and against real files, folders, links
// and pipes. The rows on mounts are plain strings and text, so they need no such mounts on the
// machine; the reading tests build what they need below a temporary directory. Failures are
// checked as results too: the kind, the path as it was given and a reason. The later tests carry
// file names as bytes through FileNames::decode and encode, since a Linux file name need not be
// UTF-8. What one test or row puts into the shared directory is still there for the next.
class tst_LocalFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void userVolumes_data();
    void userVolumes();
    void mountTable_data();
    void mountTable();
    void drivesHoldTheWorkingDirectory();
    void readDirectorySortsEntriesByKind();
    void readDirectoryFailures();
    void readFile_data();
    void readFile();
    void readFileThatShowsNoSize();
    void readFileFailures_data();
    void readFileFailures();
    void absolutePaths_data();
    void absolutePaths();
    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();
    void namesThatAreNotUtf8ListAndRead_data();
    void namesThatAreNotUtf8ListAndRead();
    void workingDirectoryNotUtf8();

private:
    // Lives as long as the test object, so its content outlasts a test. Each test uses names of
    // its own in it, and "missing" and "missing.hex" must not be created by any of them, because
    // the failure tests count on their absence.
    QTemporaryDir m_dir;
};

// The answer depends on mount point and type together: tmpfs is offered at /tmp but not at
// /dev/shm, and ext4 at / but not below /run.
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
    // An ordinary disk type does not help here: the place below /run decides. The next row is the
    // exception, since removable media are mounted below /run/media.
    QTest::newRow("real type under /run") << QStringLiteral("/run/lock/x") << QStringLiteral("ext4") << false;
    QTest::newRow("stick under /run/media")
        << QStringLiteral("/run/media/user/STICK") << QStringLiteral("exfat") << true;
    QTest::newRow("document portal") << QStringLiteral("/run/user/1000/doc") << QStringLiteral("fuse.portal") << false;
    // "/devices" begins with the letters of "/dev" but does not lie below it, so a bare prefix
    // test would wrongly hide it. The comparison has to stop at a path separator.
    QTest::newRow("name like a system tree") << QStringLiteral("/devices") << QStringLiteral("ext4") << true;
}

void tst_LocalFileSystem::userVolumes()
{
    QFETCH(QString, mountPoint);
    QFETCH(QString, type);
    QFETCH(bool, offered);
    QCOMPARE(LocalFileSystem::isUserVolume(mountPoint, type), offered);
}

using Mounts = QList<LocalFileSystem::Mount>;

// The text has the form of Linux's mountinfo: mount ID, parent ID, device, root, mount point,
// options, any number of optional fields, a lone "-", then type, source and further options.
// Because the optional fields vary in number, the type can be found only by way of the "-".
void tst_LocalFileSystem::mountTable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Mounts>("mounts");

    const auto mount = [](const char *point, const char *type) {
        return LocalFileSystem::Mount { QString::fromUtf8(point), QString::fromLatin1(type) };
    };
    QTest::newRow("no optional field") << QByteArray("22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n")
                                       << Mounts { mount("/", "ext4") };
    // Two optional fields stand before the "-" here and none in the row above, so the type cannot
    // be taken from a fixed column.
    QTest::newRow("shared and master fields")
        << QByteArray("36 22 8:17 / /media/user/STICK rw shared:5 master:1 - vfat /dev/sdb1 rw,uid=1000\n")
        << Mounts { mount("/media/user/STICK", "vfat") };
    // With a bind mount the fourth field, /srv/data, is the subtree within its own file system;
    // the fifth, /home/user/data, is where it can be reached, and that one is wanted.
    QTest::newRow("bound subtree: the mount point, not the root")
        << QByteArray("40 22 8:1 /srv/data /home/user/data rw - ext4 /dev/sda1 rw\n")
        << Mounts { mount("/home/user/data", "ext4") };
    // Blanks separate the fields, so the kernel writes such characters as a backslash and three
    // octal digits: \040 is a space, \011 a tab, \134 a backslash and \012 a newline. They must be
    // decoded after the line is split, or the new blank would cut the name in two.
    QTest::newRow("space, tab, backslash and newline in the name")
        << QByteArray("41 22 8:18 / /media/My\\040Stick\\011a\\134b\\012c rw - exfat /dev/sdb2 rw\n")
        << Mounts { mount("/media/My Stick\ta\\b\nc", "exfat") };
    QTest::newRow("UTF-8 name") << QByteArray("42 22 8:19 / /media/Gr\xc3\xbc\x6e rw - vfat /dev/sdb3 rw\n")
                                << Mounts { mount("/media/Gr\xc3\xbcn", "vfat") };
    // In \9b the 9 is no octal digit, and \04 has two digits before the field ends. Both stay as
    // they are, backslash included.
    QTest::newRow("backslash not followed by three octal digits") << QByteArray(
        "43 22 8:20 / /mnt/a\\9b\\04 rw - ext4 /dev/sdc1 rw\n") << Mounts { mount("/mnt/a\\9b\\04", "ext4") };
    // The first lone "-" is the separator. Searching from the end would find the one after
    // user@host:/ and take "rw" for the type.
    QTest::newRow("source and options that look like a separator")
        << QByteArray("44 22 0:50 / /mnt/share rw - fuse.sshfs user@host:/ - rw\n")
        << Mounts { mount("/mnt/share", "fuse.sshfs") };
    QTest::newRow("several lines in order, the last without a newline")
        << QByteArray("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                      "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
                      "24 22 0:22 / /tmp rw - tmpfs tmpfs rw")
        << Mounts { mount("/", "ext4"), mount("/proc", "proc"), mount("/tmp", "tmpfs") };
    // Four cases in a row: an empty line, one without a separator, one with a separator but no
    // type after it, and a good one. The good one must still be read, so a bad line may not end
    // the loop.
    QTest::newRow("lines that cannot be read are left out") << QByteArray("\n"
                                                                          "25 22 8:1 / /cut rw\n"
                                                                          "26 22 8:1 / /no/type rw -\n"
                                                                          "27 22 8:1 / /home rw - btrfs /dev/sda2 rw\n")
                                                            << Mounts { mount("/home", "btrfs") };
    QTest::newRow("empty") << QByteArray() << Mounts {};
}

void tst_LocalFileSystem::mountTable()
{
    QFETCH(QByteArray, text);
    QFETCH(Mounts, mounts);
    // Both lists are turned into strings of the form "/home btrfs" before they are compared, so a
    // mismatch prints readable text, and the order of the mounts counts as well.
    const Mounts read = LocalFileSystem::mountsIn(text);
    QStringList seen;
    for (const LocalFileSystem::Mount &m : read)
        seen << m.mountPoint + QLatin1Char(' ') + m.fileSystemType;
    QStringList wanted;
    for (const LocalFileSystem::Mount &m : mounts)
        wanted << m.mountPoint + QLatin1Char(' ') + m.fileSystemType;
    QCOMPARE(seen, wanted);
}

// Works on the mounts of the machine that runs the test, so it asks for what should hold on any of
// them: some drive exists, the kernel's trees are not offered, and the drive found for the working
// directory is one of those listed.
void tst_LocalFileSystem::drivesHoldTheWorkingDirectory()
{
    LocalFileSystem files;
    const QStringList drives = files.drives();
    QVERIFY(!drives.isEmpty());
    QVERIFY(!drives.contains(QStringLiteral("/proc")));
    QVERIFY(!drives.contains(QStringLiteral("/sys")));
    const QString drive = files.driveOf(files.workingDirectory());
    QVERIFY(drives.contains(drive));
    // The drive that holds the working directory must report that very directory as its current
    // one, not its own root.
    QCOMPARE(files.currentDirectory(drive), QDir::cleanPath(QDir::currentPath()));
}

// Puts one entry of each kind into a folder: a directory, a file, a link to a directory, a link to
// nothing and a pipe. A link counts as what it points to, so "linked" belongs with the
// directories.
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
    // The order in which a directory gives its entries is not fixed, so the names are sorted
    // before the comparison.
    listing.directories.sort();
    QCOMPARE(listing.directories, (QStringList { QStringLiteral("linked"), QStringLiteral("sub") }));
    // Neither a dangling link nor a pipe is a file to send.
    QCOMPARE(listing.files, QStringList { QStringLiteral("a.hex") });
}

// Two failures that must stay apart: a path that does not exist, and one that exists but is a
// plain file. The second must also hand back the path it was asked for.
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
    // The counter is an int because a char could not reach 256 and the loop would not end. Byte 26
    // is among the values since DOS text files use it as their end mark; reading must go on past
    // it.
    for (int v = 0; v < 256; ++v)
        every.append(char(v));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("every byte value, 26 included") << every;
    QTest::newRow("CR LF lines") << QByteArray("one\r\ntwo\r\n");
    // 3 * 1024 * 1024 + 7 is 3145735 bytes, which is no multiple of a usual block size, so the
    // last, partly filled block is tested too.
    QTest::newRow("large") << QByteArray(3 * 1024 * 1024 + 7, '\x1a');
}

void tst_LocalFileSystem::readFile()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir.path() + QStringLiteral("/content.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    // QFile buffers what is written; without the close, readFile could find the file shorter than
    // the content.
    file.close();

    LocalFileSystem files;
    // The buffer starts filled so that the empty row means something: had readFile left it alone
    // or appended to it, "left over" would remain.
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
    // A reader that takes the size as the number of bytes to fetch would return nothing for such a
    // file; it has to read until the end is reported.
    if (QFileInfo(path).size() != 0)
        QSKIP("no /proc file without a size here");
    LocalFileSystem files;
    QByteArray bytes;
    QVERIFY(!files.readFile(path, &bytes).failed());
    QCOMPARE(bytes.left(5), QByteArray("Name:"));
}

// Each row gives a name below the test directory with the kind and the exact reason expected. The
// kind is held as an int, and readFileFailures casts the error's kind to match.
void tst_LocalFileSystem::readFileFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason"); // follows a colon: no capital

    QTest::newRow("empty text") << QString() << int(FileSystemError::NotFound) << "no file name given";
    QTest::newRow("missing") << "missing.hex" << int(FileSystemError::NotFound) << "no such file or directory";
    QTest::newRow("directory") << "." << int(FileSystemError::NotAFile) << "it is a directory";
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. The kind of file therefore has to be found out without waiting, or this row would
    // hang.
    QTest::newRow("pipe") << "pipe" << int(FileSystemError::NotAFile) << "it is not a regular file";
    QTest::newRow("below a file") << "plainfile/x" << int(FileSystemError::NotADirectory) << "not a directory";
    // Linux file systems commonly allow 255 bytes in a name; 300 exceed that, and the system's own
    // error comes through as an IoError with its text.
    QTest::newRow("a name too long") << QString(300, QLatin1Char('n')) << int(FileSystemError::IoError)
                                     << "file name too long";
}

void tst_LocalFileSystem::readFileFailures()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    const QString pipe = m_dir.path() + QStringLiteral("/pipe");
    // The pipe stays in the shared directory from one row to the next, and mkfifo fails on a name
    // that exists, so it is made once.
    if (!QFile::exists(pipe))
        QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QFile plain(m_dir.path() + QStringLiteral("/plainfile"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    // An empty name must stay an empty path. Joined like the others it would become the directory
    // itself and test the wrong failure.
    const QString path = name.isEmpty() ? QString() : m_dir.path() + QLatin1Char('/') + name;
    LocalFileSystem files;
    QByteArray bytes("left over");
    const FileSystemError error = files.readFile(path, &bytes);
    QCOMPARE(int(error.kind), kind);
    QCOMPARE(error.path, path);
    QCOMPARE(error.reason, reason);
    // After a failure the old content must be gone, so that a caller cannot take it for the
    // file's.
    QVERIFY(bytes.isEmpty());
}

// A relative path is put behind the working directory and otherwise left as typed. Tidying
// "./sub/../a.hex" could name a different file when sub is a link, and "~" is a legal name which
// only a shell expands.
void tst_LocalFileSystem::absolutePaths_data()
{
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tried");

    const QString work = QStringLiteral("/home/ann/work");
    QTest::newRow("a bare name") << work << "PROG.HEX"
                                 << "/home/ann/work/PROG.HEX";
    QTest::newRow("a relative path, not tidied") << work << "./sub/../a.hex"
                                                 << "/home/ann/work/./sub/../a.hex";
    QTest::newRow("a home folder is not expanded") << work << "~/a.hex"
                                                   << "/home/ann/work/~/a.hex";
    // Qt takes a leading colon as the mark of a built-in resource and not as a relative path, so
    // asking Qt whether the path is absolute would go wrong for this file name.
    QTest::newRow("a name like a resource of Qt's") << work << ":a.hex"
                                                    << "/home/ann/work/:a.hex";
    QTest::newRow("an absolute path stays") << work << "/media/stick//a.hex"
                                            << "/media/stick//a.hex";
    // The root already ends in a slash: the result is "/a.hex", not "//a.hex".
    QTest::newRow("started in the root") << "/"
                                         << "a.hex"
                                         << "/a.hex";
    QTest::newRow("nothing stays nothing") << work << QString() << QString();
}

void tst_LocalFileSystem::absolutePaths()
{
    QFETCH(QString, workingDirectory);
    QFETCH(QString, path);
    QFETCH(QString, tried);
    // Overriding workingDirectory() lets absolutePath() resolve against the row's folder, which
    // need not exist, and leaves the process's own directory alone.
    struct StartedIn final : LocalFileSystem
    {
        QString folder;
        QString workingDirectory() const override { return folder; }
    } files;
    files.folder = workingDirectory;
    QCOMPARE(files.absolutePath(path), tried);
    // A path that comes back unchanged was absolute already. The empty path also comes back
    // unchanged but is not absolute, hence the second condition.
    QCOMPARE(FileSystem::isAbsolute(path), path == tried && !path.isEmpty());
}

// A byte that is not part of valid UTF-8 is shown as the Latin-1 character of that value: e9 as é.
// Bytes 80 to 9f are control characters there and are shown as U+FFFD instead.
void tst_LocalFileSystem::namesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the name as the file system gives it
    QTest::addColumn<QString>("shown"); // as the lists show it
    QTest::addColumn<bool>("raw"); // whether it holds bytes that are not UTF-8

    QTest::newRow("ASCII with a blank") << QByteArray("prog one.hex") << QStringLiteral("prog one.hex") << false;
    QTest::newRow("UTF-8 beyond ASCII") << QByteArray("pr\xc3\xb6g.hex") << QStringLiteral("pr\u00f6g.hex") << false;
    QTest::newRow("UTF-8 beyond the BMP")
        << QByteArray("\xf0\x9f\x98\x80.hex") << QStringLiteral("\U0001F600.hex") << false;
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xe9.hex") << QStringLiteral("caf\u00e9.hex") << true;
    QTest::newRow("byte ff") << QByteArray("a\xff") << QStringLiteral("a\u00ff") << true;
    QTest::newRow("a control byte shows as unknown") << QByteArray("a\x85") << QStringLiteral("a\ufffd") << true;
    QTest::newRow("UTF-8 lead at the end") << QByteArray("a\xc3") << QStringLiteral("a\u00c3") << true;
    // Decoded carelessly, c0 af would give "/", and a file name would gain a path separator. UTF-8
    // forbids such longer forms, so both bytes count as raw.
    QTest::newRow("over-long slash") << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af") << true;
    // These three bytes would stand for U+D800, half of a surrogate pair, which UTF-8 does not
    // allow. a0 is the first value above the control range, so it is shown while 80 is not.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\u00ed\u00a0\ufffd") << true;
    // The bytes would give U+110000, one past the last Unicode character, U+10FFFF.
    QTest::newRow("past Unicode") << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\u00f4\ufffd\ufffd\ufffd")
                                  << true;
    // QString holds U+1F600 as two units, a surrogate pair. The raw byte that follows must not be
    // mixed up with either half on the way back to bytes.
    QTest::newRow("raw byte right after a pair")
        << QByteArray("\xf0\x9f\x98\x80\xe9") << QStringLiteral("\U0001F600\u00e9") << true;
    // The valid c3 a9 and the raw e9 both show as é. The shown text therefore cannot lead back to
    // the file; the held name can.
    QTest::newRow("UTF-8 and Latin-1 in one path")
        << QByteArray("/d\xfer/\xc3\xa9\xe9") << QStringLiteral("/d\u00fer/\u00e9\u00e9") << true;
}

void tst_LocalFileSystem::namesKeepTheirBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(bool, raw);

    const QString held = FileNames::decode(bytes);
    // The rule on which reopening a listed file rests: decoding and encoding again must give the
    // same bytes, valid UTF-8 or not.
    QCOMPARE(FileNames::encode(held), bytes);
    QCOMPARE(FileNames::display(held), shown);
    QCOMPARE(FileNames::hasRawBytes(held), raw);
    // A name that is UTF-8 is held as its text, so that a name typed by the user is the same name.
    if (!raw)
        QCOMPARE(held, QString::fromUtf8(bytes));
}

void tst_LocalFileSystem::namesThatAreNotUtf8ListAndRead_data()
{
    QTest::addColumn<QByteArray>("directory"); // below the test directory; empty for the directory itself
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("a blank") << QByteArray() << QByteArray("prog one.hex");
    QTest::newRow("UTF-8 beyond ASCII") << QByteArray() << QByteArray("pr\xc3\xb6g.hex");
    QTest::newRow("byte ff") << QByteArray() << QByteArray("prog\xff.hex");
    QTest::newRow("Latin-1 e acute") << QByteArray() << QByteArray("caf\xe9.hex");
    QTest::newRow("directory with byte fe") << QByteArray("d\xfer") << QByteArray("in.hex");
}

void tst_LocalFileSystem::namesThatAreNotUtf8ListAndRead()
{
    QFETCH(QByteArray, directory);
    QFETCH(QByteArray, file);

    QTemporaryDir top;
    QVERIFY(top.isValid());
    // Runs on every way out, including a failed QVERIFY, which returns from the function. Declared
    // after top, it is also destroyed first, so the raw names are gone before QTemporaryDir does
    // its own removal.
    const auto removeAll = qScopeGuard([&top] { RawFiles::removeTree(top.path()); });
    // The path is built as bytes from here on, because a row's name may have no QString that
    // QFile::encodeName would turn back into it.
    QByteArray where = QFile::encodeName(top.path());
    LocalFileSystem files;
    DirectoryListing listing;
    if (!directory.isEmpty()) {
        QVERIFY(RawFiles::makeDirectory(where + '/' + directory));
        QVERIFY(!files.readDirectory(top.path(), &listing).failed());
        QCOMPARE(listing.directories, QStringList { FileNames::decode(directory) });
        where += '/' + directory;
    }
    // The file's name is part of its content, so reading a different file would be noticed.
    const QByteArray content = "content of " + file;
    QVERIFY(RawFiles::writeFile(where + '/' + file, content));

    // Read by the names the listing gave, as the lists do.
    const QString listed = directory.isEmpty() ? top.path() : top.path() + '/' + listing.directories.first();
    // The same listing is filled a second time. The directory's name was copied into listed before
    // that, and the count of one file below fails if old entries stay.
    QVERIFY(!files.readDirectory(listed, &listing).failed());
    QCOMPARE(listing.files.size(), 1);
    QCOMPARE(FileNames::encode(listing.files.first()), file);
    QByteArray bytes;
    const FileSystemError error = files.readFile(listed + '/' + listing.files.first(), &bytes);
    QVERIFY2(!error.failed(), qPrintable(error.reason));
    QCOMPARE(bytes, content);
}

void tst_LocalFileSystem::workingDirectoryNotUtf8()
{
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const auto removeAll = qScopeGuard([&top] { RawFiles::removeTree(top.path()); });
    const QByteArray raw = QFile::encodeName(top.path()) + "/d\xfer";
    QVERIFY(RawFiles::makeDirectory(raw));
    // The working directory belongs to the whole process, so the old one is kept and restored
    // before the final comparison. A failed QCOMPARE returns at once and would otherwise leave
    // later code in a directory that is about to be removed.
    const QByteArray before = QFile::encodeName(QDir::currentPath());
    QVERIFY(::chdir(raw.constData()) == 0);
    LocalFileSystem files;
    const QByteArray cwd = FileNames::encode(files.workingDirectory());
    QVERIFY(::chdir(before.constData()) == 0);
    QCOMPARE(cwd, raw);
}

// The class is declared with Q_OBJECT in a source file, so moc's output has to be included after
// it; without that the program does not link.
QTEST_MAIN(tst_LocalFileSystem)
#include "tst_localfilesystem.moc"
