// SPDX-License-Identifier: MIT
#pragma once

#include "TerminalEditing.h"

#include <optional>

class QKeyEvent;

// The keys that move the caret, as the desktop binds them for any text box; with Shift (as the
// desktop binds it) the selection follows.
namespace TerminalKeys {

struct KeyMove
{
    TerminalEditing::Move move;
    bool select = false;
};

// The move a key asks for, if any.
std::optional<KeyMove> moveFor(const QKeyEvent *event);

} // namespace TerminalKeys
