// SPDX-License-Identifier: MIT
#include "TerminalGlyphs.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace {

// Decides the label of each byte value once, then measures those labels whenever a font is set.
// The widths that measure returns are meant for the document, while the line height, ascent and
// ink overhangs stay here for drawing.
constexpr uchar kDel = 0x7f;
constexpr uchar kLastC1 = 0x9f;
constexpr uchar kSoftHyphen = 0xad;

QString labelOf(int byte)
{
    // Flipping bit 6 gives the caret form: 0x09 becomes 0x49, so a tab shows as ^I, and 0x7f
    // becomes 0x3f, ^?.
    if (byte < ' ' || byte == kDel)
        return QStringLiteral("^") + QChar(byte ^ 0x40);
    if (byte > kDel && byte <= kLastC1)
        return QStringLiteral("<%1>").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    if (byte == kSoftHyphen)
        return QStringLiteral("-");
    return QChar(byte);
}

} // namespace

TerminalGlyphs::TerminalGlyphs()
{
    for (int b = 0; b < 256; ++b) {
        m_labels[size_t(b)] = labelOf(b);
        // The soft hyphen's label is a single character, so its length alone would not mark it as
        // a symbol.
        m_symbol[size_t(b)] = m_labels[size_t(b)].size() > 1 || b == kSoftHyphen;
    }
}

TerminalDocument::Advances TerminalGlyphs::measure(const QFont &font)
{
    const QFontMetricsF metrics(font);
    TerminalDocument::Advances advances {};
    for (size_t b = 0; b < advances.size(); ++b)
        advances[b] = metrics.horizontalAdvance(m_labels[b]);
    // At least 1, because the painter divides by it.
    m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
    m_inkAbove = m_inkBelow = m_inkAside = 0;
    for (const QString &label : m_labels) {
        const QRectF ink = metrics.boundingRect(label);
        // Ink tops are negative above the baseline: with ascent 12, a top of -13.2 rounds up to 14
        // and leaves 2 above the line.
        m_inkAbove = std::max(m_inkAbove, int(std::ceil(-ink.top())) - m_ascent);
        m_inkBelow = std::max(m_inkBelow, m_ascent + int(std::ceil(ink.bottom())) - m_lineHeight);
        m_inkAside = std::max(
            m_inkAside, int(std::ceil(std::max(-ink.left(), ink.right() - metrics.horizontalAdvance(label)))));
    }
    return advances;
}
