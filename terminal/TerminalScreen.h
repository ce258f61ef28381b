// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <limits>

// Where the text stands on the box's screen, as the widget, its painter and its repaint see it.
struct TerminalScreen
{
    // The caret's width, drawn at the place before a byte.
    static constexpr int kCaretWidth = 2;

    // Scroll bars count in int; a line wider than that is cut short on the screen, never in the text.
    static int toPixels(double x) { return int(std::min(x, double(std::numeric_limits<int>::max() / 2))); }

    qsizetype firstLine = 0; // the line at the top
    int scrolled = 0; // pixels the text is scrolled to the left
    int lines = 1; // whole lines that fit
    int width = 0; // pixels

    // The end of the lines at least partly in view: those that fit and the one cut at the bottom.
    qsizetype endLine(qsizetype lineCount) const { return std::min(lineCount, firstLine + lines + 1); }
};
