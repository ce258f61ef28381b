// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <Qt>
#include <optional>

// The terminal's rules, free of widgets: what received text becomes on the screen (CR and LF each a
// line break, BEL a beep), and the line assembled from the keys typed, sent on Enter.
//
// Text is 8-bit: a byte of value v is the character U+00v both ways. A typed character outside
// Latin-1 cannot go down the line; it becomes '?' on the line and in the box.
class TerminalRules
{
public:
    static constexpr char kBel = 7;
    static constexpr char kBackspace = 8;
    static constexpr char kLf = 10;
    static constexpr char kCr = 13;
    static constexpr char kEsc = 27;
    static constexpr char kUnencodable = '?';
    // The line break in the terminal's text.
    static constexpr QByteArrayView kLineBreak { "\r\n" };

    struct Shown
    {
        QByteArray text; // what goes to the end of the terminal
        int beeps = 0; // one for each BEL, which is taken out of the text
    };
    // Each CR and each LF becomes CR LF, each BEL a beep; every other byte stays as it is. Nothing is
    // carried from one call to the next.
    static Shown received(QByteArrayView bytes);

    // The bytes that a key adds to the line: none for keys that produce no character (arrows,
    // Delete, function keys, modifiers alone, Alt with a key). Ctrl with a letter gives its control
    // code (Ctrl+C is 3), Enter CR, Backspace 8, Esc 27.
    static QByteArray keyBytes(int key, Qt::KeyboardModifiers modifiers, const QString &text);

    // Adds one typed byte to the line. On CR the whole line, CR included, is returned for the port
    // and the line starts afresh, whether or not the write then works.
    std::optional<QByteArray> type(char byte);
    const QByteArray &keyline() const { return m_keyline; }

    static QString toText(QByteArrayView bytes) { return QString::fromLatin1(bytes); }
    // Characters outside Latin-1 become '?'; a pair of surrogates is one character.
    static QByteArray toBytes(QStringView text);

private:
    QByteArray m_keyline;
};
