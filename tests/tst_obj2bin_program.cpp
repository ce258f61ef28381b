// SPDX-License-Identifier: MIT
#include "ConverterRuns.h"
#include "HexText.h"
#include "Program.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using obj2bin::ExitCode;

// The whole conversion as the program runs it: every kind of input, its messages and exit statuses, and the
// files it cannot read or write.
class tst_Obj2binProgram : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with conversion() through the _data suffix and runs conversion()
    // once for each row added here, so the two names must change together.
    void conversion_data();
    void conversion();
    // Fills the rows for fileErrors(), paired by name in the same way.
    void fileErrors_data();
    void fileErrors();
};

// Each row streams its values in the order and with the types of the addColumn calls. The first
// part holds successful conversions, the second rejected input, and the loop at the end adds rows
// in two record sizes.
void tst_Obj2binProgram::conversion_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes"); // expected output when the status is 0
    QTest::addColumn<QString>("message"); // a fragment of stdout on success, of stderr otherwise

    const QStringList none;
    // The statuses are kept as int because the column is declared int, and Qt Test checks each
    // streamed value against the column's type.
    const int ok = int(ExitCode::Success);
    const int bad = int(ExitCode::DataError);
    const int tooLarge = int(ExitCode::TooLarge);

    QTest::newRow("one record") << data(0, "00010203") + kEnd << none << ok << QByteArray::fromHex("00010203")
                                << "out.bin: 4 bytes, 0x0000-0x0003";
    // toLower() covers the data record alone, so the end record keeps its upper-case digits and
    // the file mixes both cases.
    QTest::newRow("lower-case digits") << data(0, "abcdef").toLower() + kEnd << none << ok
                                       << QByteArray::fromHex("abcdef") << "3 bytes";
    QTest::newRow("CR LF line ends") << QByteArray(data(0, "1122") + kEnd).replace("\n", "\r\n") << none << ok
                                     << QByteArray::fromHex("1122") << "2 bytes";
    // chopped(1) takes the line end off the first record so that the blanks and the tab follow it
    // on the same line.
    QTest::newRow("blank lines, blanks and tabs around records")
        << "\n  \t" + data(0, "33").chopped(1) + " \t\r\n\n\t\n" + data(1, "44") + "   " + kEnd << none << ok
        << QByteArray::fromHex("3344") << "2 bytes";
    QTest::newRow("no line end after the last record")
        << data(0, "55") + kEnd.chopped(1) << none << ok << QByteArray::fromHex("55") << "1 byte";
    // The data lies at 0 and 4, so addresses 1 to 3 take the default fill of 0xFF.
    QTest::newRow("gap filled with FF") << data(0, "AA") + data(4, "BB") + kEnd << none << ok
                                        << QByteArray::fromHex("AAFFFFFFBB") << "5 bytes, 0x0000-0x0004";
    QTest::newRow("--fill 00") << data(0, "AA") + data(3, "BB") + kEnd << QStringList { "--fill", "00" } << ok
                               << QByteArray::fromHex("AA0000BB") << "4 bytes";
    QTest::newRow("--fill=5a") << data(0, "AA") + data(2, "BB") + kEnd << QStringList { "--fill=5a" } << ok
                               << QByteArray::fromHex("AA5ABB") << "3 bytes";
    QTest::newRow("image starts at the lowest data")
        << data(0x100, "AB") + kEnd << none << ok << QByteArray::fromHex("AB") << "1 byte, 0x0100-0x0100";
    // An explicit start counts toward the size: 16 fill bytes for 0x00-0x0F, then the data byte at
    // 0x10, 17 in all.
    QTest::newRow("--start 0 images from address 0")
        << data(0x10, "AB") + kEnd << QStringList { "--start", "0" } << ok << filled(16) + QByteArray::fromHex("AB")
        << "17 bytes, 0x0000-0x0010";
    // 0x0E and 0x0F are filled ahead of the data byte at 0x10, which makes two FF bytes.
    QTest::newRow("--start in hex") << data(0x10, "AB") + kEnd << QStringList { "--start", "0xE" } << ok
                                    << QByteArray::fromHex("FFFFAB") << "0x000E-0x0010";
    // The image is ordered by address, not by line: 0-1 data, 2-3 fill, 4 data, 5-7 fill, 8-9
    // data.
    QTest::newRow("records out of order") << data(8, "0809") + data(0, "0001") + data(4, "04") + kEnd << none << ok
                                          << QByteArray::fromHex("0001FFFF04FFFFFF0809") << "10 bytes";
    // Types 03 and 05 carry four data bytes here. They add nothing to the image and do not move
    // the address of the data record between them.
    QTest::newRow("start address records checked and ignored")
        << record(0x03, 0, "12345678") + data(0, "77") + record(0x05, 0, "00000100") + kEnd << none << ok
        << QByteArray::fromHex("77") << "1 byte";
    // Addresses 1 and 2 are written again with the values they already hold, which is accepted. A
    // different value is an error, as the row "written twice with different values" shows.
    QTest::newRow("same value twice") << data(0, "010203") + data(1, "0203") + kEnd << none << ok
                                      << QByteArray::fromHex("010203") << "3 bytes";
    // A record without data must not widen the range: if its address 5 counted, the image would be
    // longer than the one byte at 0.
    QTest::newRow("empty data record") << data(5, "") + data(0, "66") + kEnd << none << ok << QByteArray::fromHex("66")
                                       << "1 byte";
    // Reading has to stop at the end record: "garbage" is not a record, and the last line would
    // write 00 over the 99 at address 0.
    QTest::newRow("anything after the end record") << data(0, "99") + kEnd + "garbage\n:zz\n" + data(0, "00") << none
                                                   << ok << QByteArray::fromHex("99") << "1 byte";
    // The upper half 0xFFFF and the offset 0xFFFF give 0xFFFFFFFF, the last 32-bit address. A loop
    // or size computed in 32 bits could wrap around here.
    QTest::newRow("the highest address") << linear(0xFFFF) + data(0xFFFF, "5A") + kEnd << none << ok
                                         << QByteArray::fromHex("5A") << "0xFFFFFFFF-0xFFFFFFFF";
    // The limit itself is allowed: 0x00-0xFF is 1 + 254 + 1 = 256 bytes. The row "one byte over
    // --max-size" tests the other side of the boundary.
    QTest::newRow("--max-size just large enough")
        << data(0, "01") + data(0xFF, "02") + kEnd << QStringList { "--max-size", "256" } << ok
        << "\x01" + filled(254) + "\x02"
        << "256 bytes";
    QTest::newRow("CR alone ends a line") << QByteArray(data(0, "1122") + data(2, "33") + kEnd).replace("\n", "\r")
                                          << none << ok << QByteArray::fromHex("112233") << "3 bytes";
    QTest::newRow("LF CR line ends") << QByteArray(data(0, "1122") + data(2, "33") + kEnd).replace("\n", "\n\r") << none
                                     << ok << QByteArray::fromHex("112233") << "3 bytes";
    // The four bytes at 0x10001014 are dropped before the size is checked, so this input passes.
    // Without --end the same input is too large, as a later row shows.
    QTest::newRow("--end leaves out the configuration words far above the flash")
        << data(0, "0102") + linear(0x1000) + data(0x1014, "AABBCCDD") + kEnd << QStringList { "--end", "0x8000" } << ok
        << QByteArray::fromHex("0102") << "in.hex: warning: 4 bytes at or above --end 0x8000 left out";
    // --end is exclusive and works on bytes, not on records: 0 and 1 stay, while 2 and 3 of the
    // first record and the byte at 8 are counted together in one warning.
    QTest::newRow("--end cuts a record") << data(0, "01020304") + data(8, "05") + kEnd << QStringList { "--end=2" }
                                         << ok << QByteArray::fromHex("0102")
                                         << "in.hex: warning: 3 bytes at or above --end 0x0002 left out";
    // The line feed in the expected text pins the end of the line, so nothing may follow the
    // address range there.
    QTest::newRow("--end above all data leaves nothing out")
        << data(0, "0102") + kEnd << QStringList { "--end", "0x10000" } << ok << QByteArray::fromHex("0102")
        << "out.bin: 2 bytes, 0x0000-0x0001\n";
    // As the end is exclusive, keeping 0xFFFFFFFF takes the value 2^32, which does not fit in 32
    // bits.
    QTest::newRow("--end 0x100000000 keeps the highest address")
        << linear(0xFFFF) + data(0xFFFF, "5A") + kEnd << QStringList { "--end", "0x100000000" } << ok
        << QByteArray::fromHex("5A") << "0xFFFFFFFF-0xFFFFFFFF";
    QTest::newRow("no end-of-file record: a warning")
        << data(0, "42") << none << ok << QByteArray::fromHex("42") << "in.hex:1: warning: no end-of-file record";

    // Columns count from 1 and include leading blanks: two blanks, the colon in column 3, eleven
    // digits in 4-14, then the bad byte in 15. It is shown by its value because it is not
    // printable.
    QTest::newRow("non-hex character after blanks") << QByteArray("  :0100000001F\x01\n") << none << bad << QByteArray()
                                                    << "in.hex:1: not a hex digit: byte 0x01 (column 15)";
    // Blanks are accepted around a record but not within it. The colon and eight digits take
    // columns 1-9, so the blank is in column 10.
    QTest::newRow("blank inside a record") << ":01000000 01FE\n" + kEnd << none << bad << QByteArray()
                                           << "in.hex:1: not a hex digit: byte 0x20 (column 10)";
    // The first line end closes the record, so its seven digits are counted alone and ABC is not
    // joined to them.
    QTest::newRow("short line ending where its length field points") << QByteArray(":0100000\nABC\n")
            + kEnd << none << bad << QByteArray() << "in.hex:1: odd number of hex digits (7)";
    QTest::newRow("odd number of digits")
        << ":0100000001FE0\n" + kEnd << none << bad << QByteArray() << "in.hex:1: odd number of hex digits (13)";
    // Six bytes less the four of the header and one checksum leave one data byte. The checksum is
    // right (02 + 01 + FD = 0x100), so the length is the one fault to report.
    QTest::newRow("length field too large") << ":0200000001FD\n" + kEnd << none << bad << QByteArray()
                                            << "in.hex:1: length field says 2 data bytes, but the record holds 1";
    // Eight bytes less five leave three data bytes. Here too the checksum is right: 01 + 02 + 03 +
    // FA = 0x100.
    QTest::newRow("length field too small") << ":00000000010203FA\n" + kEnd << none << bad << QByteArray()
                                            << "in.hex:1: length field says 0 data bytes, but the record holds 3";
    QTest::newRow("unknown record type") << data(0, "01") + record(0x06, 0, "") + kEnd << none << bad << QByteArray()
                                         << "in.hex:2: unknown record type 06";
    // Four bytes cannot hold a length, a two-byte address, a type and a checksum, which take five.
    QTest::newRow("shorter than its header") << QByteArray(":00000001\n") << none << bad << QByteArray()
                                             << "in.hex:1: record shorter than its header (4 bytes)";
    QTest::newRow("only a colon") << data(0, "01") + ":\n"
                                  << none << bad << QByteArray()
                                  << "in.hex:2: record shorter than its header (0 bytes)";
    QTest::newRow("not a record") << data(0, "01") + "hello\n" + kEnd << none << bad << QByteArray()
                                  << "in.hex:2: not a record";
    QTest::newRow("text before the colon")
        << "x" + data(0, "01") + kEnd << none << bad << QByteArray() << "in.hex:1: not a record";
    // 60000 digits are 30000 bytes, and taking off five for header and checksum leaves 29995. The
    // line is still short enough for its length field to be compared.
    QTest::newRow("long line") << ":" + QByteArray(60000, '0') + "\n"
                               << none << bad << QByteArray()
                               << "in.hex:1: length field says 0 data bytes, but the record holds 29995";
    // Past 64 KiB the message changes: the line is refused for its size, without a count of its
    // data bytes.
    QTest::newRow("line longer than 64 KiB")
        << data(0, "01") + ":" + QByteArray(70000, '0') + "\n"
        << none << bad << QByteArray() << "in.hex:2: record longer than any record can be";
    // Leading blanks count toward the length of the line, so a good record behind 70000 of them is
    // refused. The message says "line" because no record has begun.
    QTest::newRow("blanks longer than 64 KiB") << QByteArray(70000, ' ') + data(0, "01") + kEnd << none << bad
                                               << QByteArray() << "in.hex:1: line longer than any record can be";
    QTest::newRow("line too long for any record") << ":" + QByteArray(2 << 20, '0')
            + "\n" << none << bad << QByteArray() << "in.hex:1: record longer than any record";
    QTest::newRow("no data records") << kEnd << none << bad << QByteArray() << "in.hex:1: no data records";
    QTest::newRow("empty file") << QByteArray() << none << bad << QByteArray() << "in.hex:1: no data records";
    QTest::newRow("only empty data records")
        << data(0, "") + "\n" + kEnd << none << bad << QByteArray() << "in.hex:3: no data records";
    QTest::newRow("4 GiB image") << data(0, "01") + linear(0xFFFF) + data(0, "02") + kEnd << none << tooLarge
                                 << QByteArray()
                                 << "in.hex:3: image 0x00000000-0xFFFF0000 is 4 GiB, more than --max-size 16M; keep a "
                                    "range with --start and --end";
    // The data is a single byte, but the span is measured from --start, so the image would still
    // be almost 4 GiB.
    QTest::newRow("4 GiB image from --start")
        << linear(0xFFFF) + data(0, "02") + kEnd << QStringList { "--start", "0" } << tooLarge << QByteArray()
        << "in.hex:2: image 0x00000000-0xFFFF0000 is 4 GiB, more than --max-size 16M";
    QTest::newRow("one byte over --max-size")
        << data(0x100, "02") + data(0, "01") + kEnd << QStringList { "--max-size", "256" } << tooLarge << QByteArray()
        << "in.hex:2: image 0x0000-0x0100 is 257 bytes, more than --max-size 256";
    // One byte over 16 MiB is shown as 16.1, so the size is rounded up and does not read as equal
    // to the limit.
    QTest::newRow("over the default 16 MiB")
        << data(0, "01") + linear(0x100) + data(0, "02") + kEnd << none << tooLarge << QByteArray()
        << "image 0x00000000-0x01000000 is 16.1 MiB, more than --max-size 16M";
    QTest::newRow("a line count through CR line ends")
        << QByteArray(data(0, "01") + data(1, "02") + badChecksum(data(2, "03")) + kEnd).replace("\n", "\r") << none
        << bad << QByteArray() << "in.hex:3: bad checksum";
    QTest::newRow("a line count through LF CR line ends")
        << QByteArray(data(0, "01") + data(1, "02") + badChecksum(data(2, "03")) + kEnd).replace("\n", "\n\r") << none
        << bad << QByteArray() << "in.hex:3: bad checksum";
    QTest::newRow("--max-size names the limit and the span")
        << data(0, counting(16, 0)) + kEnd << QStringList { "--max-size", "10" } << tooLarge << QByteArray()
        << "in.hex:1: image 0x0000-0x000F is 16 bytes, more than --max-size 10";
    // The last address 0x10001017 makes the span 256 MiB and 4120 bytes, which rounds up to 256.1.
    QTest::newRow("configuration words far above the flash")
        << data(0, "0102") + linear(0x1000) + data(0x1014, "AABBCCDD") + kEnd << none << tooLarge << QByteArray()
        << "in.hex:3: image 0x00000000-0x10001017 is 256.1 MiB, more than --max-size 16M";
    // With the end equal to the first data address nothing is left. The expected text spans two
    // lines of stderr, so the warning must come directly before the error.
    QTest::newRow("--end below all data")
        << data(0x100, "0102") + kEnd << QStringList { "--end", "0x100" } << bad << QByteArray()
        << "in.hex: warning: 2 bytes at or above --end 0x0100 left out\nin.hex:2: no data records";
    // Data below --start is an error, whereas data at or above --end is left out with a warning.
    QTest::newRow("data below --start") << data(0x10, "01") << QStringList { "--start", "0x20" } << bad << QByteArray()
                                        << "in.hex:1: data at 0x0010 lies below the start 0x0020";
    // The second byte would fall at 0x100000000. It must be refused rather than wrap to address 0.
    QTest::newRow("data past 0xFFFFFFFF") << linear(0xFFFF) + data(0xFFFF, "0102") + kEnd << none << bad << QByteArray()
                                          << "in.hex:2: data at 0xFFFFFFFF runs past 0xFFFFFFFF";
    QTest::newRow("extended address of the wrong length") << record(0x04, 0, "000100")
            + kEnd << none << bad << QByteArray() << "in.hex:1: record type 04 needs 2 data bytes, not 3";
    QTest::newRow("start address of the wrong length") << data(0, "01") + record(0x05, 0, "0001")
            + kEnd << none << bad << QByteArray() << "in.hex:2: record type 05 needs 4 data bytes, not 2";
    QTest::newRow("end record with data") << data(0, "01") + record(0x01, 0, "00") << none << bad << QByteArray()
                                          << "in.hex:2: end-of-file record with 1 data bytes";

    // The address records and the faults, once in short records and once in full ones of 16 bytes: most tools
    // write full records, and the converter decodes those by a quick path of their own.
    for (const bool full : { false, true }) {
        // The record size of a row: its short size, or 16.
        const auto n = [full](int small) { return full ? 16 : small; };
        // The size goes into the row name, so a failure tells which of the two runs it came from.
        const char *const size = full ? "full records" : "short records";
        // Chooses the expected text for the record size where sizes, addresses or checksums differ
        // between the two runs.
        const auto pick = [full](const char *small, const char *large) { return QString(full ? large : small); };

        // The first record ends at 0x1FFFF in either size, since it starts n(1) bytes below the 64
        // KiB boundary. The next starts at 0x20000, so the two blocks join without fill.
        QTest::addRow("extended linear address, %s", size)
            << linear(1) + data(0x10000 - n(1), counting(n(1), 0xAA)) + linear(2) + data(0, counting(n(1), 0xBB)) + kEnd
            << none << ok << QByteArray::fromHex(counting(n(1), 0xAA) + counting(n(1), 0xBB))
            << pick("2 bytes, 0x0001FFFF-0x00020000", "32 bytes, 0x0001FFF0-0x0002000F");
        // A segment value counts in units of 16 bytes: 0x1000 * 16 + 2 = 0x10002.
        QTest::addRow("extended segment address, %s", size)
            << record(0x02, 0, "1000") + data(2, counting(n(1), 0xCC)) + kEnd << none << ok
            << QByteArray::fromHex(counting(n(1), 0xCC))
            << pick("1 byte, 0x00010002-0x00010002", "16 bytes, 0x00010002-0x00010011");
        // Half of the record lies on each side of the boundary: 0xFFFE-0x10001 when short,
        // 0xFFF8-0x10007 when full. The second half must not wrap to address 0.
        QTest::addRow("record across 0xFFFF continues linearly, %s", size)
            << data(0x10000 - n(4) / 2, counting(n(4), 0x01)) + kEnd << none << ok
            << QByteArray::fromHex(counting(n(4), 0x01))
            << pick("4 bytes, 0x0000FFFE-0x00010001", "16 bytes, 0x0000FFF8-0x00010007");
        // The fill covers the rest of the first 64 KiB: 1 + 65535 + 1 = 65537 bytes, or 16 + 65520
        // + 16 = 65552.
        QTest::addRow("above 64 KiB, %s", size)
            << data(0, counting(n(1), 0x01)) + linear(1) + data(0, counting(n(1), 0x02)) + kEnd << none << ok
            << QByteArray::fromHex(counting(n(1), 0x01)) + filled(0x10000 - n(1))
                + QByteArray::fromHex(counting(n(1), 0x02))
            << pick("65537 bytes, 0x00000000-0x00010000", "65552 bytes, 0x00000000-0x0001000F");
        // No record touches 0x10000-0x1FFFF, so that whole block must come out as the chosen fill
        // byte and not as the default FF.
        QTest::addRow("--fill 00 across an empty 64 KiB block, %s", size)
            << data(0, counting(n(1), 0x01)) + linear(2) + data(0, counting(n(1), 0x02)) + kEnd
            << QStringList { "--fill", "00" } << ok
            << QByteArray::fromHex(counting(n(1), 0x01)) + filled(0x20000 - n(1), '\0')
                + QByteArray::fromHex(counting(n(1), 0x02))
            << pick("131073 bytes, 0x00000000-0x00020000", "131088 bytes, 0x00000000-0x0002000F");

        // The checksum brings the byte sum to 0 modulo 256. Short: 01 + 02 = 0x03, so 0xFD. Full:
        // 0x10 plus the data 02 to 11 (hex) is 0xA8, so 0x58. The faulty records hold one less.
        QTest::addRow("bad checksum, %s", size)
            << data(0, counting(n(1), 0x01)) + badChecksum(data(0, counting(n(1), 0x02))) + kEnd << none << bad
            << QByteArray()
            << pick("in.hex:2: bad checksum 0xFC, should be 0xFD", "in.hex:2: bad checksum 0x57, should be 0x58");
        QTest::addRow("error after good lines names its line, %s", size)
            << data(0, counting(n(1), 0x01)) + data(n(1), counting(n(1), 0x02))
                + badChecksum(data(2 * n(1), counting(n(1), 0x03)))
            << none << bad << QByteArray() << "in.hex:3: bad checksum";
        // Column 10 is the first data digit, after the colon, two length digits, four address
        // digits and two type digits.
        QTest::addRow("non-hex character, %s", size) << withCharacter(data(0, counting(n(2), 0x01)), 10, 'G')
                + kEnd << none << bad << QByteArray() << "in.hex:1: not a hex digit: 'G' (column 10)";
        // The second checksum digit is the last in the line: column 11 + 2 * 2 = 15 when short, 11
        // + 2 * 16 = 43 when full.
        QTest::addRow("non-hex character in the checksum, %s", size)
            << withCharacter(data(0, counting(n(2), 0x01)), 11 + 2 * n(2), 'g') + kEnd << none << bad << QByteArray()
            << QString("in.hex:1: not a hex digit: 'g' (column %1)").arg(11 + 2 * n(2));
        QTest::addRow("written twice with different values, %s", size)
            << data(0, counting(n(3), 0x01)) + data(full ? 0x20 : 8, "08")
                + data(2, full ? QByteArray(32, 'F') : QByteArray("FF")) + kEnd
            << none << bad << QByteArray()
            << "in.hex:3: 0x0002 written twice with different values: 0x03 on line 1, 0xFF on line 3";
        QTest::addRow("overlap across a page, %s", size)
            << linear(0) + data(0x10000 - n(2) + 1, counting(n(2), 0x01)) + linear(1)
                + data(0, QByteArray(n(2), 3).toHex()) + kEnd
            << none << bad << QByteArray()
            << "0x00010000 written twice with different values: " + pick("0x02", "0x10") + " on line 2, 0x03 on line 4";
    }
}

// Runs one row in a fresh directory and checks the exit status, the output file, the messages and
// the files left behind.
void tst_Obj2binProgram::conversion()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Relative names keep the temporary path out of the messages, so the rows can expect plain
    // "in.hex" and "out.bin".
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile("in.hex", input));
    // An output from earlier is put in place first: success has to replace it, and a failure has
    // to leave it as it was.
    QVERIFY(writeFile("out.bin", kOldOutput));

    const Run run = convert(options + QStringList { "in.hex", "out.bin" });
    QCOMPARE(int(run.status), status);
    if (status == int(ExitCode::Success)) {
        const QByteArray written = readFile("out.bin");
        QVERIFY2(written == bytes, qPrintable(firstDifference(written, bytes)));
        // The summary goes to stdout and warnings go to stderr. A successful row may expect
        // either, so both are searched.
        QVERIFY2((run.out + run.err).contains(message), qPrintable(run.out + run.err));
    } else {
        // On failure the earlier output must be intact byte for byte, and nothing may be printed
        // on stdout.
        QCOMPARE(readFile("out.bin"), kOldOutput);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
    // The listing must hold just these two names, which catches a temporary file left beside the
    // output.
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin" }));
    // Leaves the directory before QTemporaryDir removes it at the end of the function.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// Each message gives the name as it was passed, then the step that failed, then the reason. Most
// reasons are the system's own error texts.
void tst_Obj2binProgram::fileErrors_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing input") << "missing.hex"
                                   << "out.bin"
                                   << "missing.hex: cannot open: No such file or directory";
    // On Unix a directory can be opened for reading and fails at the first read, hence "cannot
    // read" and not "cannot open".
    QTest::newRow("input is a directory") << "sub"
                                          << "out.bin"
                                          << "sub: cannot read: Is a directory";
    QTest::newRow("output directory missing") << "in.hex"
                                              << "nodir/out.bin"
                                              << "nodir/out.bin: cannot create: No such file or directory";
    // A file stands where the path needs a directory, which the system reports differently from a
    // missing one.
    QTest::newRow("output directory is a file") << "in.hex"
                                                << "in.hex/out.bin"
                                                << "in.hex/out.bin: cannot create: Not a directory";
    QTest::newRow("output is a directory") << "in.hex"
                                           << "sub"
                                           << "sub: cannot create: Is a directory";
    QTest::newRow("output is a directory with a slash") << "in.hex"
                                                        << "sub/"
                                                        << "sub/: cannot create: Is a directory";
    // /dev/null exists and accepts writes, so the refusal has to come from the kind of file and
    // not from a failed open.
    QTest::newRow("output is not a regular file") << "in.hex"
                                                  << "/dev/null"
                                                  << "/dev/null: cannot create: not a regular file";
    // With an empty name the message begins directly with the colon.
    QTest::newRow("output name empty") << "in.hex"
                                       << ""
                                       << ": cannot create: not a file name";
}

// The input file holds a good record, so a failure can come only from the names in the row.
void tst_Obj2binProgram::fileErrors()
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
    // The message must stand at the very start of stderr. A search anywhere in the text would let
    // the row with the empty name match behind some other name.
    QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
    // out.bin must survive in every row, including those that name another output.
    QCOMPARE(readFile("out.bin"), kOldOutput);
    QCOMPARE(entries(dir.path()), (QStringList { "in.hex", "out.bin", "sub" }));
    // The rows with "sub" as output must not leave a partial file inside that directory either.
    QVERIFY(entries(dir.filePath("sub")).isEmpty());
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// Builds main() on QCoreApplication, so the tests need no display. The moc output is included
// after it because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_Obj2binProgram)
#include "tst_obj2bin_program.moc"
