// SPDX-License-Identifier: MIT
#pragma once

#include "TerminalDocument.h"
#include "TerminalScreen.h"

#include <QColor>

class QPainter;
class QRegion;
class TerminalGlyphs;

// Draws the part of the box asked for: green on black, the symbols dim, the selection inverted, and
// the caret. Only the lines, and the part of each line, whose ink reaches into it are drawn, so that
// neither a long session nor a line of megabytes slows a paint down.
class TerminalPainter
{
public:
    static inline const QColor kBackground { 0, 0, 0 };
    static inline const QColor kText { 0, 255, 0 };
    static inline const QColor kSymbol { 0, 150, 0 };

    // What stands on the text besides itself: the selection, between anchor and caret, and the
    // caret where it shows.
    struct Marks
    {
        TextPos anchor;
        TextPos caret;
        bool caretShown = false;
    };

    TerminalPainter(const TerminalDocument &document, const TerminalGlyphs &glyphs, const TerminalScreen &screen);

    void paint(QPainter &painter, const QRegion &region, const Marks &marks) const;

private:
    // Draws the part of a line between left and right.
    void paintLine(
        QPainter &painter, qsizetype index, int y, double left, double right, TextPos selFrom, TextPos selTo) const;
    void paintCaret(QPainter &painter, TextPos caret) const;

    const TerminalDocument &m_document;
    const TerminalGlyphs &m_glyphs;
    const TerminalScreen m_screen;
};
