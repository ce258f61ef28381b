// SPDX-License-Identifier: MIT
#include "TerminalPainter.h"

#include "TerminalGlyphs.h"

#include <QPainter>
#include <QRegion>
#include <QString>
#include <algorithm>

// Draws the lines in view, the selection and the caret from the document's text and widths, the
// labels' measures and the screen's scroll position. For each rectangle to repaint, paint works
// out which lines can reach it and hands them to paintLine, which skips to the first visible byte
// and draws runs of one colour. The caret comes last, on top of the text.
TerminalPainter::TerminalPainter(
    const TerminalDocument &document, const TerminalGlyphs &glyphs, const TerminalScreen &screen)
    : m_document(document)
    , m_glyphs(glyphs)
    , m_screen(screen)
{ }

void TerminalPainter::paint(QPainter &painter, const QRegion &region, const Marks &marks) const
{
    // The caret may stand before the anchor; positions compare by line, then column.
    const TextPos selFrom = std::min(marks.anchor, marks.caret);
    const TextPos selTo = std::max(marks.anchor, marks.caret);
    const qsizetype first = m_screen.firstLine;
    const qsizetype last = m_screen.endLine(m_document.lineCount());
    const int lineHeight = m_glyphs.lineHeight();
    // Each part asked for: the lines, and the part of each line, whose ink reaches into it. Each
    // part is drawn alone: ink drawn twice where two parts meet would come out brighter.
    for (const QRect &area : region) {
        painter.setClipRect(area);
        painter.fillRect(area, kBackground);
        // Ink hanging from the line above counts too: with line height 16, inkBelow 2 and top 33,
        // (33 - 2) / 16 starts at row 1, whose ink reaches down to 33.
        const qsizetype from = first + std::max(0, (area.top() - m_glyphs.inkBelow()) / lineHeight);
        const qsizetype to = std::min(last, first + (area.bottom() + m_glyphs.inkAbove()) / lineHeight + 1);
        const double left = area.left() - m_glyphs.inkAside();
        // QRect's right edge is its last pixel, so 1 is added to get the edge after it.
        const double right = area.right() + 1 + m_glyphs.inkAside();
        for (qsizetype i = from; i < to; ++i)
            paintLine(painter, i, int(i - first) * lineHeight, left, right, selFrom, selTo);
    }
    // The loop leaves the clip at its last rectangle, which might cut the caret off.
    painter.setClipRegion(region);
    if (marks.caretShown && marks.caret.line >= first && marks.caret.line < last)
        paintCaret(painter, marks.caret);
}

void TerminalPainter::paintCaret(QPainter &painter, TextPos caret) const
{
    const double x = m_document.x(caret) - m_screen.scrolled;
    const int lineHeight = m_glyphs.lineHeight();
    painter.fillRect(
        QRectF(x, double(caret.line - m_screen.firstLine) * lineHeight, TerminalScreen::kCaretWidth, lineHeight),
        kText);
}

void TerminalPainter::paintLine(
    QPainter &painter, qsizetype index, int y, double left, double right, TextPos selFrom, TextPos selTo) const
{
    const QByteArrayView bytes = m_document.line(index);
    const qsizetype length = bytes.size();
    const bool inSelection = index >= selFrom.line && index <= selTo.line && selFrom != selTo;
    const qsizetype selStart = !inSelection ? 0 : index == selFrom.line ? selFrom.column : 0;
    const qsizetype selEnd = !inSelection ? 0 : index == selTo.line ? selTo.column : length;
    const int lineHeight = m_glyphs.lineHeight();

    // Only the part of a long line that lies in view is drawn; it is found from the nearer end.
    const double scrolled = m_screen.scrolled;
    const double width = m_document.lineWidth(index);
    double x = -scrolled;
    qsizetype c = 0;
    // With width 1000, scrolled 900 and bytes 10 wide, walking back from the end takes about 10
    // steps instead of 90.
    if (scrolled > width / 2) {
        x = width - scrolled;
        for (c = length; c > 0 && x > left;)
            x -= m_document.advance(bytes[--c]);
    }
    while (c < length && x + m_document.advance(bytes[c]) <= left)
        x += m_document.advance(bytes[c++]);

    enum Kind { None, Normal, Symbol, Selected };
    Kind kind = None;
    QString run;
    double runX = x;
    // Draws the run from runX to x in the colours of kind, so it must be called before either runX
    // or kind changes.
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        if (kind == Selected)
            painter.fillRect(QRectF(runX, y, x - runX, lineHeight), kText);
        painter.setPen(kind == Selected ? kBackground : kind == Symbol ? kSymbol : kText);
        painter.drawText(QPointF(runX, y + m_glyphs.ascent()), run);
        run.clear();
    };
    for (; c < length && x < right; ++c) {
        const uchar b = uchar(bytes[c]);
        // Selection wins over the symbol colour, so a selected control character is not drawn dim.
        const Kind next = (c >= selStart && c < selEnd) ? Selected : m_glyphs.isSymbol(b) ? Symbol : Normal;
        if (next != kind) {
            flush();
            kind = next;
            runX = x;
        }
        run += m_glyphs.label(b);
        x += m_document.advance(char(b));
    }
    // No change of kind follows the last run, so it is drawn here.
    flush();
    // A selected line break shows as a selected blank after the line.
    if (inSelection && index < selTo.line && c == length)
        painter.fillRect(QRectF(x, y, m_document.advance(' '), lineHeight), kText);
}
