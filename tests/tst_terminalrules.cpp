#include "TerminalDocument.h"
#include "TerminalRules.h"

#include <QtTest>
#include <random>

Q_DECLARE_METATYPE(TextPos)

namespace {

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

} // namespace

char *toString(const TextPos &pos)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(pos.line).arg(pos.column));
}

// The terminal's rules without a window: what received bytes become, what keys add to the line,
// and the line store's editing.
class tst_TerminalRules : public QObject
{
    Q_OBJECT

private slots:
    void received_data();
    void received();
    void receivedInTwoPiecesAsTogether();
    void everyOtherByteUnchanged();

    void keyBytes_data();
    void keyBytes();
    void typedLines_data();
    void typedLines();
    void latin1BothWays();

    void documentAppend_data();
    void documentAppend();
    void documentEdit_data();
    void documentEdit();
    void documentWidths();
    void documentAgreesWithPlainText();
};

void tst_TerminalRules::received_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("beeps");

    QTest::newRow("empty") << QByteArray() << QByteArray() << 0;
    QTest::newRow("lone CR") << QByteArray("A\rB") << QByteArray("A\r\nB") << 0;
    QTest::newRow("lone LF") << QByteArray("A\nB") << QByteArray("A\r\nB") << 0;
    QTest::newRow("CR LF gives two breaks") << QByteArray("A\r\nB") << QByteArray("A\r\n\r\nB") << 0;
    QTest::newRow("LF CR gives two breaks") << QByteArray("A\n\rB") << QByteArray("A\r\n\r\nB") << 0;
    QTest::newRow("BEL BEL") << QByteArray("\a\a") << QByteArray() << 2;
    QTest::newRow("BEL inside text") << QByteArray("A\aB\a\r") << QByteArray("AB\r\n") << 2;
    QTest::newRow("controls and high codes")
        << QByteArray("\0\b\t\x1b\x80\xff", 6) << QByteArray("\0\b\t\x1b\x80\xff", 6) << 0;
}

void tst_TerminalRules::received()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, shown);
    QFETCH(int, beeps);
    const TerminalRules::Shown result = TerminalRules::received(bytes);
    QCOMPARE(result.text, shown);
    QCOMPARE(result.beeps, beeps);
}

void tst_TerminalRules::receivedInTwoPiecesAsTogether()
{
    const QByteArray together = TerminalRules::received("A\r\nB").text;
    QCOMPARE(TerminalRules::received("A\r").text + TerminalRules::received("\nB").text, together);
}

void tst_TerminalRules::everyOtherByteUnchanged()
{
    QByteArray all;
    for (int v = 0; v < 256; ++v) {
        if (v != TerminalRules::kBel && v != TerminalRules::kCr && v != TerminalRules::kLf)
            all.append(char(v));
    }
    const TerminalRules::Shown shown = TerminalRules::received(all);
    QCOMPARE(shown.text, all);
    QCOMPARE(shown.beeps, 0);
}

void tst_TerminalRules::keyBytes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("letter") << int(Qt::Key_A) << none << QStringLiteral("a") << QByteArray("a");
    QTest::newRow("shifted") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << QStringLiteral("A")
                             << QByteArray("A");
    QTest::newRow("Enter") << int(Qt::Key_Return) << none << QStringLiteral("\r") << QByteArray("\r");
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << QStringLiteral("\r") << QByteArray("\r");
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << QStringLiteral("\b") << QByteArray("\b");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << none << QStringLiteral("\x1b") << QByteArray("\x1b");
    QTest::newRow("Ctrl+C, letter text") << int(Qt::Key_C) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                         << QStringLiteral("c") << QByteArray("\x03");
    QTest::newRow("Ctrl+C, control text")
        << int(Qt::Key_C) << Qt::KeyboardModifiers(Qt::ControlModifier) << QStringLiteral("\x03") << QByteArray("\x03");
    QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << Qt::KeyboardModifiers(Qt::ControlModifier) << QString()
                            << QByteArray("\x1b");
    QTest::newRow("AltGr as Ctrl+Alt") << int(Qt::Key_Q) << (Qt::ControlModifier | Qt::AltModifier)
                                       << QStringLiteral("@") << QByteArray("@");
    QTest::newRow("Alt with a letter") << int(Qt::Key_T) << Qt::KeyboardModifiers(Qt::AltModifier)
                                       << QStringLiteral("t") << QByteArray();
    QTest::newRow("Latin-1 letter") << int(Qt::Key_Eacute) << none << QStringLiteral("\u00e9") << QByteArray("\xe9");
    QTest::newRow("outside Latin-1") << 0 << none << QStringLiteral("\u20ac") << QByteArray("?");
    QTest::newRow("surrogate pair is one") << 0 << none << QStringLiteral("\U0001F600") << QByteArray("?");
    QTest::newRow("arrow") << int(Qt::Key_Left) << none << QString() << QByteArray();
    QTest::newRow("Delete") << int(Qt::Key_Delete) << none << QStringLiteral("\x7f") << QByteArray();
    QTest::newRow("F1") << int(Qt::Key_F1) << none << QString() << QByteArray();
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << Qt::KeyboardModifiers(Qt::ShiftModifier) << QString()
                                 << QByteArray();
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << Qt::KeyboardModifiers(Qt::ControlModifier) << QString()
                              << QByteArray();
}

void tst_TerminalRules::keyBytes()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(TerminalRules::keyBytes(key, modifiers, text), bytes);
}

void tst_TerminalRules::typedLines_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("keyline");

    QTest::newRow("nothing") << QByteArray() << QByteArrayList() << QByteArray();
    QTest::newRow("one line") << QByteArray("AB\r") << QByteArrayList { "AB\r" } << QByteArray();
    QTest::newRow("backspace kept") << QByteArray("A\bB\r") << QByteArrayList { "A\bB\r" } << QByteArray();
    QTest::newRow("half a line") << QByteArray("A\x03") << QByteArrayList() << QByteArray("A\x03");
    QTest::newRow("two lines and a rest") << QByteArray("A\r\rB") << QByteArrayList { "A\r", "\r" } << QByteArray("B");
    QTest::newRow("LF is an ordinary byte") << QByteArray("\n\r") << QByteArrayList { "\n\r" } << QByteArray();
}

void tst_TerminalRules::typedLines()
{
    QFETCH(QByteArray, typed);
    TerminalRules rules;
    QByteArrayList sent;
    for (const char byte : typed) {
        if (const auto line = rules.type(byte))
            sent << *line;
    }
    QFETCH(QByteArrayList, lines);
    QCOMPARE(sent, lines);
    QFETCH(QByteArray, keyline);
    QCOMPARE(rules.keyline(), keyline);
}

void tst_TerminalRules::latin1BothWays()
{
    QByteArray all(256, 0);
    for (int v = 0; v < 256; ++v)
        all[v] = char(v);
    const QString text = TerminalRules::toText(all);
    QCOMPARE(text.size(), 256);
    for (int v = 0; v < 256; ++v)
        QCOMPARE(text[v].unicode(), char16_t(v));
    QCOMPARE(TerminalRules::toBytes(text), all);
    QCOMPARE(TerminalRules::toBytes(u"a\u0100b"), QByteArray("a?b"));
}

void tst_TerminalRules::documentAppend_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("lastLine");

    QTest::newRow("nothing") << QByteArrayList {} << 1 << QByteArray();
    QTest::newRow("one line") << QByteArrayList { "abc" } << 1 << QByteArray("abc");
    QTest::newRow("line ends") << QByteArrayList { "a\r\nb\r\n" } << 3 << QByteArray();
    QTest::newRow("line grows over pieces") << QByteArrayList { "a", "b\r\nc", "d" } << 2 << QByteArray("cd");
    QTest::newRow("lone CR and LF are bytes") << QByteArrayList { "a\rb\nc" } << 1 << QByteArray("a\rb\nc");
    QTest::newRow("blank lines") << QByteArrayList { "\r\n\r\n", "\r\n" } << 4 << QByteArray();
}

void tst_TerminalRules::documentAppend()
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
    QCOMPARE(document.end(), (TextPos { document.lineCount() - 1, lastLine.size() }));
}

void tst_TerminalRules::documentEdit_data()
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

void tst_TerminalRules::documentEdit()
{
    QFETCH(QByteArray, start);
    QFETCH(TextPos, from);
    QFETCH(TextPos, to);
    QFETCH(QByteArray, inserted);
    QFETCH(QByteArray, result);
    TerminalDocument document;
    document.append(start);
    const TextPos first = std::min(document.clamp(from), document.clamp(to));
    document.remove(from, to);
    const TextPos at = document.insert(first, inserted);
    QCOMPARE(document.text(), result);
    QCOMPARE(document.size(), result.size());
    QFETCH(TextPos, after);
    QCOMPARE(at, after);
}

void tst_TerminalRules::documentWidths()
{
    TerminalDocument document;
    TerminalDocument::Advances advances;
    advances.fill(2);
    advances[uchar('w')] = 5;
    document.setAdvances(advances);
    document.append("ab\r\nwww\r\nc");
    QCOMPARE(document.lineWidth(1), 15.0);
    QCOMPARE(document.maxWidth(), 15.0);
    QCOMPARE(document.x({ 1, 2 }), 10.0);
    QCOMPARE(document.columnAt(1, 11.0), qsizetype(2));
    QCOMPARE(document.columnAt(1, 13.0), qsizetype(3));
    QCOMPARE(document.columnAt(0, 100.0), qsizetype(2));
    QCOMPARE(document.columnAt(1, 2.0), qsizetype(0));
    QCOMPARE(document.columnAt(1, 3.0), qsizetype(1));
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

// Many edits in a row, each checked against the same edit on plain bytes: text, lines, widths.
void tst_TerminalRules::documentAgreesWithPlainText()
{
    TerminalDocument document;
    TerminalDocument::Advances advances;
    for (size_t b = 0; b < advances.size(); ++b)
        advances[b] = 1 + double(b % 7);
    document.setAdvances(advances);
    QByteArray plain;
    const QByteArrayList pieces { "a", "bc", "\r\n", "w", "xyz\r\nq", "\r\n\r\n", "long line of text" };
    std::mt19937 random(8051);
    const auto pick
        = [&](qsizetype n) { return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random)); };
    const auto anyPos = [&] {
        const qsizetype line = pick(document.lineCount());
        return TextPos { line, pick(document.line(line).size() + 1) };
    };
    for (int round = 0; round < 3000; ++round) {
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
            double width = 0;
            for (const char c : now[i])
                width += advances[uchar(c)];
            QCOMPARE(document.lineWidth(i), width);
            widest = std::max(widest, width);
        }
        QCOMPARE(document.maxWidth(), widest);
        const TextPos somewhere = anyPos();
        QCOMPARE(document.columnAt(somewhere.line, document.x(somewhere)), somewhere.column);
    }
}

QTEST_APPLESS_MAIN(tst_TerminalRules)
#include "tst_terminalrules.moc"
