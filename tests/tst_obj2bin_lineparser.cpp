// SPDX-License-Identifier: MIT
#include "ConverterRuns.h"
#include "HexDecode.h"
#include "HexParser.h"
#include "HexText.h"
#include "MemorySource.h"

#include <QTest>

// The record grammar: its quick paths to a whole record and its quick decoders against the careful ways.
class tst_Obj2binLineParser : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with the next by the _data suffix and runs the test once per row, so
    // the two names have to change together.
    void quickAndCarefulAgree_data();
    void quickAndCarefulAgree();
    void decodersAgree_data();
    void decodersAgree();
};

// The quick ways to a whole record against the careful path alone, on full records carrying every fault.
void tst_Obj2binLineParser::quickAndCarefulAgree_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("start"); // -1: none
    QTest::addColumn<quint64>("maxSize");

    const qint64 none = -1;
    // This is 0x100000. The record after linear(3) ends at 0x3000F, well under it, so the limit
    // does not decide that row.
    const quint64 large = 1 << 20;
    // A record of 16 data bytes is 43 characters before its line end: the colon, 8 header digits,
    // 32 data digits and 2 checksum digits. Rows cut, damage or shift this shape; chopped(1) takes
    // off just the line end.
    const auto full = [](int address, int first) { return data(address, counting(16, first)); };
    const QByteArray two = full(0, 0x01) + full(0x10, 0x11);

    QTest::newRow("full records") << two + kEnd << none << large;
    QTest::newRow("lower-case digits") << two.toLower() + kEnd << none << large;
    QTest::newRow("CR LF") << QByteArray(two + kEnd).replace("\n", "\r\n") << none << large;
    QTest::newRow("blanks around") << " " + full(0, 0x01).chopped(1) + " \t\n" + kEnd << none << large;
    QTest::newRow("CR alone before the line end") << full(0, 0x01).chopped(1) + "\r\r\n" + kEnd << none << large;
    QTest::newRow("no line end at the end") << two.chopped(1) << none << large;
    QTest::newRow("CR alone") << QByteArray(two + kEnd).replace("\n", "\r") << none << large;
    QTest::newRow("LF CR") << QByteArray(two + kEnd).replace("\n", "\n\r") << none << large;
    QTest::newRow("CRs in runs between records")
        << full(0, 0x01).chopped(1) + "\r\r" + full(0x10, 0x11).chopped(1) + "\n\r\r\n" + kEnd << none << large;
    QTest::newRow("CRs before the line end, then a fault")
        << full(0, 0x01).chopped(1) + "\r\r\n" + badChecksum(full(0x10, 0x11)) << none << large;
    QTest::newRow("CR alone at the very end") << QByteArray(two).replace("\n", "\r") << none << large;
    QTest::newRow("bad checksum after CR line ends")
        << QByteArray(full(0, 0x01) + badChecksum(full(0x10, 0x11)) + kEnd).replace("\n", "\r") << none << large;
    // Addresses 0, 1 to 0x10 and 0x11 to 0x12 follow on without a gap, so the full record has to
    // be taken up and left again in the middle of a run.
    QTest::newRow("between short records")
        << data(0, "01") + full(1, 0x02) + data(0x11, "0304") + kEnd << none << large;
    QTest::newRow("after an extended segment address")
        << record(0x02, 0, "1000") + full(0xFFF8, 0x01) + kEnd << none << large;
    QTest::newRow("after an extended linear address")
        << linear(1) + full(0xFFF8, 0x01) + linear(3) + full(0, 0x21) + kEnd << none << large;
    // 0xFFF8 plus 16 bytes runs eight bytes beyond 0xFFFF.
    QTest::newRow("across 64 KiB") << full(0xFFF8, 0x01) + kEnd << none << large;
    QTest::newRow("the same bytes twice") << two + full(0, 0x01) + kEnd << none << large;
    // The damaged record stands behind the end record, so the row shows whether both ways stop
    // reading at the same place.
    QTest::newRow("end record, then anything") << full(0, 0x01) + kEnd + badChecksum(full(0, 0x02)) << none << large;
    QTest::newRow("no end record") << two << none << large;

    QTest::newRow("bad checksum") << full(0, 0x01) + badChecksum(full(0x10, 0x11)) + kEnd << none << large;
    for (const int column : { 2, 4, 8, 9, 10, 25, 41, 42, 43 })
        QTest::addRow("non-hex character at column %d", column)
            << full(0, 0x01) + withCharacter(full(0x10, 0x11), column, 'G') + kEnd << none << large;
    // 0xC1 is 'A' (0x41) with the top bit set; a decoder that dropped that bit would take it for a
    // digit.
    QTest::newRow("byte 0xC1 among the digits") << withCharacter(full(0, 0x01), 20, '\xC1') + kEnd << none << large;
    QTest::newRow("byte 0x00 among the digits") << withCharacter(full(0, 0x01), 30, '\0') + kEnd << none << large;
    // The colon is 0x3A, one past '9', so a range check off by one would let it through.
    QTest::newRow("colon inside") << withCharacter(full(0, 0x01), 12, ':') + kEnd << none << large;
    QTest::newRow("two records on one line") << full(0, 0x01).chopped(1) + full(0x10, 0x11) + kEnd << none << large;
    // 35 characters hold the colon and 34 digits, or 17 bytes: 4 of header and 13 of data, where
    // the length field announces 16.
    QTest::newRow("line shorter than its length field")
        << full(0, 0x01).left(35) + "\n" + full(0x10, 0x11) + kEnd << none << large;
    // 36 characters, a line end and 6 more make 43, so the second line end falls exactly where
    // that of a full record would. Looking only there would miss the earlier one.
    QTest::newRow("short line ending where a full record would")
        << full(0, 0x01).left(36) + "\nABCDEF\n" + kEnd << none << large;
    QTest::newRow("length field 0F on 16 bytes") << withCharacter(full(0, 0x01), 3, 'F') + kEnd << none << large;
    // This and the other rows with 16 bytes have the length and layout of a full data record; only
    // the type field tells them apart.
    QTest::newRow("end record with 16 bytes") << full(0, 0x01) + record(0x01, 0, counting(16, 0)) << none << large;
    QTest::newRow("extended linear address with 16 bytes")
        << record(0x04, 0, counting(16, 0)) + full(0, 0x01) + kEnd << none << large;
    QTest::newRow("extended segment address with 16 bytes")
        << record(0x02, 0, counting(16, 0)) + full(0, 0x01) + kEnd << none << large;
    QTest::newRow("start address with 16 bytes") << record(0x05, 0, counting(16, 0)) + kEnd << none << large;
    QTest::newRow("unknown record type with 16 bytes") << record(0x06, 0, counting(16, 0)) + kEnd << none << large;
    // The third record covers 0x08 to 0x17, overlapping both earlier ones with other values,
    // unlike the row that repeats the same bytes.
    QTest::newRow("written twice with different values") << two + full(0x08, 0x40) + kEnd << none << large;
    // The first record runs on to 0x10007 and the second starts at 0x10000, so they meet in eight
    // bytes beyond the 64 KiB boundary, with different values.
    QTest::newRow("written twice across a page")
        << full(0xFFF8, 0x01) + linear(1) + full(0, 0x01) + kEnd << none << large;
    // The record starts at 0xFFFFFFF8, so its last eight bytes no longer fit in 32 bits.
    QTest::newRow("past 0xFFFFFFFF") << linear(0xFFFF) + full(0xFFF8, 0x01) + kEnd << none << large;
    // The last record covers 0x100 to 0x10F, just beyond a limit of 0x100 bytes.
    QTest::newRow("over the largest size") << two + full(0x100, 0x21) + kEnd << none << quint64(0x100);
    // The record covers 0x10 to 0x1F, so a start of 0x18 cuts it in the middle: eight bytes lie
    // below.
    QTest::newRow("below the start") << full(0x10, 0x01) + kEnd << qint64(0x18) << large;
    QTest::newRow("from the start") << full(0x10, 0x01) + kEnd << qint64(0x8) << large;
}

// Rows carry no expected result: the careful reading is the reference, so a mistake common to both
// ways would not show here.
void tst_Obj2binLineParser::quickAndCarefulAgree()
{
    QFETCH(QByteArray, input);
    QFETCH(qint64, start);
    QFETCH(quint64, maxSize);

    const obj2bin::ImageOptions options = imageOptions(start, maxSize);
    // The size is passed explicitly because one row holds a zero byte, which would end a C string
    // early. The view owns nothing, so input has to outlive it.
    const std::string_view text(input.constData(), std::size_t(input.size()));
    obj2bin::SparseImage quickImage;
    obj2bin::MemorySource quickSource(text);
    // The description takes in both what the parser returned and the image it filled, so faulty
    // input is compared as well as good input.
    const QString quick = describe(obj2bin::parseHex(quickSource, quickImage, options), quickImage);
    QCOMPARE(quick, readCarefully(text, options));
}

// The quick decoders against the plain one on the digits of a full record: every byte value in every place.
void tst_Obj2binLineParser::decodersAgree_data()
{
    QTest::addColumn<QByteArray>("digits"); // the 42 digits of a record with 16 data bytes, around the byte tried

    QTest::newRow("zeros") << QByteArray(42, '0');
    QTest::newRow("upper-case F") << QByteArray(42, 'F');
    QTest::newRow("lower-case f") << QByteArray(42, 'f');
    QTest::newRow("every digit") << QByteArray("0123456789ABCDEFabcdef0123456789ABCDEFabcd");
    // Both ends of the three digit ranges, in both orders, so that neighbouring places hold digits
    // of different ranges.
    QTest::newRow("the ends of the ranges") << QByteArray("09AFaf90FAfa09AFaf90FAfa09AFaf90FAfa09AFaf");
}

void tst_Obj2binLineParser::decodersAgree()
{
    QFETCH(QByteArray, digits);
    // The block lengths below are fixed: 21 bytes take 42 digits. A shorter row would be read past
    // its end, so it fails here first.
    QCOMPARE(digits.size(), 42);

    constexpr int kHeaderDigits = 8;
    // Each row gives 42 × 256 = 10752 inputs. The second block starts at digit 8 and its 16 bytes
    // end before digit 40, leaving out the checksum.
    for (int at = 0; at < digits.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            // A fresh copy each time keeps the tried byte the only difference from the row's valid
            // digits.
            QByteArray tried = digits;
            tried[at] = char(value);
            const auto *in = reinterpret_cast<const unsigned char *>(tried.constData());
            // Blocks from the record's first digit, and the data block from its own start as the quick path
            // takes it.
            if (!obj2bin::decodersAgree(in, 21) || !obj2bin::decodersAgree(in + kHeaderDigits, 16))
                QFAIL(qPrintable(QString("byte 0x%1 at digit %2 of %3")
                                     .arg(value, 2, 16, QChar('0'))
                                     .arg(at)
                                     .arg(QString::fromLatin1(tried.toHex()))));
        }
    }
}

QTEST_GUILESS_MAIN(tst_Obj2binLineParser)
#include "tst_obj2bin_lineparser.moc"
