// SPDX-License-Identifier: MIT
#pragma once

#include "TerminalDocument.h"

#include <QString>
#include <array>

class QFont;

// How each of the 256 byte values shows in the box, and what its font measures. A byte that prints
// shows as itself; control characters, the codes 128-159 and the soft hyphen show as symbols (^C,
// ^I for a tab, <9B>, -), drawn dim. The measures are those of each label drawn alone.
class TerminalGlyphs
{
public:
    TerminalGlyphs();

    const QString &label(uchar byte) const { return m_labels[byte]; }
    bool isSymbol(uchar byte) const { return m_symbol[byte]; }

    // Measures the labels in a font: the width of each byte is returned, the line's measures kept.
    TerminalDocument::Advances measure(const QFont &font);
    int lineHeight() const { return m_lineHeight; }
    int ascent() const { return m_ascent; }
    // How far the ink of a label may reach above and below its line, and beside its advance.
    int inkAbove() const { return m_inkAbove; }
    int inkBelow() const { return m_inkBelow; }
    int inkAside() const { return m_inkAside; }

private:
    std::array<QString, 256> m_labels;
    std::array<bool, 256> m_symbol {};
    int m_lineHeight = 1;
    int m_ascent = 0;
    int m_inkAbove = 0;
    int m_inkBelow = 0;
    int m_inkAside = 0;
};
