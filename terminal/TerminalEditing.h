// SPDX-License-Identifier: MIT
#pragma once

#include "TerminalDocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <utility>

// The terminal's text as a plain text box edits it, free of widgets: where each move takes the caret,
// the word at a place, and the text's form on the clipboard. A word is a run of bytes that show ink:
// blanks, control codes and DEL part words.
namespace TerminalEditing {

enum class Move {
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    NextLine,
    PreviousLine,
    NextPage,
    PreviousPage,
    StartOfLine,
    EndOfLine,
    StartOfDocument,
    EndOfDocument
};

// Where a move from a place lands; a page is pageLines lines. A move up or down keeps the distance
// from the start of the line as near as the other line allows.
TextPos moved(const TerminalDocument &document, TextPos from, Move move, qsizetype pageLines);
// The word around a place, from its first byte to after its last; the place itself twice where it
// touches no word.
std::pair<TextPos, TextPos> wordAt(const TerminalDocument &document, TextPos at);

// Text of the terminal as the clipboard holds it, LF between lines.
QString toClipboard(QByteArrayView bytes);
// Text from the clipboard as the terminal holds it: each CR LF, CR or LF a line break.
QByteArray fromClipboard(QString text);

} // namespace TerminalEditing
