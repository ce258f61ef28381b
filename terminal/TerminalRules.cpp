// SPDX-License-Identifier: MIT
#include "TerminalRules.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The first CR, LF or BEL from p on, or end.
const char *nextSpecial(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8(TerminalRules::kCr);
    const __m128i lf = _mm_set1_epi8(TerminalRules::kLf);
    const __m128i bel = _mm_set1_epi8(TerminalRules::kBel);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, bel));
        if (const int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; p < end; ++p) {
        if (*p == TerminalRules::kCr || *p == TerminalRules::kLf || *p == TerminalRules::kBel)
            break;
    }
    return p;
}

} // namespace

TerminalRules::Shown TerminalRules::received(QByteArrayView bytes)
{
    Shown shown;
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    const char *special = nextSpecial(p, end);
    if (special == end) {
        shown.text = bytes.toByteArray();
        return shown;
    }
    // One pass: the runs between special bytes are copied whole. Each break adds a byte; room for one
    // in 32 is made at first, and more when the text has more.
    qsizetype capacity = bytes.size() + bytes.size() / 32 + 2;
    shown.text.resize(capacity);
    char *out = shown.text.data();
    qsizetype used = 0;
    for (;;) {
        const qsizetype run = special - p;
        if (used + run + 2 > capacity) {
            capacity = std::max(capacity * 2, used + run + 2);
            shown.text.resize(capacity);
            out = shown.text.data();
        }
        std::memcpy(out + used, p, size_t(run));
        used += run;
        if (special == end)
            break;
        if (*special == kBel) {
            ++shown.beeps;
        } else {
            out[used++] = kCr;
            out[used++] = kLf;
        }
        p = special + 1;
        special = nextSpecial(p, end);
    }
    shown.text.resize(used);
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
