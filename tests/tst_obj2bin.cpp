#include "Converter.h"
#include "HexParser.h"
#include "OutputFile.h"
#include "SparseImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using obj2bin::ExitCode;

namespace {

const QByteArray kEnd = ":00000001FF\n";
const QByteArray kOldOutput = "old output, kept on failure";

// One record with its checksum: type, 16-bit address and the data as hex digits.
QByteArray record(int type, int address, const char *data)
{
    const QByteArray bytes = QByteArray::fromHex(data);
    QByteArray raw;
    raw.append(char(bytes.size()));
    raw.append(char(address >> 8));
    raw.append(char(address & 0xFF));
    raw.append(char(type));
    raw.append(bytes);
    unsigned sum = 0;
    for (const char c : raw)
        sum += static_cast<unsigned char>(c);
    raw.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ":" + raw.toHex().toUpper() + "\n";
}

QByteArray data(int address, const char *bytes)
{
    return record(0x00, address, bytes);
}
QByteArray linear(int upper)
{
    return record(0x04, 0, QByteArray::number(upper, 16).rightJustified(4, '0'));
}

QByteArray filled(int size, char fill = '\xFF')
{
    return QByteArray(size, fill);
}

struct Run
{
    ExitCode status = ExitCode::Success;
    QString out;
    QString err;
};

Run convert(const QStringList &arguments, bool unnamedTemporary = true)
{
    std::vector<std::string> args;
    for (const QString &argument : arguments)
        args.push_back(argument.toStdString());
    std::ostringstream out;
    std::ostringstream err;
    Run run;
    run.status = obj2bin::runConverter(args, out, err, unnamedTemporary);
    run.out = QString::fromStdString(out.str());
    run.err = QString::fromStdString(err.str());
    return run;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

QStringList entries(const QString &directory)
{
    QStringList names
        = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The built program: ctest says where it is; run by hand, the test finds it from its own place in the build.
QString programPath()
{
    const QString bin = qEnvironmentVariable("MCS52_BIN_DIR", QCoreApplication::applicationDirPath() + "/../bin");
    return QDir(bin).filePath("obj2bin");
}

} // namespace

// The converter: every kind of input, its messages and exit statuses, and the safety of its output.
class tst_Obj2bin : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
    void conversionInPieces();
    void commandLine_data();
    void commandLine();
    void optionsEnd();
    void pipedInput_data();
    void pipedInput();
    void fileErrors_data();
    void fileErrors();
    void outputIsInput_data();
    void outputIsInput();
    void outputThroughLink();
    void outputModeKept();
    void namedTemporary();
    void sizeFormat_data();
    void sizeFormat();
    void writeFailureKeepsOutput();
    void killWhileWritingKeepsOutput();
};

void tst_Obj2bin::conversion_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes"); // expected output when the status is 0
    QTest::addColumn<QString>("message"); // a fragment of stdout on success, of stderr otherwise

    const QStringList none;
    const int ok = int(ExitCode::Success);
    const int bad = int(ExitCode::DataError);

    QTest::newRow("one record") << data(0, "00010203") + kEnd << none << ok << QByteArray::fromHex("00010203")
                                << "out.bin: 4 bytes, 0x0000-0x0003";
    QTest::newRow("lower-case digits") << data(0, "abcdef").toLower() + kEnd << none << ok
                                       << QByteArray::fromHex("abcdef") << "3 bytes";
    QTest::newRow("CR LF line ends") << QByteArray(data(0, "1122") + kEnd).replace("\n", "\r\n") << none << ok
                                     << QByteArray::fromHex("1122") << "2 bytes";
    QTest::newRow("blank lines, blanks and tabs around records")
        << "\n  \t" + data(0, "33").chopped(1) + " \t\r\n\n\t\n" + data(1, "44") + "   " + kEnd << none << ok
        << QByteArray::fromHex("3344") << "2 bytes";
    QTest::newRow("no line end after the last record")
        << data(0, "55") + kEnd.chopped(1) << none << ok << QByteArray::fromHex("55") << "1 byte";
    QTest::newRow("gap filled with FF") << data(0, "AA") + data(4, "BB") + kEnd << none << ok
                                        << QByteArray::fromHex("AAFFFFFFBB") << "5 bytes, 0x0000-0x0004";
    QTest::newRow("--fill 00") << data(0, "AA") + data(3, "BB") + kEnd << QStringList { "--fill", "00" } << ok
                               << QByteArray::fromHex("AA0000BB") << "4 bytes";
    QTest::newRow("--fill=5a") << data(0, "AA") + data(2, "BB") + kEnd << QStringList { "--fill=5a" } << ok
                               << QByteArray::fromHex("AA5ABB") << "3 bytes";
    QTest::newRow("image starts at the lowest data")
        << data(0x100, "AB") + kEnd << none << ok << QByteArray::fromHex("AB") << "1 byte, 0x0100-0x0100";
    QTest::newRow("--start 0 images from address 0")
        << data(0x10, "AB") + kEnd << QStringList { "--start", "0" } << ok << filled(16) + QByteArray::fromHex("AB")
        << "17 bytes, 0x0000-0x0010";
    QTest::newRow("--start in hex") << data(0x10, "AB") + kEnd << QStringList { "--start", "0xE" } << ok
                                    << QByteArray::fromHex("FFFFAB") << "0x000E-0x0010";
    QTest::newRow("records out of order") << data(8, "0809") + data(0, "0001") + data(4, "04") + kEnd << none << ok
                                          << QByteArray::fromHex("0001FFFF04FFFFFF0809") << "10 bytes";
    QTest::newRow("extended linear address")
        << linear(1) + data(0xFFFF, "AA") + linear(2) + data(0, "BB") + kEnd << none << ok
        << QByteArray::fromHex("AABB") << "2 bytes, 0x0001FFFF-0x00020000";
    QTest::newRow("extended segment address") << record(0x02, 0, "1000") + data(2, "CC") + kEnd << none << ok
                                              << QByteArray::fromHex("CC") << "1 byte, 0x00010002-0x00010002";
    QTest::newRow("record across 0xFFFF continues linearly")
        << data(0xFFFE, "01020304") + kEnd << none << ok << QByteArray::fromHex("01020304")
        << "4 bytes, 0x0000FFFE-0x00010001";
    QTest::newRow("start address records checked and ignored")
        << record(0x03, 0, "12345678") + data(0, "77") + record(0x05, 0, "00000100") + kEnd << none << ok
        << QByteArray::fromHex("77") << "1 byte";
    QTest::newRow("same value twice") << data(0, "010203") + data(1, "0203") + kEnd << none << ok
                                      << QByteArray::fromHex("010203") << "3 bytes";
    QTest::newRow("empty data record") << data(5, "") + data(0, "66") + kEnd << none << ok << QByteArray::fromHex("66")
                                       << "1 byte";
    QTest::newRow("anything after the end record") << data(0, "99") + kEnd + "garbage\n:zz\n" + data(0, "00") << none
                                                   << ok << QByteArray::fromHex("99") << "1 byte";
    QTest::newRow("the highest address") << linear(0xFFFF) + data(0xFFFF, "5A") + kEnd << none << ok
                                         << QByteArray::fromHex("5A") << "0xFFFFFFFF-0xFFFFFFFF";
    QTest::newRow("--max-size just large enough")
        << data(0, "01") + data(0xFF, "02") + kEnd << QStringList { "--max-size", "256" } << ok
        << "\x01" + filled(254) + "\x02"
        << "256 bytes";
    QTest::newRow("above 64 KiB") << data(0, "01") + linear(1) + data(0, "02") + kEnd << none << ok
                                  << "\x01" + filled(0xFFFF) + "\x02"
                                  << "65537 bytes, 0x00000000-0x00010000";
    QTest::newRow("no end-of-file record: a warning")
        << data(0, "42") << none << ok << QByteArray::fromHex("42") << "in.hex:1: warning: no end-of-file record";

    QTest::newRow("bad checksum") << data(0, "01") + ":0100000002FC\n" + kEnd << none << bad << QByteArray()
                                  << "in.hex:2: bad checksum 0xFC, should be 0xFD";
    QTest::newRow("non-hex character") << ":02000000G10120\n" + kEnd << none << bad << QByteArray()
                                       << "in.hex:1: not a hex digit: 'G' (column 10)";
    QTest::newRow("non-hex character after blanks") << QByteArray("  :0100000001F\x01\n") << none << bad << QByteArray()
                                                    << "in.hex:1: not a hex digit: byte 0x01 (column 15)";
    QTest::newRow("blank inside a record") << ":01000000 01FE\n" + kEnd << none << bad << QByteArray()
                                           << "in.hex:1: not a hex digit: byte 0x20 (column 10)";
    QTest::newRow("short line ending where its length field points") << QByteArray(":0100000\nABC\n")
            + kEnd << none << bad << QByteArray() << "in.hex:1: odd number of hex digits (7)";
    QTest::newRow("odd number of digits")
        << ":0100000001FE0\n" + kEnd << none << bad << QByteArray() << "in.hex:1: odd number of hex digits (13)";
    QTest::newRow("length field too large") << ":0200000001FD\n" + kEnd << none << bad << QByteArray()
                                            << "in.hex:1: length field says 2 data bytes, but the record holds 1";
    QTest::newRow("length field too small") << ":00000000010203FA\n" + kEnd << none << bad << QByteArray()
                                            << "in.hex:1: length field says 0 data bytes, but the record holds 3";
    QTest::newRow("unknown record type") << data(0, "01") + record(0x06, 0, "") + kEnd << none << bad << QByteArray()
                                         << "in.hex:2: unknown record type 06";
    QTest::newRow("shorter than its header") << QByteArray(":00000001\n") << none << bad << QByteArray()
                                             << "in.hex:1: record shorter than its header (4 bytes)";
    QTest::newRow("only a colon") << data(0, "01") + ":\n"
                                  << none << bad << QByteArray()
                                  << "in.hex:2: record shorter than its header (0 bytes)";
    QTest::newRow("not a record") << data(0, "01") + "hello\n" + kEnd << none << bad << QByteArray()
                                  << "in.hex:2: not a record";
    QTest::newRow("text before the colon")
        << "x" + data(0, "01") + kEnd << none << bad << QByteArray() << "in.hex:1: not a record";
    QTest::newRow("long line") << ":" + QByteArray(60000, '0') + "\n"
                               << none << bad << QByteArray()
                               << "in.hex:1: length field says 0 data bytes, but the record holds 29995";
    QTest::newRow("line longer than 64 KiB")
        << data(0, "01") + ":" + QByteArray(70000, '0') + "\n"
        << none << bad << QByteArray() << "in.hex:2: record longer than any record can be";
    QTest::newRow("blanks longer than 64 KiB") << QByteArray(70000, ' ') + data(0, "01") + kEnd << none << bad
                                               << QByteArray() << "in.hex:1: line longer than any record can be";
    QTest::newRow("line too long for any record") << ":" + QByteArray(2 << 20, '0')
            + "\n" << none << bad << QByteArray() << "in.hex:1: record longer than any record";
    QTest::newRow("no data records") << kEnd << none << bad << QByteArray() << "in.hex:1: no data records";
    QTest::newRow("empty file") << QByteArray() << none << bad << QByteArray() << "in.hex:1: no data records";
    QTest::newRow("only empty data records")
        << data(0, "") + "\n" + kEnd << none << bad << QByteArray() << "in.hex:3: no data records";
    QTest::newRow("written twice with different values")
        << data(0, "010203") + data(8, "08") + data(2, "FF") + kEnd << none << bad << QByteArray()
        << "in.hex:3: 0x0002 written twice with different values: 0x03 on line 1, 0xFF on line 3";
    QTest::newRow("overlap across a page")
        << linear(0) + data(0xFFFF, "0102") + linear(1) + data(0, "0303") + kEnd << none << bad << QByteArray()
        << "0x00010000 written twice with different values: 0x02 on line 2, "
           "0x03 on line 4";
    QTest::newRow("4 GiB image") << data(0, "01") + linear(0xFFFF) + data(0, "02") + kEnd << none << bad << QByteArray()
                                 << "in.hex:3: data at 0x00000000 and 0xFFFF0000: 4 GiB image; use --start/--max-size";
    QTest::newRow("4 GiB image from --start")
        << linear(0xFFFF) + data(0, "02") + kEnd << QStringList { "--start", "0" } << bad << QByteArray()
        << "in.hex:2: start 0x00000000 and data at 0xFFFF0000: 4 GiB image";
    QTest::newRow("one byte over --max-size")
        << data(0x100, "02") + data(0, "01") + kEnd << QStringList { "--max-size", "256" } << bad << QByteArray()
        << "in.hex:2: data at 0x0000 and 0x0100: 257 bytes image";
    QTest::newRow("over the default 16 MiB") << data(0, "01") + linear(0x100) + data(0, "02") + kEnd << none << bad
                                             << QByteArray() << "16.1 MiB image; use --start/--max-size";
    QTest::newRow("data below --start") << data(0x10, "01") << QStringList { "--start", "0x20" } << bad << QByteArray()
                                        << "in.hex:1: data at 0x0010 lies below the start 0x0020";
    QTest::newRow("data past 0xFFFFFFFF") << linear(0xFFFF) + data(0xFFFF, "0102") + kEnd << none << bad << QByteArray()
                                          << "in.hex:2: data at 0xFFFFFFFF runs past 0xFFFFFFFF";
    QTest::newRow("extended address of the wrong length") << record(0x04, 0, "000100")
            + kEnd << none << bad << QByteArray() << "in.hex:1: record type 04 needs 2 data bytes, not 3";
    QTest::newRow("start address of the wrong length") << data(0, "01") + record(0x05, 0, "0001")
            + kEnd << none << bad << QByteArray() << "in.hex:2: record type 05 needs 4 data bytes, not 2";
    QTest::newRow("end record with data") << data(0, "01") + record(0x01, 0, "00") << none << bad << QByteArray()
                                          << "in.hex:2: end-of-file record with 1 data bytes";
    QTest::newRow("error after good lines names its line") << data(0, "01") + data(1, "02") + ":0100020003F9\n"
                                                           << none << bad << QByteArray() << "in.hex:3: bad checksum";
}

void tst_Obj2bin::conversion()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", input));
    QVERIFY(writeFile("out.bin", kOldOutput));

    const Run run = convert(options + QStringList { "in.hex", "out.bin" });
    QCOMPARE(int(run.status), status);
    if (status == int(ExitCode::Success)) {
        QCOMPARE(readFile("out.bin"), bytes);
        QVERIFY2((run.out + run.err).contains(message), qPrintable(run.out + run.err));
    } else {
        QCOMPARE(readFile("out.bin"), kOldOutput);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// The same inputs read in small pieces: lines cut anywhere between two reads give the same result.
void tst_Obj2bin::conversionInPieces()
{
    const QByteArray input = "  " + data(0, "0102030405060708090A0B0C0D0E0F10") + "\r\n\n" + linear(1)
        + data(0xFFF0, "A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2") + kEnd;
    obj2bin::ImageOptions options;
    options.maxSize = 1 << 20;
    obj2bin::SparseImage whole;
    obj2bin::MemorySource all(std::string_view(input.constData(), std::size_t(input.size())));
    const obj2bin::ParseResult expected = obj2bin::parseHex(all, whole, options);
    QVERIFY(expected.ok());
    for (std::size_t piece = 1; piece < 50; ++piece) {
        obj2bin::SparseImage image;
        obj2bin::MemorySource source(std::string_view(input.constData(), std::size_t(input.size())), piece);
        const obj2bin::ParseResult result = obj2bin::parseHex(source, image, options);
        QVERIFY(result.ok());
        QCOMPARE(result.first, expected.first);
        QCOMPARE(result.last, expected.last);
        for (std::uint64_t address = result.first; address <= result.last; ++address)
            QCOMPARE(image.at(address), whole.at(address));
    }
}

void tst_Obj2bin::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const int usage = int(ExitCode::UsageError);
    QTest::newRow("no arguments") << QStringList {} << usage << ""
                                  << "a HEXFILE and a BINFILE are needed";
    QTest::newRow("one name") << QStringList { "in.hex" } << usage << ""
                              << "Usage: obj2bin [options] HEXFILE BINFILE";
    QTest::newRow("three names") << QStringList { "a", "b", "c" } << usage << ""
                                 << "too many file names";
    QTest::newRow("unknown option") << QStringList { "--frob", "a", "b" } << usage << ""
                                    << "unknown option '--frob'";
    QTest::newRow("short unknown option") << QStringList { "-x", "a", "b" } << usage << ""
                                          << "unknown option '-x'";
    QTest::newRow("fill not hex") << QStringList { "--fill", "ZZ", "a", "b" } << usage << ""
                                  << "--fill wants a byte";
    QTest::newRow("fill too wide") << QStringList { "--fill", "100", "a", "b" } << usage << ""
                                   << "--fill wants";
    QTest::newRow("fill without value") << QStringList { "a", "b", "--fill" } << usage << ""
                                        << "option '--fill' needs a value";
    QTest::newRow("start beyond 4 GiB") << QStringList { "--start", "0x100000000", "a", "b" } << usage << ""
                                        << "--start wants an address";
    QTest::newRow("start not a number") << QStringList { "--start=12ab", "a", "b" } << usage << ""
                                        << "--start wants";
    QTest::newRow("max size zero") << QStringList { "--max-size", "0", "a", "b" } << usage << ""
                                   << "--max-size wants";
    QTest::newRow("max size over 4G") << QStringList { "--max-size", "5G", "a", "b" } << usage << ""
                                      << "--max-size";
    QTest::newRow("help") << QStringList { "--help" } << 0 << "Usage: obj2bin [options] HEXFILE BINFILE"
                          << "";
    QTest::newRow("-h") << QStringList { "-h" } << 0 << "--max-size N"
                        << "";
    QTest::newRow("version") << QStringList { "--version" } << 0 << QString("obj2bin %1\n").arg(obj2bin::kVersion)
                             << "";
}

void tst_Obj2bin::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const Run run = convert(arguments);
    QCOMPARE(int(run.status), status);
    QVERIFY2(run.out.contains(out), qPrintable(run.out));
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
    if (err.isEmpty())
        QVERIFY(run.err.isEmpty());
}

void tst_Obj2bin::optionsEnd()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("-q", data(0, "01") + kEnd));
    Run run = convert({ "--", "-q", "--max-size" });
    QCOMPARE(run.status, ExitCode::Success);
    QCOMPARE(readFile("--max-size"), QByteArray("\x01"));
    QCOMPARE(run.out, QString("--max-size: 1 byte, 0x0000-0x0000\n"));

    run = convert({ "-q", "--", "-q", "out.bin" });
    QCOMPARE(run.status, ExitCode::Success);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(readFile("out.bin"), QByteArray("\x01"));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A pipe is read on the caller's thread and cannot be read twice: a double write then names one line.
void tst_Obj2bin::pipedInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("good") << data(0, "0102") + data(2, "03") + kEnd << int(ExitCode::Success)
                          << "out.bin: 3 bytes, 0x0000-0x0002";
    QTest::newRow("written twice") << data(0, "0102") + data(1, "03") + kEnd << int(ExitCode::DataError)
                                   << ": 0x0001 written twice with different values: 0x02, 0x03 on line 2";
}

void tst_Obj2bin::pipedInput()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    QCOMPARE(::write(ends[1], input.constData(), std::size_t(input.size())), ssize_t(input.size()));
    ::close(ends[1]);
    const Run run = convert({ QString("/dev/fd/%1").arg(ends[0]), "out.bin" });
    ::close(ends[0]);
    QCOMPARE(int(run.status), status);
    QVERIFY2((run.out + run.err).contains(message), qPrintable(run.out + run.err));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

void tst_Obj2bin::fileErrors_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing input") << "missing.hex"
                                   << "out.bin"
                                   << "missing.hex: cannot open: No such file or directory";
    QTest::newRow("input is a directory") << "sub"
                                          << "out.bin"
                                          << "sub: cannot read: Is a directory";
    QTest::newRow("output directory missing") << "in.hex"
                                              << "nodir/out.bin"
                                              << "nodir/out.bin: cannot create: No such file or directory";
    QTest::newRow("output directory is a file") << "in.hex"
                                                << "in.hex/out.bin"
                                                << "in.hex/out.bin: cannot create: Not a directory";
    QTest::newRow("output is a directory") << "in.hex"
                                           << "sub"
                                           << "sub: cannot create: Is a directory";
    QTest::newRow("output is a directory with a slash") << "in.hex"
                                                        << "sub/"
                                                        << "sub/: cannot create: Is a directory";
    QTest::newRow("output is not a regular file") << "in.hex"
                                                  << "/dev/null"
                                                  << "/dev/null: cannot create: not a regular file";
    QTest::newRow("output name empty") << "in.hex"
                                       << ""
                                       << ": cannot create: not a file name";
}

void tst_Obj2bin::fileErrors()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", data(0, "01") + kEnd));
    QVERIFY(writeFile("out.bin", kOldOutput));
    QVERIFY(QDir().mkdir("sub"));

    const Run run = convert({ input, output });
    QCOMPARE(run.status, ExitCode::DataError);
    QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
    QCOMPARE(readFile("out.bin"), kOldOutput);
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin", "sub" }));
    QVERIFY(entries(dir.filePath("sub")).isEmpty());
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

void tst_Obj2bin::outputIsInput_data()
{
    QTest::addColumn<QString>("output");

    QTest::newRow("same name") << "in.hex";
    QTest::newRow("doubled separator") << "DIR//in.hex";
    QTest::newRow("dot component") << "DIR/./sub/../in.hex";
    QTest::newRow("symbolic link") << "link.hex";
    QTest::newRow("hard link") << "hard.hex";
}

void tst_Obj2bin::outputIsInput()
{
    QFETCH(QString, output);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    const QByteArray input = data(0, "01") + kEnd;
    QVERIFY(writeFile("in.hex", input));
    QVERIFY(QDir().mkdir("sub"));
    QVERIFY(QFile::link("in.hex", "link.hex"));
    QCOMPARE(::link("in.hex", "hard.hex"), 0);
    output.replace("DIR", dir.path());

    const Run run = convert({ dir.filePath("in.hex"), output });
    QCOMPARE(run.status, ExitCode::DataError);
    QVERIFY2(run.err.contains(output + ": is the input file"), qPrintable(run.err));
    QCOMPARE(readFile("in.hex"), input);
    QVERIFY(QFileInfo("link.hex").isSymLink());
    QCOMPARE(entries(dir.path()), (QStringList { "hard.hex", "in.hex", "link.hex", "sub" }));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A link named as the output stays a link; the file it points at gets the image.
void tst_Obj2bin::outputThroughLink()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", data(0, "0102") + kEnd));
    QVERIFY(QDir().mkdir("sub"));
    QVERIFY(writeFile("sub/target.bin", kOldOutput));
    QVERIFY(QFile::link("sub/target.bin", "out.bin"));

    const Run run = convert({ "in.hex", "out.bin" });
    QCOMPARE(run.status, ExitCode::Success);
    QVERIFY(QFileInfo("out.bin").isSymLink());
    QCOMPARE(readFile("sub/target.bin"), QByteArray("\x01\x02"));
    QCOMPARE(entries(dir.filePath("sub")), QStringList { "target.bin" });
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

void tst_Obj2bin::outputModeKept()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", data(0, "01") + kEnd));
    QVERIFY(writeFile("out.bin", kOldOutput));
    QCOMPARE(::chmod("out.bin", 0640), 0);

    QCOMPARE(convert({ "in.hex", "out.bin" }).status, ExitCode::Success);
    struct stat info = {};
    QCOMPARE(::stat("out.bin", &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// Where the file system has no unnamed files, a hidden named one is used, and removed on every failure.
void tst_Obj2bin::namedTemporary()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("good.hex", data(0, "0102") + kEnd));
    QVERIFY(writeFile("bad.hex", data(0, "0102") + ":0100000000FE\n"));
    QVERIFY(writeFile("out.bin", kOldOutput));

    obj2bin::OutputFile probe;
    std::string error;
    QVERIFY(probe.create("probe.bin", nullptr, error, false));
    QCOMPARE(probe.kind(), obj2bin::OutputFile::Kind::Named);
    QVERIFY(QFileInfo::exists(QString::fromStdString(probe.temporaryName())));
    probe.abort();
    QCOMPARE(entries(dir.path()), (QStringList { "bad.hex", "good.hex", "out.bin" }));

    Run run = convert({ "bad.hex", "out.bin" }, false);
    QCOMPARE(run.status, ExitCode::DataError);
    QCOMPARE(readFile("out.bin"), kOldOutput);
    QCOMPARE(entries(dir.path()), (QStringList { "bad.hex", "good.hex", "out.bin" }));

    run = convert({ "good.hex", "out.bin" }, false);
    QCOMPARE(run.status, ExitCode::Success);
    QCOMPARE(readFile("out.bin"), QByteArray("\x01\x02"));
    QCOMPARE(entries(dir.path()), (QStringList { "bad.hex", "good.hex", "out.bin" }));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

void tst_Obj2bin::sizeFormat_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QString>("text");

    QTest::newRow("bytes") << quint64(1023) << "1023 bytes";
    QTest::newRow("one KiB") << quint64(1024) << "1 KiB";
    QTest::newRow("a little over a KiB") << quint64(1025) << "1.1 KiB";
    QTest::newRow("16 MiB") << quint64(16 << 20) << "16 MiB";
    QTest::newRow("4 GiB less 64 KiB") << quint64(0xFFFF0001) << "4 GiB";
}

void tst_Obj2bin::sizeFormat()
{
    QFETCH(quint64, size);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(obj2bin::formatSize(size)), text);
}

// A write that fails half way (here at the file size limit) leaves the old output and no temporary file.
void tst_Obj2bin::writeFailureKeepsOutput()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "01") + linear(1) + data(0, "02") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));

    QProcess process;
    process.setChildProcessModifier([] {
        const rlimit limit { 4096, 4096 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(programPath(), { dir.filePath("in.hex"), dir.filePath("out.bin") });
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), int(ExitCode::DataError));
    QVERIFY2(process.readAllStandardError().contains("out.bin: cannot write: File too large"), "no write error");
    QCOMPARE(readFile(dir.filePath("out.bin")), kOldOutput);
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
}

// Killed while it writes a large image, the program leaves the old output as it was and no temporary file.
void tst_Obj2bin::killWhileWritingKeepsOutput()
{
    QTemporaryDir dir;
    // One byte at each end of 1 GiB: little to read, much to write.
    QVERIFY(writeFile(dir.filePath("in.hex"), data(0, "01") + linear(0x3FFF) + data(0xFFFF, "02") + kEnd));
    QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
    const QString directory = QFileInfo(dir.path()).canonicalFilePath();

    bool caught = false;
    for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
        QProcess process;
        process.start(programPath(), { "--max-size", "1G", dir.filePath("in.hex"), dir.filePath("out.bin") });
        QVERIFY(process.waitForStarted());
        const QString fds = QString("/proc/%1/fd").arg(process.processId());
        // Poll for the temporary file of the output's directory to hold data, then kill at once.
        while (process.state() == QProcess::Running && !caught) {
            for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
                const QByteArray path = QFile::encodeName(fds + "/" + fd);
                char target[4096];
                const ssize_t length = ::readlink(path.constData(), target, sizeof target);
                const QString file = QFile::decodeName(QByteArray(target, int(qMax<ssize_t>(length, 0))));
                struct stat info = {};
                if (file.startsWith(directory + "/") && !file.endsWith("in.hex") && ::stat(path.constData(), &info) == 0
                    && info.st_size > 0) {
                    caught = ::kill(pid_t(process.processId()), SIGKILL) == 0;
                    break;
                }
            }
            if (!caught)
                process.waitForFinished(1);
        }
        QVERIFY(process.waitForFinished());
        if (caught) {
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        } else {
            // Too quick this time: the conversion is whole; put the old output back and try again.
            QCOMPARE(QFileInfo(dir.filePath("out.bin")).size(), qint64(1) << 30);
            QVERIFY(writeFile(dir.filePath("out.bin"), kOldOutput));
        }
    }
    QVERIFY2(caught, "the conversion always ended before it could be killed");
    QCOMPARE(readFile(dir.filePath("out.bin")), kOldOutput);
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
}

QTEST_GUILESS_MAIN(tst_Obj2bin)
#include "tst_obj2bin.moc"
