// SPDX-License-Identifier: MIT
#include "ConverterRuns.h"
#include "FileSource.h"
#include "HexParser.h"
#include "HexText.h"
#include "MemorySource.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using obj2bin::ExitCode;

// The input in pieces: lines cut anywhere between two reads, a file of many pieces read again to name a double
// write, and a pipe that cannot be read again.
class tst_Obj2binPieceDriver : public QObject
{
    Q_OBJECT

private slots:
    void conversionInPieces();
    void largeFile_data();
    void largeFile();
    void lineEndsInPieces_data();
    void lineEndsInPieces();
    void pipedInput_data();
    void pipedInput();
};

// The same inputs read in small pieces: lines cut anywhere between two reads give the same result.
void tst_Obj2binPieceDriver::conversionInPieces()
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

// A file of many pieces, its lines cut between two reads: the image is the same as from a small one, and a
// double write at its end is named by reading the file again from the start.
void tst_Obj2binPieceDriver::largeFile_data()
{
    QTest::addColumn<bool>("twice"); // a record at the end writes a byte again with another value
    QTest::addColumn<bool>("last"); // that record is the last line, without a line end: the end is read first

    QTest::newRow("many pieces") << false << false;
    QTest::newRow("many pieces, read again after a double write") << true << false;
    QTest::newRow("many pieces, read again after a double write on the last line") << true << true;
}

void tst_Obj2binPieceDriver::largeFile()
{
    QFETCH(bool, twice);
    QFETCH(bool, last);

    // Full records from address 0, an extended linear address record at each 64 KiB.
    QByteArray input;
    QByteArray image;
    int line = 0;
    int lineOfByte = 0; // the line that wrote the byte written again
    constexpr int kAgain = 0x2A345;
    while (input.size() < qsizetype(obj2bin::FileSource::kPieceSize) * 40) {
        if (image.size() % 0x10000 == 0) {
            input += linear(int(image.size() >> 16));
            ++line;
        }
        const QByteArray bytes = counting(16, int(image.size() / 16 * 7));
        input += data(int(image.size() & 0xFFFF), bytes);
        ++line;
        if (image.size() <= kAgain && kAgain < image.size() + 16)
            lineOfByte = line;
        image += QByteArray::fromHex(bytes);
    }
    const auto old = quint8(image[kAgain]);
    if (twice)
        input += linear(kAgain >> 16) + data(kAgain & 0xFFFF, QByteArray::number(old ^ 0xFF, 16).toUpper());
    input += kEnd;
    if (last)
        input.chop(kEnd.size() + 1);

    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", input));
    QVERIFY(writeFile("out.bin", kOldOutput));
    const Run run = convert({ "in.hex", "out.bin" });
    if (twice) {
        QCOMPARE(run.status, ExitCode::DataError);
        const auto hex
            = [](int value, int width) { return QString::number(value, 16).toUpper().rightJustified(width, '0'); };
        const QString message = QString("in.hex:%1: 0x%2 written twice with different values: 0x%3 on line %4, 0x%5")
                                    .arg(line + 2)
                                    .arg(hex(kAgain, 8), hex(old, 2))
                                    .arg(lineOfByte)
                                    .arg(hex(old ^ 0xFF, 2));
        QVERIFY2(run.err.contains(message), qPrintable(run.err + " lacks " + message));
        QCOMPARE(readFile("out.bin"), kOldOutput);
    } else {
        QVERIFY2(run.status == ExitCode::Success, qPrintable(run.err));
        const QByteArray written = readFile("out.bin");
        QVERIFY2(written == image, qPrintable(firstDifference(written, image)));
    }
    QCOMPARE(entries(dir.path()).join(", "), QString("in.hex, out.bin"));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// Every kind of line end, the lines cut between two reads anywhere: the image and the line named in a message
// are those of the same text with LF line ends.
void tst_Obj2binPieceDriver::lineEndsInPieces_data()
{
    QTest::addColumn<QByteArray>("lines"); // with LF line ends
    QTest::addColumn<QByteArray>("lineEnd"); // put in place of each LF

    const QByteArray good = data(0, "0102") + data(2, counting(16, 3)) + "\n" + data(0x12, "AA") + kEnd;
    const QByteArray faulty = data(0, "0102") + "\n" + data(2, counting(16, 3)) + badChecksum(data(0x12, "AA"));
    for (const char *const end : { "\n", "\r\n", "\r", "\n\r", "\r\r\n" }) {
        const QByteArray lineEnd(end);
        const QByteArray name = lineEnd.toHex();
        QTest::addRow("good, %s", name.constData()) << good << lineEnd;
        QTest::addRow("bad checksum on line 4, %s", name.constData()) << faulty << lineEnd;
        QTest::addRow("no end record, no last line end, %s", name.constData())
            << good.left(good.indexOf(kEnd) - 1) << lineEnd;
    }
}

void tst_Obj2binPieceDriver::lineEndsInPieces()
{
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, lineEnd);

    const auto read = [](const QByteArray &text, std::size_t piece) {
        obj2bin::SparseImage image;
        obj2bin::MemorySource source(std::string_view(text.constData(), std::size_t(text.size())), piece);
        const obj2bin::ParseResult result = obj2bin::parseHex(source, image, obj2bin::ImageOptions());
        QString seen;
        for (const obj2bin::Diagnostic &warning : result.warnings)
            seen += QString("line %1: %2; ").arg(warning.line).arg(QString::fromStdString(warning.message));
        if (!result.ok())
            return seen
                + QString("line %1: %2").arg(result.error->line).arg(QString::fromStdString(result.error->message));
        for (std::uint64_t address = result.first; address <= result.last; ++address)
            seen += QString::number(image.at(address), 16) + ' ';
        return seen;
    };
    const QString expected = read(lines, 0);
    const QByteArray text = QByteArray(lines).replace("\n", lineEnd);
    for (std::size_t piece = 0; piece < 40; ++piece)
        QCOMPARE(read(text, piece), expected);
}

// A pipe is read on the caller's thread and cannot be read twice: a double write then names one line.
void tst_Obj2binPieceDriver::pipedInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("good") << data(0, "0102") + data(2, "03") + kEnd << int(ExitCode::Success)
                          << "out.bin: 3 bytes, 0x0000-0x0002";
    QTest::newRow("written twice") << data(0, "0102") + data(1, "03") + kEnd << int(ExitCode::DataError)
                                   << ": 0x0001 written twice with different values: 0x02, 0x03 on line 2";
}

void tst_Obj2binPieceDriver::pipedInput()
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

QTEST_GUILESS_MAIN(tst_Obj2binPieceDriver)
#include "tst_obj2bin_piecedriver.moc"
