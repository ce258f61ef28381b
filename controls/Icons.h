// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own 32 x 32, 16-colour pixel art.
namespace Icons {

QIcon mainWindow(); // a computer monitor
QPixmap baudPicture(); // an upward arrow
QPixmap portPicture(); // two computers joined by a cable
QIcon converter(); // a target of concentric rings

} // namespace Icons
