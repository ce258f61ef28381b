// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// The raised or sunken edge of the 3-D controls: light on the top and left, dark on the bottom and right.
namespace Bevel {

void draw(QPainter &painter, const QRect &rect, int width, bool raised, const QColor &face);

} // namespace Bevel
