// SPDX-License-Identifier: MIT
#pragma once

#include <QProxyStyle>

// Qt's raster engine hands a fill of many rows to threads of its own and waits for them; for a scroll
// bar a few hundred rows high the hand-over costs several times the fill. A tall bar is drawn in
// bands low enough to be filled on the window's thread: each band as the base style draws the whole
// bar, into a picture of the band's size (the style sets clips of its own), then put in its place.
class BandedBarStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget) const override;

private:
    static constexpr int kBandRows = 64;
};
