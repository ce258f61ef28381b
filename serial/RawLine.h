// SPDX-License-Identifier: MIT
#pragma once

// Sets a terminal's descriptor raw: bytes pass as they are, none echoed, edited or turned into a
// signal. False when the descriptor is not a terminal or refuses the settings.
bool makeRaw(int fd);
