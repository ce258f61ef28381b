// SPDX-License-Identifier: MIT
#include "Bevel.h"

#include <QPainter>

namespace Bevel {

// Draws the edge as `width` nested outlines, working inward and leaving the middle unpainted;
// `raised` only decides which of the two shades goes on the top and left. The painter keeps the
// last pen set here.
void draw(QPainter &painter, const QRect &rect, int width, bool raised, const QColor &face)
{
    const QColor light = face.lightness() > 200 ? QColor(Qt::white) : face.lighter(170);
    const QColor dark = face.darker(220);
    const QColor topLeft = raised ? light : dark;
    const QColor bottomRight = raised ? dark : light;
    QRect r = rect.adjusted(0, 0, -1, -1);
    for (int i = 0; i < width; ++i) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn second, so the shared top-right and bottom-left corners take this colour.
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    }
}

} // namespace Bevel
