// SPDX-License-Identifier: MIT
#include "TerminalEditing.h"

#include <QtTest>

// Table-driven checks of caret moves, word selection and clipboard conversion, run without a
// window. QtTest calls a test once per row of its data function, and QFETCH reads that row's
// columns by name. The rows build a fresh document from raw bytes and compare the positions that
// TerminalEditing's functions return, so no state passes from row to row. A position is a line and
// a column, both counted from 0, with the caret standing before the byte at that column. The
// metatype declarations let these types be table columns.
Q_DECLARE_METATYPE(TextPos)
Q_DECLARE_METATYPE(TerminalEditing::Move)

using TerminalEditing::Move;

namespace {

// Every byte one unit wide, so that a distance along a line is its column.
TerminalDocument documentOf(QByteArrayView text)
{
    TerminalDocument document;
    TerminalDocument::Advances advances {};
    // With equal widths, column 3 of "abc" lies right under column 3 of "abcd"; the rows for moves
    // up and down rely on this.
    advances.fill(1.0);
    document.setAdvances(advances);
    document.append(text);
    return document;
}

} // namespace

// QCOMPARE finds this overload through the argument's type and prints both positions when they
// differ. Inside the unnamed namespace that lookup would miss it. The returned array is on the
// heap, and QtTest deletes it.
char *toString(const TextPos &pos)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(pos.line).arg(pos.column));
}

// The box's editing model without a window: where each move takes the caret, the word a double
// click selects, and the text's form on the clipboard.
class tst_TerminalEditing : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs a test with its table by the _data suffix, so the two names must change
    // together.
    void moves_data();
    void moves();
    void wordAt_data();
    void wordAt();
    void clipboard();
};

void tst_TerminalEditing::moves_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TextPos>("from");
    QTest::addColumn<Move>("move");
    QTest::addColumn<TextPos>("to");

    // Columns: "hello" 0-4, blanks 5 and 6, "big" 7-9, the tab 10, "world" 11-15, and the line's
    // end 16.
    const QByteArray words("hello  big\tworld");
    // The rest of the word is passed, then the blanks after it: from 2 over "llo" to 5, then on to
    // 7.
    QTest::newRow("next word from inside one") << words << TextPos { 0, 2 } << Move::NextWord << TextPos { 0, 7 };
    QTest::newRow("next word from blanks") << words << TextPos { 0, 5 } << Move::NextWord << TextPos { 0, 7 };
    QTest::newRow("next word past a tab") << words << TextPos { 0, 7 } << Move::NextWord << TextPos { 0, 11 };
    QTest::newRow("next word to the line's end") << words << TextPos { 0, 12 } << Move::NextWord << TextPos { 0, 16 };
    // The line break is a stop of its own: the caret lands at column 0, before the two blanks, not
    // on "cd".
    QTest::newRow("next word at a line's end goes to the next line")
        << QByteArray("ab\r\n  cd") << TextPos { 0, 2 } << Move::NextWord << TextPos { 1, 0 };
    QTest::newRow("next word at the text's end stays")
        << QByteArray("ab") << TextPos { 0, 2 } << Move::NextWord << TextPos { 0, 2 };
    QTest::newRow("previous word from inside one")
        << words << TextPos { 0, 13 } << Move::PreviousWord << TextPos { 0, 11 };
    // From a word's start the tab before it is crossed as well, so 11 goes back to 7 and does not
    // stay.
    QTest::newRow("previous word from a word's start")
        << words << TextPos { 0, 11 } << Move::PreviousWord << TextPos { 0, 7 };
    QTest::newRow("previous word from blanks") << words << TextPos { 0, 6 } << Move::PreviousWord << TextPos { 0, 0 };
    QTest::newRow("previous word at a line's start goes to the end of the line before")
        << QByteArray("ab\r\ncd") << TextPos { 1, 0 } << Move::PreviousWord << TextPos { 0, 2 };
    // The bytes by column are a, 7F, E9, t, E9, 01, z. From 0 the move skips the DEL at 1 and
    // stops at 2; the next row goes from 2 over three word bytes and the 01 at 5 to 6.
    QTest::newRow("DEL and control codes part words, 128-255 do not")
        << QByteArray("a\x7f\xe9t\xe9\x01z") << TextPos { 0, 0 } << Move::NextWord << TextPos { 0, 2 };
    QTest::newRow("a word of 128-255 is one")
        << QByteArray("a\x7f\xe9t\xe9\x01z") << TextPos { 0, 2 } << Move::NextWord << TextPos { 0, 6 };

    QTest::newRow("next char across a line break")
        << QByteArray("ab\r\ncd") << TextPos { 0, 2 } << Move::NextChar << TextPos { 1, 0 };
    QTest::newRow("previous char across a line break")
        << QByteArray("ab\r\ncd") << TextPos { 1, 0 } << Move::PreviousChar << TextPos { 0, 2 };
    QTest::newRow("previous char at the start stays")
        << QByteArray("ab") << TextPos { 0, 0 } << Move::PreviousChar << TextPos { 0, 0 };
    // Column 4 does not exist in "ab", so the caret is held at that line's length, 2.
    QTest::newRow("down to a shorter line ends at its end")
        << QByteArray("abcd\r\nab") << TextPos { 0, 4 } << Move::NextLine << TextPos { 1, 2 };
    QTest::newRow("up keeps the distance from the line's start")
        << QByteArray("abcd\r\nabc") << TextPos { 1, 3 } << Move::PreviousLine << TextPos { 0, 3 };
    QTest::newRow("up from the first line stays on it")
        << QByteArray("abcd") << TextPos { 0, 3 } << Move::PreviousLine << TextPos { 0, 3 };
    // Six lines of one byte, numbered 0 to 5, moved over by a page of three: 1 + 3 is 4, while 4 +
    // 3 is held at 5 and 2 - 3 at 0. The column is kept even where the page is cut short.
    const QByteArray lines("0\r\n1\r\n2\r\n3\r\n4\r\n5");
    QTest::newRow("page down, three lines") << lines << TextPos { 1, 1 } << Move::NextPage << TextPos { 4, 1 };
    QTest::newRow("page down, stopped by the last line")
        << lines << TextPos { 4, 0 } << Move::NextPage << TextPos { 5, 0 };
    QTest::newRow("page up, stopped by the first line")
        << lines << TextPos { 2, 1 } << Move::PreviousPage << TextPos { 0, 1 };
    QTest::newRow("end of line") << QByteArray("ab\r\ncde") << TextPos { 1, 1 } << Move::EndOfLine << TextPos { 1, 3 };
    QTest::newRow("start of line") << QByteArray("ab\r\ncde") << TextPos { 1, 2 } << Move::StartOfLine
                                   << TextPos { 1, 0 };
    QTest::newRow("end of text") << QByteArray("ab\r\ncde") << TextPos { 0, 1 } << Move::EndOfDocument
                                 << TextPos { 1, 3 };
    QTest::newRow("start of text") << QByteArray("ab\r\ncde") << TextPos { 1, 2 } << Move::StartOfDocument
                                   << TextPos { 0, 0 };
}

void tst_TerminalEditing::moves()
{
    QFETCH(QByteArray, text);
    QFETCH(TextPos, from);
    QFETCH(Move, move);
    QFETCH(TextPos, to);
    // The page rows in the table expect this size; changing it changes their targets.
    constexpr qsizetype kPage = 3;
    QCOMPARE(TerminalEditing::moved(documentOf(text), from, move, kPage), to);
}

void tst_TerminalEditing::wordAt_data()
{
    QTest::addColumn<TextPos>("at");
    QTest::addColumn<TextPos>("start");
    QTest::addColumn<TextPos>("end");

    // "hello  big\tworld" on the second line.
    QTest::newRow("inside a word") << TextPos { 1, 8 } << TextPos { 1, 7 } << TextPos { 1, 10 };
    QTest::newRow("at a word's start") << TextPos { 1, 11 } << TextPos { 1, 11 } << TextPos { 1, 16 };
    // Column 5 lies between the "o" and a blank: the word on the left is taken.
    QTest::newRow("right after a word") << TextPos { 1, 5 } << TextPos { 1, 0 } << TextPos { 1, 5 };
    // With a blank on both sides there is no word, and the result is an empty range at the caret.
    QTest::newRow("between blanks") << TextPos { 1, 6 } << TextPos { 1, 6 } << TextPos { 1, 6 };
    QTest::newRow("at the line's end") << TextPos { 1, 16 } << TextPos { 1, 11 } << TextPos { 1, 16 };
    QTest::newRow("an empty line") << TextPos { 0, 0 } << TextPos { 0, 0 } << TextPos { 0, 0 };
}

void tst_TerminalEditing::wordAt()
{
    QFETCH(TextPos, at);
    QFETCH(TextPos, start);
    QFETCH(TextPos, end);
    const auto word = TerminalEditing::wordAt(documentOf("\r\nhello  big\tworld"), at);
    QCOMPARE(word.first, start);
    QCOMPARE(word.second, end);
}

// The clipboard holds LF between lines; text from it keeps each of its line breaks as one.
void tst_TerminalEditing::clipboard()
{
    // Byte E9 becomes U+00E9, the character of the same value, and a CR LF pair becomes one LF.
    QCOMPARE(TerminalEditing::toClipboard("a\r\nb\xe9\r\n"), QStringLiteral("a\nb\u00e9\n"));
    // CR LF, a lone CR and a lone LF all come back as one CR LF. The euro sign has no Latin-1 byte
    // and turns into "?".
    QCOMPARE(TerminalEditing::fromClipboard(QStringLiteral("a\r\nb\rc\nd\u20ac")), QByteArray("a\r\nb\r\nc\r\nd?"));
}

// No application object is created, so code tested here must not need an event loop or widgets.
QTEST_APPLESS_MAIN(tst_TerminalEditing)
#include "tst_terminalediting.moc"
