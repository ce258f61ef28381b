// SPDX-License-Identifier: MIT
#include "TerminalRules.h"

#include <QtTest>

// The terminal's rules without a window: what received bytes become, and what keys add to the line.
class tst_TerminalRules : public QObject
{
    Q_OBJECT

private slots:
    // The tables pair with their tests by the _data suffix. received, keyBytes, toText and toBytes
    // are called without an object; typedLines needs one, because the unfinished line is kept
    // between calls.
    void received_data();
    void received();
    void receivedInTwoPiecesAsTogether();
    void everyOtherByteUnchanged();

    void keyBytes_data();
    void keyBytes();
    void typedLines_data();
    void typedLines();
    void latin1BothWays();
};

void tst_TerminalRules::received_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("beeps");

    QTest::newRow("empty") << QByteArray() << QByteArray() << 0;
    QTest::newRow("lone CR") << QByteArray("A\rB") << QByteArray("A\r\nB") << 0;
    QTest::newRow("lone LF") << QByteArray("A\nB") << QByteArray("A\r\nB") << 0;
    // CR and LF are widened separately, with no look at the neighbour, so the pair becomes two
    // breaks.
    QTest::newRow("CR LF gives two breaks") << QByteArray("A\r\nB") << QByteArray("A\r\n\r\nB") << 0;
    QTest::newRow("LF CR gives two breaks") << QByteArray("A\n\rB") << QByteArray("A\r\n\r\nB") << 0;
    // A bell adds to the count and leaves no byte in the text.
    QTest::newRow("BEL BEL") << QByteArray("\a\a") << QByteArray() << 2;
    QTest::newRow("BEL inside text") << QByteArray("A\aB\a\r") << QByteArray("AB\r\n") << 2;
    // The length is given because the text starts with a zero byte, at which the constructor would
    // otherwise stop and leave an empty array.
    QTest::newRow("controls and high codes")
        << QByteArray("\0\b\t\x1b\x80\xff", 6) << QByteArray("\0\b\t\x1b\x80\xff", 6) << 0;
    // Longer text is searched 16 bytes at a time: breaks and bells on either side of each step and in
    // the rest after the last, and more breaks than the first guess of the room they need.
    const QByteArray sixteen("0123456789abcdef");
    // The bell is at index 15, the last of the first step; in the next row the LF is at index 16,
    // the first byte after it.
    QTest::newRow("BEL last of the first 16") << sixteen.left(15) + "\a" + sixteen << sixteen.left(15) + sixteen << 1;
    QTest::newRow("LF first of the second 16")
        << sixteen + "\n" + sixteen.left(15) << sixteen + "\r\n" + sixteen.left(15) << 0;
    // Two full steps cover 32 bytes, which leaves four: the CR is at index 34.
    QTest::newRow("CR in the rest after the last 16")
        << sixteen + sixteen + "ab\rc" << sixteen + sixteen + "ab\r\nc" << 0;
    QTest::newRow("BEL in the rest, text after it") << sixteen + "\axyz" << sixteen + "xyz" << 1;
    // 06 and 08 stand beside BEL (07), 0B, 0C and 0E beside LF (0A) and CR (0D); 8A, 8D and 87 are
    // LF, CR and BEL with the top bit set. The letters are a separate literal since "A" to "F"
    // would be read as more digits of \x87. The eight letters fill the 16 bytes, so the second
    // copy starts a new step.
    const QByteArray near = QByteArray("\x06\x08\x0b\x0c\x0e\x8a\x8d\x87") + "ABCDEFGH";
    QTest::newRow("bytes near CR, LF and BEL are not taken for them") << near + near << near + near << 0;
    // The largest growth there is: 100 bytes become 200.
    QTest::newRow("breaks only") << QByteArray(100, '\n') << QByteArray("\r\n").repeated(100) << 0;
    QTest::newRow("a break every other byte")
        << QByteArray("a\r").repeated(40) << QByteArray("a\r\n").repeated(40) << 0;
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
    // The cut falls between CR and LF, where a converter that joined the pair would need to
    // remember the CR. Here "A\r\n" and "\r\nB" simply add up to the whole, so text may arrive in
    // pieces of whatever size.
    const QByteArray together = TerminalRules::received("A\r\nB").text;
    QCOMPARE(TerminalRules::received("A\r").text + TerminalRules::received("\nB").text, together);
}

void tst_TerminalRules::everyOtherByteUnchanged()
{
    QByteArray all;
    // The counter is an int, as a char could not reach 256 and the loop would not end.
    for (int v = 0; v < 256; ++v) {
        // These three are the bytes that received changes; the other 253, zero included, must pass
        // through as they are.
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

    // QtTest checks a value's type against its column, and a bare Qt::NoModifier is the enum, not
    // the flags type. The casts in the rows below are there for the same reason.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("letter") << int(Qt::Key_A) << none << QStringLiteral("a") << QByteArray("a");
    QTest::newRow("shifted") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << QStringLiteral("A")
                             << QByteArray("A");
    QTest::newRow("Enter") << int(Qt::Key_Return) << none << QStringLiteral("\r") << QByteArray("\r");
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << QStringLiteral("\r") << QByteArray("\r");
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << QStringLiteral("\b") << QByteArray("\b");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << none << QStringLiteral("\x1b") << QByteArray("\x1b");
    // The text of a Ctrl key may be the letter or the control code already; both rows must give
    // 03, C being the third letter.
    QTest::newRow("Ctrl+C, letter text") << int(Qt::Key_C) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                         << QStringLiteral("c") << QByteArray("\x03");
    QTest::newRow("Ctrl+C, control text")
        << int(Qt::Key_C) << Qt::KeyboardModifiers(Qt::ControlModifier) << QStringLiteral("\x03") << QByteArray("\x03");
    // With no text to go by, the byte comes from the key: "[" is 5B, and 5B less 40 is 1B.
    QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << Qt::KeyboardModifiers(Qt::ControlModifier) << QString()
                            << QByteArray("\x1b");
    // Ctrl and Alt together with printable text count as that text; taken as Ctrl+Q this would be
    // 11.
    QTest::newRow("AltGr as Ctrl+Alt") << int(Qt::Key_Q) << (Qt::ControlModifier | Qt::AltModifier)
                                       << QStringLiteral("@") << QByteArray("@");
    // Alt by itself sends nothing, although the key event carries a "t".
    QTest::newRow("Alt with a letter") << int(Qt::Key_T) << Qt::KeyboardModifiers(Qt::AltModifier)
                                       << QStringLiteral("t") << QByteArray();
    QTest::newRow("Latin-1 letter") << int(Qt::Key_Eacute) << none << QStringLiteral("\u00e9") << QByteArray("\xe9");
    QTest::newRow("outside Latin-1") << 0 << none << QStringLiteral("\u20ac") << QByteArray("?");
    // The character is two UTF-16 units in the QString, yet it must give one "?" and not two.
    QTest::newRow("surrogate pair is one") << 0 << none << QStringLiteral("\U0001F600") << QByteArray("?");
    QTest::newRow("arrow") << int(Qt::Key_Left) << none << QString() << QByteArray();
    // The key decides here, not the text: the event carries 7F and still nothing is sent.
    QTest::newRow("Delete") << int(Qt::Key_Delete) << none << QStringLiteral("\x7f") << QByteArray();
    QTest::newRow("F1") << int(Qt::Key_F1) << none << QString() << QByteArray();
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << Qt::KeyboardModifiers(Qt::ShiftModifier) << QString()
                                 << QByteArray();
    // End's key code is 0x01000011; masking it to five bits as for a letter would wrongly send 11.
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
    // The finished line keeps its CR, which goes out with it.
    QTest::newRow("one line") << QByteArray("AB\r") << QByteArrayList { "AB\r" } << QByteArray();
    // A backspace does not take back the "A": it stays in the line as a byte of its own.
    QTest::newRow("backspace kept") << QByteArray("A\bB\r") << QByteArrayList { "A\bB\r" } << QByteArray();
    QTest::newRow("half a line") << QByteArray("A\x03") << QByteArrayList() << QByteArray("A\x03");
    // The second CR ends an empty line, sent as a lone CR, and "B" waits for a CR of its own.
    QTest::newRow("two lines and a rest") << QByteArray("A\r\rB") << QByteArrayList { "A\r", "\r" } << QByteArray("B");
    QTest::newRow("LF is an ordinary byte") << QByteArray("\n\r") << QByteArrayList { "\n\r" } << QByteArray();
}

void tst_TerminalRules::typedLines()
{
    QFETCH(QByteArray, typed);
    // One object takes all the bytes of a row, since it gathers the line from call to call.
    TerminalRules rules;
    QByteArrayList sent;
    for (const char byte : typed) {
        // type gives a line back at the CR that ends it and nothing for the bytes before.
        if (const auto line = rules.type(byte))
            sent << *line;
    }
    QFETCH(QByteArrayList, lines);
    QCOMPARE(sent, lines);
    QFETCH(QByteArray, keyline);
    // What was typed after the last CR must still be held, and nothing of the lines already given
    // back.
    QCOMPARE(rules.keyline(), keyline);
}

void tst_TerminalRules::latin1BothWays()
{
    QByteArray all(256, 0);
    for (int v = 0; v < 256; ++v)
        all[v] = char(v);
    // All 256 values go in, so a zero byte that cut the text short would show in the size.
    const QString text = TerminalRules::toText(all);
    QCOMPARE(text.size(), 256);
    for (int v = 0; v < 256; ++v)
        QCOMPARE(text[v].unicode(), char16_t(v));
    QCOMPARE(TerminalRules::toBytes(text), all);
    // U+0100 is the first character past Latin-1. Keeping its low byte alone would give a zero
    // byte instead of "?".
    QCOMPARE(TerminalRules::toBytes(u"a\u0100b"), QByteArray("a?b"));
}

QTEST_APPLESS_MAIN(tst_TerminalRules)
#include "tst_terminalrules.moc"
