#include "TerminalRules.h"

TerminalRules::Shown TerminalRules::received(QByteArrayView bytes)
{
    Shown shown;
    qsizetype breaks = 0;
    for (const char c : bytes) {
        if (c == kCr || c == kLf)
            ++breaks;
        else if (c == kBel)
            ++shown.beeps;
    }
    if (breaks == 0 && shown.beeps == 0) {
        shown.text = bytes.toByteArray();
        return shown;
    }
    // One pass into a buffer of the final size: long pieces cost their length, no more.
    shown.text.resize(bytes.size() + breaks - shown.beeps);
    char *out = shown.text.data();
    for (const char c : bytes) {
        if (c == kCr || c == kLf) {
            *out++ = kCr;
            *out++ = kLf;
        } else if (c != kBel) {
            *out++ = c;
        }
    }
    return shown;
}

QByteArray TerminalRules::keyBytes(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QByteArray(1, kCr);
    case Qt::Key_Backspace:
        return QByteArray(1, kBackspace);
    case Qt::Key_Escape:
        return QByteArray(1, kEsc);
    default:
        break;
    }
    // Ctrl with a letter gives the letter's control code whatever text the platform attaches;
    // Ctrl+Alt is AltGr on some keyboards and types the character of its text.
    const bool control = (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier);
    // Alt alone chooses buttons and menus; it types nothing.
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier))
        return {};
    if (control && key >= Qt::Key_A && key <= Qt::Key_Z)
        return QByteArray(1, char(key - Qt::Key_A + 1));
    if (control && key >= Qt::Key_BracketLeft && key <= Qt::Key_Underscore)
        return QByteArray(1, char(key - Qt::Key_BracketLeft + kEsc));
    if (text.isEmpty() || text.front() == QChar(0x7f))
        return {};
    return toBytes(text);
}

std::optional<QByteArray> TerminalRules::type(char byte)
{
    m_keyline.append(byte);
    if (byte != kCr)
        return std::nullopt;
    QByteArray line;
    line.swap(m_keyline);
    return line;
}

QByteArray TerminalRules::toBytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        bytes.append(c.unicode() <= 0xff ? char(c.unicode()) : kUnencodable);
    }
    return bytes;
}
