// SPDX-License-Identifier: MIT
#pragma once

#include "TerminalScreen.h"

#include <QRegion>

class TerminalDocument;
class TerminalGlyphs;

// What of the box's text has changed since its last frame, and the part of its screen that shows it:
// only the rows of the lines that changed are drawn again, with the ink that reaches beyond them; of
// the first, only the part from where it changed to its end and the caret after it. Text arriving on
// the last line thus draws only itself.
class ChangedLines
{
public:
    // Lines from this one to the last have changed, the first of them from x on.
    void mark(qsizetype line, double x);
    // The part of the screen to draw again for what has changed, empty when none of it is in view;
    // what has changed is forgotten.
    QRegion take(const TerminalDocument &document, const TerminalGlyphs &glyphs, const TerminalScreen &screen);

private:
    qsizetype m_from = -1; // none
    double m_x = 0;
};
