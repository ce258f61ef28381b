// SPDX-License-Identifier: MIT
#include "ChangedLines.h"

#include "TerminalDocument.h"
#include "TerminalGlyphs.h"

#include <algorithm>
#include <cmath>

// Keeps the first changed line and the least x changed on it, which take() turns into pixels and
// then resets. A later line needs no record, as the lines after m_from are drawn again anyway.
void ChangedLines::mark(qsizetype line, double x)
{
    if (m_from < 0 || line < m_from) {
        m_from = line;
        m_x = x;
    } else if (line == m_from) {
        m_x = std::min(m_x, x);
    }
}

QRegion ChangedLines::take(const TerminalDocument &document, const TerminalGlyphs &glyphs, const TerminalScreen &screen)
{
    if (m_from < 0)
        return {};
    const qsizetype first = screen.firstLine;
    const qsizetype from = std::max(m_from, first);
    const qsizetype to = screen.endLine(document.lineCount());
    // When the first changed line lies above the view, m_x says nothing of the lines in view, so
    // they are drawn at full width.
    const bool partFirst = from == m_from;
    m_from = -1;
    if (from >= to)
        return {};
    const int lineHeight = glyphs.lineHeight();
    const int top = int(from - first) * lineHeight - glyphs.inkAbove();
    const int bottom = int(to - first) * lineHeight + glyphs.inkBelow();
    if (!partFirst)
        return QRect(0, top, screen.width, bottom - top);
    const int left = std::max(0, TerminalScreen::toPixels(std::floor(m_x)) - screen.scrolled - glyphs.inkAside());
    const double end = std::max(m_x, document.lineWidth(from));
    const int right = std::min(screen.width,
        TerminalScreen::toPixels(std::ceil(end)) - screen.scrolled + TerminalScreen::kCaretWidth + glyphs.inkAside()
            + 1);
    QRegion changed;
    if (left < right)
        changed = QRect(left, top, right - left, lineHeight + glyphs.inkAbove() + glyphs.inkBelow());
    // The remaining rows start one line height below top, so the ink that the next line puts above
    // itself is covered too.
    if (from + 1 < to)
        changed += QRect(0, top + lineHeight, screen.width, bottom - top - lineHeight);
    return changed;
}
