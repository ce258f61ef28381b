// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QStyle>

// Pictures looked up when they are first drawn or measured, not when they are made.
namespace LateIcon {

// One of the style's pictures (the application's style once the given one has gone). Its lookup
// searches the icon theme's folders, which costs milliseconds: a list built while it is hidden, at
// the program's start, leaves that until it is shown.
QIcon fromStyle(QStyle *style, QStyle::StandardPixmap which);

} // namespace LateIcon
