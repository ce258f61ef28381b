// SPDX-License-Identifier: MIT
#include "BandedBarStyle.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionComplex>
#include <algorithm>

// Puts a tall scroll bar on screen as a stack of pictures, each made by the base style under a
// painter shifted to that band. Other controls, and a bar of kBandRows rows or fewer, go to the
// base style directly.
void BandedBarStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const QRect all = option->rect;
    if (control != CC_ScrollBar || all.height() <= kBandRows) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatio();
    for (int top = all.top(); top <= all.bottom(); top += kBandRows) {
        // A bar 150 rows high gives bands of 64, 64 and 22 rows.
        const QRect band(all.left(), top, all.width(), std::min(kBandRows, all.bottom() + 1 - top));
        QImage part(band.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        part.setDevicePixelRatio(ratio);
        part.fill(Qt::transparent);
        QPainter partPainter(&part);
        partPainter.setRenderHints(painter->renderHints());
        partPainter.setLayoutDirection(painter->layoutDirection());
        partPainter.setFont(painter->font());
        partPainter.setPen(painter->pen());
        partPainter.setBrush(painter->brush());
        // The style draws in the bar's own coordinates; the shift brings this band's corner to the
        // picture's 0, 0.
        partPainter.translate(-band.topLeft());
        QProxyStyle::drawComplexControl(control, option, &partPainter, widget);
        partPainter.end();
        painter->drawImage(band.topLeft(), part);
    }
}
