// SPDX-License-Identifier: MIT
#include "TerminalKeys.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <array>

namespace TerminalKeys {

namespace {

using TerminalEditing::Move;

// Turns a key event into a caret move by looking it up in a table that pairs two of Qt's standard
// keys, one that moves and one that selects, with each move. The table names standard keys rather
// than key codes, so the bindings are those of the platform.
struct Binding
{
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Move to;
};

// A new move needs a row here to be reached from the keyboard. Rows are tried from the top, so the
// first match wins if a platform binds one key to two of them.
constexpr std::array kBindings {
    Binding { QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Move::NextChar },
    Binding { QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Move::PreviousChar },
    Binding { QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Move::NextWord },
    Binding { QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Move::PreviousWord },
    Binding { QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Move::NextLine },
    Binding { QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::PreviousLine },
    Binding { QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Move::NextPage },
    Binding { QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Move::PreviousPage },
    Binding { QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Move::StartOfLine },
    Binding { QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Move::EndOfLine },
    Binding { QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Move::StartOfDocument },
    Binding { QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Move::EndOfDocument },
};

} // namespace

std::optional<KeyMove> moveFor(const QKeyEvent *event)
{
    // The selecting key is tested first, so an event that matches both keys of a row extends the
    // selection.
    for (const Binding &binding : kBindings) {
        const bool select = event->matches(binding.select);
        if (select || event->matches(binding.move))
            return KeyMove { binding.to, select };
    }
    // No row matched: the key is not a caret move, and the caller can tell this from a real one.
    return std::nullopt;
}

} // namespace TerminalKeys
