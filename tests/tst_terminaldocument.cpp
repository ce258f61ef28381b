// SPDX-License-Identifier: MIT
#include "TerminalDocument.h"

#include <QtTest>
#include <random>

// Drives a TerminalDocument through appends, inserts, removals and changes of advances, and
// compares it with expectations given in rows or worked out again from a plain QByteArray. For the
// latter, an edit is done twice, by TextPos on the document and by byte offset on the plain bytes;
// splitLines, offsetOf and widthOf then derive lines, places and widths from those bytes with
// simple loops. Each test function builds its own document, so no state passes between tests or
// rows. The macro lets TextPos be a column type in the test data.
Q_DECLARE_METATYPE(TextPos)

namespace {

// The reference for how text falls into lines. Only the pair CR LF ends a line; a lone CR or LF
// stays in it as a byte. The result is never empty: empty text gives one empty line, and
// "a\r\nb\r\n" gives "a", "b" and an empty third line, because what follows the last break counts
// too.
QByteArrayList splitLines(const QByteArray &text)
{
    QByteArrayList lines;
    qsizetype start = 0;
    for (qsizetype cr = text.indexOf("\r\n"); cr >= 0; cr = text.indexOf("\r\n", start)) {
        lines << text.sliced(start, cr - start);
        start = cr + 2;
    }
    lines << text.sliced(start);
    return lines;
}

qsizetype offsetOf(const QByteArrayList &lines, TextPos pos)
{
    qsizetype offset = pos.column;
    for (qsizetype i = 0; i < pos.line; ++i)
        offset += lines[i].size() + 2;
    return offset;
}

// Sums the advances byte by byte. The cast to uchar matters where char is signed: a byte of 0x80
// or more would otherwise become a negative index.
double widthOf(const QByteArray &line, const TerminalDocument::Advances &advances)
{
    double width = 0;
    for (const char c : line)
        width += advances[uchar(c)];
    return width;
}

} // namespace

// QCOMPARE finds this overload through the type of its arguments and prints a place as "(line,
// column)" when a comparison fails. The returned string is allocated by QTest::toString, and
// QtTest frees it.
char *toString(const TextPos &pos)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(pos.line).arg(pos.column));
}

// The terminal's line store without a window: appending, editing, the widths of its lines, and
// its chunks, against the same text held plainly.
class tst_TerminalDocument : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots as tests and pairs them by name: a slot ending in _data fills
    // the table first, then the slot without that ending runs once for each row. Renaming one of a
    // pair without the other separates them.
    void documentAppend_data();
    void documentAppend();
    void documentEdit_data();
    void documentEdit();
    void documentWidths();
    void documentWidthsAfterNewFont_data();
    void documentWidthsAfterNewFont();
    void documentAgreesWithPlainText_data();
    void documentAgreesWithPlainText();
    void documentAcrossChunks_data();
    void documentAcrossChunks();
    void documentEditInsideAChunk_data();
    void documentEditInsideAChunk();
};

void tst_TerminalDocument::documentAppend_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("lastLine");

    // A document that was given nothing still has one line, an empty one, as splitLines has it for
    // empty text.
    QTest::newRow("nothing") << QByteArrayList {} << 1 << QByteArray();
    QTest::newRow("one line") << QByteArrayList { "abc" } << 1 << QByteArray("abc");
    QTest::newRow("line ends") << QByteArrayList { "a\r\nb\r\n" } << 3 << QByteArray();
    QTest::newRow("line grows over pieces") << QByteArrayList { "a", "b\r\nc", "d" } << 2 << QByteArray("cd");
    QTest::newRow("lone CR and LF are bytes") << QByteArrayList { "a\rb\nc" } << 1 << QByteArray("a\rb\nc");
    QTest::newRow("blank lines") << QByteArrayList { "\r\n\r\n", "\r\n" } << 4 << QByteArray();
}

void tst_TerminalDocument::documentAppend()
{
    QFETCH(QByteArrayList, pieces);
    TerminalDocument document;
    for (const QByteArray &piece : pieces)
        document.append(piece);
    QCOMPARE(document.text(), pieces.join());
    QCOMPARE(document.size(), pieces.join().size());
    QFETCH(int, lines);
    QCOMPARE(document.lineCount(), qsizetype(lines));
    QFETCH(QByteArray, lastLine);
    QCOMPARE(document.line(document.lineCount() - 1).toByteArray(), lastLine);
    // The end is the place after the last byte of the last line. The extra parentheses keep the
    // preprocessor from taking the comma inside the braces for one between macro arguments.
    QCOMPARE(document.end(), (TextPos { document.lineCount() - 1, lastLine.size() }));
}

void tst_TerminalDocument::documentEdit_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<TextPos>("from");
    QTest::addColumn<TextPos>("to");
    QTest::addColumn<QByteArray>("inserted");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<TextPos>("after");

    QTest::newRow("type at the end") << QByteArray("ab") << TextPos { 0, 2 } << TextPos { 0, 2 } << QByteArray("c")
                                     << QByteArray("abc") << TextPos { 0, 3 };
    QTest::newRow("type inside") << QByteArray("ab\r\ncd") << TextPos { 1, 1 } << TextPos { 1, 1 } << QByteArray("x")
                                 << QByteArray("ab\r\ncxd") << TextPos { 1, 2 };
    QTest::newRow("break inside a line") << QByteArray("abcd\r\nef") << TextPos { 0, 2 } << TextPos { 0, 2 }
                                         << QByteArray("\r\n") << QByteArray("ab\r\ncd\r\nef") << TextPos { 1, 0 };
    QTest::newRow("backspace joins lines") << QByteArray("ab\r\ncd") << TextPos { 0, 2 } << TextPos { 1, 0 }
                                           << QByteArray() << QByteArray("abcd") << TextPos { 0, 2 };
    QTest::newRow("replace across lines") << QByteArray("ab\r\ncd\r\nef") << TextPos { 2, 1 } << TextPos { 0, 1 }
                                          << QByteArray("X\r\nY") << QByteArray("aX\r\nYf") << TextPos { 1, 1 };
    QTest::newRow("remove everything") << QByteArray("ab\r\ncd") << TextPos { 0, 0 } << TextPos { 1, 2 } << QByteArray()
                                       << QByteArray() << TextPos { 0, 0 };
    QTest::newRow("places past the end are clamped") << QByteArray("ab") << TextPos { 5, 9 } << TextPos { 5, 9 }
                                                     << QByteArray("c") << QByteArray("abc") << TextPos { 0, 3 };
}

void tst_TerminalDocument::documentEdit()
{
    QFETCH(QByteArray, start);
    QFETCH(TextPos, from);
    QFETCH(TextPos, to);
    QFETCH(QByteArray, inserted);
    QFETCH(QByteArray, result);
    TerminalDocument document;
    document.append(start);
    // The earlier place is worked out before the removal, while both places can still be clamped
    // against the text they refer to. It stays valid afterwards because a removal leaves the text
    // before it alone.
    const TextPos first = std::min(document.clamp(from), document.clamp(to));
    document.remove(from, to);
    const TextPos at = document.insert(first, inserted);
    QCOMPARE(document.text(), result);
    QCOMPARE(document.size(), result.size());
    QFETCH(TextPos, after);
    QCOMPARE(at, after);
}

void tst_TerminalDocument::documentWidths()
{
    TerminalDocument document;
    TerminalDocument::Advances advances;
    // Every byte is 2 wide except w with 5, so the lines "ab", "www" and "c" are 4, 15 and 2 wide.
    advances.fill(2);
    advances[uchar('w')] = 5;
    document.setAdvances(advances);
    document.append("ab\r\nwww\r\nc");
    QCOMPARE(document.lineWidth(1), 15.0);
    QCOMPARE(document.maxWidth(), 15.0);
    QCOMPARE(document.x({ 1, 2 }), 10.0);
    // columnAt gives the column boundary nearest to x. On "www" the boundaries lie at 0, 5, 10 and
    // 15: 11.0 is nearer to 10 and gives 2, while 13.0 is nearer to 15 and gives 3.
    QCOMPARE(document.columnAt(1, 11.0), qsizetype(2));
    QCOMPARE(document.columnAt(1, 13.0), qsizetype(3));
    // An x beyond the line gives the column after its last byte.
    QCOMPARE(document.columnAt(0, 100.0), qsizetype(2));
    QCOMPARE(document.columnAt(1, 2.0), qsizetype(0));
    QCOMPARE(document.columnAt(1, 3.0), qsizetype(1));
    // The middle of the third w is 12.5. Just before it the answer is the column to its left;
    // exactly on it, the column to its right.
    QCOMPARE(document.columnAt(1, 12.4), qsizetype(2));
    QCOMPARE(document.columnAt(1, 12.5), qsizetype(3));
    QCOMPARE(document.x({ 1, 1 }), 5.0);
    // The widest line shortened: the widest is found again.
    document.remove({ 1, 0 }, { 1, 3 });
    QCOMPARE(document.maxWidth(), 4.0);
    document.clear();
    QCOMPARE(document.maxWidth(), 0.0);
    QCOMPARE(document.text(), QByteArray());
}

void tst_TerminalDocument::documentWidthsAfterNewFont_data()
{
    QTest::addColumn<qsizetype>("chunkSize");
    QTest::newRow("chunks of the usual size") << TerminalDocument::kChunkSize;
    QTest::newRow("chunks of 64 bytes") << qsizetype(64);
}

// Text held when the font changes: each line takes its new width, and so does the widest, also
// when another line is the widest now (the line of w, then that of a, then that of w again).
void tst_TerminalDocument::documentWidthsAfterNewFont()
{
    QFETCH(qsizetype, chunkSize);
    TerminalDocument document(chunkSize);
    // With w at 2, 0.5 and 3, and a at 4 less that, the line of w measures 10000, 2500 and 15000
    // and the line of a 6000, 10500 and 3000. The widest line so changes in each direction. Both
    // are far longer than a 64 byte chunk.
    const QByteArrayList lines { "ab", QByteArray(5000, 'w'), QByteArray(3000, 'a'), "w" };
    document.append(lines.join("\r\n"));
    for (const double wide : { 2.0, 0.5, 3.0 }) {
        TerminalDocument::Advances advances;
        advances.fill(1);
        advances[uchar('w')] = wide;
        advances[uchar('a')] = 4 - wide;
        document.setAdvances(advances);
        double widest = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(document.lineWidth(i), widthOf(lines[i], advances));
            widest = std::max(widest, widthOf(lines[i], advances));
        }
        QCOMPARE(document.maxWidth(), widest);
    }
}

void tst_TerminalDocument::documentAgreesWithPlainText_data()
{
    QTest::addColumn<qsizetype>("chunkSize");
    QTest::newRow("chunks of the usual size") << TerminalDocument::kChunkSize;
    // Small chunks: most edits then cross from one chunk into another.
    QTest::newRow("chunks of 1 byte") << qsizetype(1);
    QTest::newRow("chunks of 7 bytes") << qsizetype(7);
    QTest::newRow("chunks of 64 bytes") << qsizetype(64);
}

// Many edits in a row, each checked against the same edit on plain bytes: text, lines, widths.
void tst_TerminalDocument::documentAgreesWithPlainText()
{
    QFETCH(qsizetype, chunkSize);
    TerminalDocument document(chunkSize);
    TerminalDocument::Advances advances;
    for (size_t b = 0; b < advances.size(); ++b)
        advances[b] = 1 + double(b % 7);
    document.setAdvances(advances);
    QByteArray plain;
    const QByteArrayList pieces { "a", "bc", "\r\n", "w", "xyz\r\nq", "\r\n\r\n", "long line of text" };
    // The fixed seed makes a run repeat with the same standard library, so a failing round can be
    // reached again.
    std::mt19937 random(8051);
    // Gives a number from 0 to n - 1, so n must be at least 1. That holds for the line count too,
    // since even an empty document has a line.
    const auto pick
        = [&](qsizetype n) { return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random)); };
    // The column may equal the size of the line, which is the place before its break. No place
    // lies between CR and LF, so these edits never tear a break apart.
    const auto anyPos = [&] {
        const qsizetype line = pick(document.lineCount());
        return TextPos { line, pick(document.line(line).size() + 1) };
    };
    for (int round = 0; round < 3000; ++round) {
        // The lines before the edit. The places picked below belong to this text, so their offsets
        // must be taken from it even after the plain bytes have changed.
        const QByteArrayList lines = splitLines(plain);
        const QByteArray piece = pieces[pick(pieces.size())];
        switch (pick(3)) {
        case 0:
            document.append(piece);
            plain += piece;
            break;
        case 1: {
            const TextPos at = anyPos();
            const TextPos after = document.insert(at, piece);
            plain.insert(offsetOf(lines, at), piece);
            QCOMPARE(offsetOf(splitLines(plain), after), offsetOf(lines, at) + piece.size());
            break;
        }
        default: {
            const TextPos from = anyPos();
            const TextPos to = anyPos();
            // The two places come in either order and may be equal, so the plain side takes the
            // smaller offset and the absolute distance. Reading the range before removing it
            // checks both calls on the same bytes.
            QCOMPARE(document.text(from, to),
                plain.sliced(std::min(offsetOf(lines, from), offsetOf(lines, to)),
                    std::abs(offsetOf(lines, to) - offsetOf(lines, from))));
            document.remove(from, to);
            plain.remove(std::min(offsetOf(lines, from), offsetOf(lines, to)),
                std::abs(offsetOf(lines, to) - offsetOf(lines, from)));
            break;
        }
        }
        QCOMPARE(document.text(), plain);
        const QByteArrayList now = splitLines(plain);
        QCOMPARE(document.lineCount(), now.size());
        double widest = 0;
        for (qsizetype i = 0; i < now.size(); ++i) {
            QCOMPARE(document.line(i).toByteArray(), now[i]);
            QCOMPARE(document.lineWidth(i), widthOf(now[i], advances));
            widest = std::max(widest, widthOf(now[i], advances));
        }
        QCOMPARE(document.maxWidth(), widest);
        const TextPos somewhere = anyPos();
        QCOMPARE(document.columnAt(somewhere.line, document.x(somewhere)), somewhere.column);
    }
}

void tst_TerminalDocument::documentAcrossChunks_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("lineLength");
    QTest::addColumn<qsizetype>("pieceSize");

    constexpr qsizetype chunk = TerminalDocument::kChunkSize;
    QTest::newRow("a byte short of a chunk") << chunk - 1 << qsizetype(80) << qsizetype(4096);
    QTest::newRow("a chunk") << chunk << qsizetype(80) << qsizetype(4096);
    QTest::newRow("a byte more than a chunk") << chunk + 1 << qsizetype(80) << qsizetype(4096);
    // A line of 80 bytes takes 82 with its break, so pieces of 41 end by turns in the middle of a
    // line and right after a break.
    QTest::newRow("three chunks and a bit, half a line at a time") << 3 * chunk + 5 << qsizetype(80) << qsizetype(41);
    QTest::newRow("three chunks in one piece") << 3 * chunk + 5 << qsizetype(80) << 3 * chunk + 5;
    QTest::newRow("lines of half a chunk") << 3 * chunk << chunk / 2 << qsizetype(65536);
    QTest::newRow("a line longer than a chunk") << 2 * chunk + 3 << chunk + 1 << qsizetype(65536);
    // These lines hold no bytes apart from their breaks, so by the count used in the test no chunk
    // ever fills.
    QTest::newRow("blank lines only") << chunk + 2 << qsizetype(0) << qsizetype(4096);
}

// Text of a few chunks, appended in pieces, then edited where one chunk ends and the next begins:
// each line whole, the text as on plain bytes.
void tst_TerminalDocument::documentAcrossChunks()
{
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, lineLength);
    QFETCH(qsizetype, pieceSize);
    QByteArray plain(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        const qsizetype inLine = i % (lineLength + 2);
        // The letter follows the position in the whole text, not in the line. With 80 byte lines
        // each line starts four letters after the one before, so neighbouring lines differ and a
        // mix-up shows.
        plain[i] = inLine == lineLength ? '\r' : inLine == lineLength + 1 ? '\n' : char('a' + i % 26);
    }
    TerminalDocument document;
    for (qsizetype at = 0; at < size; at += pieceSize)
        document.append(QByteArrayView(plain).sliced(at, std::min(pieceSize, size - at)));

    // Compares the whole document with the plain bytes as they are at the time of the call, since
    // both are captured by reference. The argument names the step just done in the failure
    // message.
    const auto agree = [&](const char *after) {
        const QByteArrayList lines = splitLines(plain);
        QVERIFY2(document.text() == plain, after);
        QCOMPARE(document.size(), plain.size());
        QCOMPARE(document.lineCount(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (document.line(i) != lines[i])
                QFAIL(qPrintable(QStringLiteral("%1: line %2 of %3 differs").arg(after).arg(i).arg(lines.size())));
        }
    };
    agree("appended");

    // The lines that start a chunk: a chunk holds lines without their breaks and is full when a
    // sixteenth of it is left, and the line after the one that fills it starts the next.
    const QByteArrayList lines = splitLines(plain);
    QList<qsizetype> chunkStarts;
    constexpr qsizetype full = TerminalDocument::kChunkSize - TerminalDocument::kChunkSize / 16;
    // The sum leaves out the breaks: lines of 80 bytes add 80, not 82. The loop stops before the
    // last line because no line follows it that could start a chunk.
    for (qsizetype line = 0, chunkStart = 0, end = 0; line + 1 < lines.size(); ++line) {
        end += lines[line].size();
        if (end - chunkStart >= full) {
            chunkStarts << line + 1;
            chunkStart = end;
        }
    }
    // There may be no chunk start only when the text without its breaks, two bytes for each line
    // but the last, is too short to fill a chunk.
    QVERIFY(!chunkStarts.isEmpty() || size - 2 * (lines.size() - 1) < full);
    // A break put in at the start of each chunk, from the last to the first, so that the lines
    // before stay where they were; then at each, from the first, lines joined across two chunks.
    for (auto at = chunkStarts.crbegin(); at != chunkStarts.crend(); ++at) {
        const QByteArrayList before = splitLines(plain);
        document.insert({ *at, 0 }, "X\r\nY");
        plain.insert(offsetOf(before, { *at, 0 }), "X\r\nY");
        agree("a break put in at the start of a chunk");
    }
    for (qsizetype k = 0; k < chunkStarts.size(); ++k) {
        // Each break before added a line, each join before took two.
        const qsizetype line = chunkStarts[k] + k - 2 * k;
        const QByteArrayList now = splitLines(plain);
        QCOMPARE(now[line], QByteArray("X"));
        // From the middle of the line before the X to the middle of the line after it: the removal
        // takes the X and both breaks, and makes one line of three.
        const TextPos from { line - 1, now[line - 1].size() / 2 };
        const TextPos to { line + 1, now[line + 1].size() / 2 };
        QCOMPARE(document.text(from, to), plain.sliced(offsetOf(now, from), offsetOf(now, to) - offsetOf(now, from)));
        document.remove(from, to);
        plain.remove(offsetOf(now, from), offsetOf(now, to) - offsetOf(now, from));
        agree("lines joined across two chunks");
    }
    document.append("tail\r\nend");
    plain.append("tail\r\nend");
    agree("appended after the edits");
}

void tst_TerminalDocument::documentEditInsideAChunk_data()
{
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<QByteArray>("inserted");

    constexpr qsizetype kKiB = 1024;
    // Lines of 80 bytes with their breaks, exactly 2560 of them in 200 KiB. Repeated 11 times they
    // make 2200 KiB.
    QByteArray lines;
    while (lines.size() < 200 * kKiB)
        lines += QByteArray(78, 'l') + "\r\n";
    QTest::newRow("a break put in") << 100 * kKiB << 100 * kKiB << QByteArray("\r\n");
    QTest::newRow("lines joined over a few 64 KiB") << 60 * kKiB << 200 * kKiB << QByteArray();
    QTest::newRow("70 KiB without a break put in") << 10 * kKiB << 10 * kKiB << QByteArray(70 * kKiB, 'x');
    QTest::newRow("200 KiB of lines put in") << 300 * kKiB << 300 * kKiB << lines;
    QTest::newRow("most of the chunk replaced by lines") << 5 * kKiB << 850 * kKiB << lines;
    // The lines after the edit would start more than a chunk into it: they move to chunks of their own.
    QTest::newRow("2 MiB of lines put in") << 10 * kKiB << 10 * kKiB << lines.repeated(11);
    QTest::newRow("a line made longer than a chunk")
        << 10 * kKiB << 10 * kKiB << QByteArray(1536 * kKiB, 'x') + "\r\ny";
}

// Edits inside one chunk of the usual size, which holds many 64 KiB: the lines after the edit move
// by more than that, or by less, in either direction.
void tst_TerminalDocument::documentEditInsideAChunk()
{
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    QFETCH(QByteArray, inserted);
    QByteArray plain;
    // The line lengths run from 0 to 96 and start over, while the letter changes with each line.
    // Neighbouring lines thus differ, and blank lines occur as well.
    for (int line = 0; plain.size() < 900 * 1024; ++line)
        plain += QByteArray(line % 97, char('a' + line % 26)) + "\r\n";
    TerminalDocument document;
    document.append(plain);
    const TextPos first = document.position(from);
    const TextPos last = document.position(to);
    // The offsets are read back from the places because a raw offset may fall between CR and LF,
    // where no place exists. Both are taken before the removal, while the places still refer to
    // the original text.
    const qsizetype start = document.offset(first);
    const qsizetype end = document.offset(last);
    document.remove(first, last);
    const TextPos after = document.insert(first, inserted);
    plain.replace(start, end - start, inserted);

    QVERIFY(document.text() == plain);
    QCOMPARE(document.size(), plain.size());
    QCOMPARE(document.offset(after), start + inserted.size());
    const QByteArrayList lines = splitLines(plain);
    QCOMPARE(document.lineCount(), lines.size());
    // The running offset grows by each line and its break, which gives the start of every line.
    // Converting it in both directions also catches a line whose bytes are right but whose
    // recorded start was not moved with the edit.
    for (qsizetype i = 0, offset = 0; i < lines.size(); offset += lines[i++].size() + 2) {
        if (document.line(i) != lines[i] || document.position(offset) != TextPos { i, 0 }
            || document.offset({ i, 0 }) != offset)
            QFAIL(qPrintable(
                QStringLiteral("line %1 of %2 differs or is not where it belongs").arg(i).arg(lines.size())));
    }
}

// No application object is created, as the document is tested without a window or an event loop.
// The moc output is included below because a class with Q_OBJECT is defined in this source and not
// in a header.
QTEST_APPLESS_MAIN(tst_TerminalDocument)
#include "tst_terminaldocument.moc"
