// SPDX-License-Identifier: MIT
#include "ConverterRuns.h"
#include "HexParser.h"
#include "HexText.h"
#include "MemorySource.h"
#include "SystemCalls.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Where tmpfs is mounted on a Debian machine: the only file system the output is mapped on.
const QString kTmpfs = "/dev/shm";

// Large enough to be decoded in parts, and so into the output mapped: 4 MiB of hex at least.
constexpr qint64 kLarge = qint64(2) << 20;

struct Ran
{
    int status = -1;
    QString err;
};

// The built program with arguments, the child set up by prepare (a system call filter, say) before it starts.
Ran runProgram(const QStringList &arguments, const std::function<void()> &prepare = {})
{
    QProcess process;
    if (prepare)
        process.setChildProcessModifier(prepare);
    process.start(programPath(), arguments);
    Ran ran;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        ran.err = "did not end normally: " + process.errorString();
        return ran;
    }
    ran.status = process.exitCode();
    ran.err = QString::fromLocal8Bit(process.readAllStandardError());
    return ran;
}

// What one pass in this process gives for text with the options of a command line: the image, or the error as the
// program names it after the input's name.
struct Expected
{
    QByteArray image;
    QString error;
};

Expected readInOnePass(const QByteArray &text, const obj2bin::ImageOptions &options)
{
    obj2bin::SparseImage image(options.fill);
    obj2bin::MemorySource source(std::string_view(text.constData(), std::size_t(text.size())));
    const obj2bin::ParseResult result = obj2bin::parseHexCarefully(source, image, options);
    Expected expected;
    if (!result.ok()) {
        expected.error = QString::fromStdString(obj2bin::located("in.hex", *result.error));
        return expected;
    }
    image.forEachRun(result.first, result.last, [&](const std::uint8_t *run, std::size_t count) {
        expected.image.append(reinterpret_cast<const char *>(run), qsizetype(count));
    });
    return expected;
}

} // namespace

// A large image decoded straight into the output's temporary file, mapped where it lies on tmpfs: the file holds
// what one pass gives whatever the image's start, gaps and parts, and goes through writes where the mapping cannot
// hold it; a file system that refuses the mapping or runs out of room under it fails as a write would.
class tst_Obj2binMappedOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodedIntoTheOutput_data();
    void decodedIntoTheOutput();
    void mappingRefused();
    void fileSystemFull_data();
    void fileSystemFull();
};

void tst_Obj2binMappedOutput::initTestCase()
{
    struct statfs where = {};
    if (::statfs(QFile::encodeName(kTmpfs).constData(), &where) != 0 || where.f_type != TMPFS_MAGIC) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL(qPrintable("no tmpfs at " + kTmpfs + ", where the output is mapped"));
        QSKIP(qPrintable("no tmpfs at " + kTmpfs + ", where the output is mapped"));
    }
}

void tst_Obj2binMappedOutput::decodedIntoTheOutput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("options");
    // Writes refused: the image must reach the file through the mapping alone.
    QTest::addColumn<bool>("mapped");

    const QByteArray usual = recordsOver(0, kLarge);
    QTest::newRow("from address 0") << usual + kEnd << QStringList() << true;
    QTest::newRow("from an address within a page, its first page copied in")
        << recordsOver(0x12340, kLarge) + kEnd << QStringList() << true;
    QTest::newRow("a start below the data and a gap, another fill byte")
        << recordsOver(0x40000, kLarge / 2) + recordsOver(0x300000, kLarge / 2, 5) + kEnd
        << QStringList { "--start", "0x10000", "--fill", "5A" } << true;
    QTest::newRow("the same bytes twice, in other parts") << usual + usual + kEnd << QStringList() << true;
    QTest::newRow("data after the end record over the data before it")
        << usual + kEnd + recordsOver(0, kLarge, 9) << QStringList() << true;
    QTest::newRow("data below the first piece's later in the file: decoded again, written")
        << recordsOver(0x100000, kLarge) + recordsOver(0x800, 0x100, 3) + kEnd << QStringList() << false;
    QTest::newRow("a fault in a later part") << usual + badChecksum(data(0, "0102")) + kEnd << QStringList() << true;
    QTest::newRow("the image too large once the parts are joined")
        << usual + recordsOver(0x1000000, 0x100) + kEnd << QStringList() << true;
}

void tst_Obj2binMappedOutput::decodedIntoTheOutput()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, options);
    QFETCH(bool, mapped);

    QTemporaryDir dir(kTmpfs + "/obj2bin-mapped-XXXXXX");
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("in.hex"), input));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
    obj2bin::CommandLine commandLine;
    std::vector<std::string> arguments;
    for (const QString &option : options)
        arguments.push_back(option.toStdString());
    arguments.insert(arguments.end(), { "in.hex", "out.bin" });
    QVERIFY(!obj2bin::parseCommandLine(arguments, commandLine));
    const Expected expected = readInOnePass(input, commandLine.image);

    const Ran ran
        = runProgram(options + QStringList { "-q", dir.filePath("in.hex"), dir.filePath("out.bin") }, [mapped] {
              if (mapped)
                  refuseSystemCall(__NR_writev, EIO);
          });
    if (ran.status == kNoFilter)
        QSKIP("this kernel takes no system call filter: writes cannot be refused");
    if (!expected.error.isEmpty()) {
        QVERIFY2(ran.status != 0 && ran.err.contains(expected.error),
            qPrintable(QString("status %1, %2; expected %3").arg(ran.status).arg(ran.err, expected.error)));
        QCOMPARE(readFile(dir.filePath("out.bin")), kOldOutput);
    } else {
        QVERIFY2(ran.status == 0, qPrintable(QString("status %1, %2").arg(ran.status).arg(ran.err)));
        const QByteArray written = readFile(dir.filePath("out.bin"));
        QVERIFY2(written == expected.image, qPrintable(firstDifference(written, expected.image)));
    }
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
}

// A file system that maps no file: the image goes through writes, whole.
void tst_Obj2binMappedOutput::mappingRefused()
{
    QTemporaryDir dir(kTmpfs + "/obj2bin-mapped-XXXXXX");
    QVERIFY(dir.isValid());
    const QByteArray input = recordsOver(0x8000, kLarge) + kEnd;
    QVERIFY(writeFile(dir.filePath("in.hex"), input));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
    const Ran ran
        = runProgram({ "-q", dir.filePath("in.hex"), dir.filePath("out.bin") }, [] { refuseSharedMappings(ENODEV); });
    if (ran.status == kNoFilter)
        QSKIP("this kernel takes no system call filter: mappings cannot be refused");
    QVERIFY2(ran.status == 0, qPrintable(QString("status %1, %2").arg(ran.status).arg(ran.err)));
    const QByteArray written = readFile(dir.filePath("out.bin"));
    const QByteArray expected = readInOnePass(input, {}).image;
    QVERIFY2(written == expected, qPrintable(firstDifference(written, expected)));
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
}

// A tmpfs that runs out of room while the image is put into the mapping (its gap, which the hex does not
// show, filled): the program says so as a failed write does, exits 1, keeps the old output and leaves no
// temporary file, unnamed or named.
void tst_Obj2binMappedOutput::fileSystemFull_data()
{
    QTest::addColumn<bool>("named"); // unnamed temporary files refused, as on a FAT memory stick

    QTest::newRow("unnamed temporary file") << false;
    QTest::newRow("named temporary file") << true;
}

void tst_Obj2binMappedOutput::fileSystemFull()
{
    QFETCH(bool, named);

    QTemporaryDir place;
    QVERIFY(place.isValid());
    // The hex beside the small file system, which it would fill by itself.
    QVERIFY(writeFile(place.filePath("in.hex"), recordsOver(0, kLarge) + recordsOver(0xFF0000, 0x10000) + kEnd));
    const QString small = place.filePath("small");
    QVERIFY(QDir().mkdir(small));
    const QByteArray mountPoint = QFile::encodeName(small);
    if (::mount("obj2bin-test", mountPoint.constData(), "tmpfs", 0, "size=8m") != 0) {
        const QString why = QString("cannot mount a small tmpfs (%1): needs root").arg(std::strerror(errno));
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    const QString output = small + "/out.bin";
    QVERIFY(writeFile(output, kOldOutput));

    // Writes refused: the message must come from the mapping, not from a write that ran out of room.
    const Ran ran = runProgram({ place.filePath("in.hex"), output }, [named] {
        if (named)
            refuseUnnamedFiles();
        refuseSystemCall(__NR_writev, EIO);
    });
    if (ran.status == kNoFilter)
        QSKIP("this kernel takes no system call filter: unnamed files cannot be refused");
    QCOMPARE(ran.status, int(obj2bin::ExitCode::DataError));
    QCOMPARE(ran.err, output + ": cannot write: " + QString::fromLocal8Bit(std::strerror(ENOSPC)) + "\n");
    QCOMPARE(readFile(output), kOldOutput);
    QCOMPARE(entries(small), QStringList { "out.bin" });
}

QTEST_GUILESS_MAIN(tst_Obj2binMappedOutput)
#include "tst_obj2bin_mappedoutput.moc"
