// SPDX-License-Identifier: MIT
#include "Twips.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace {
double g_scale = 1.0;
}

namespace Twips {

double scale()
{
    return g_scale;
}

void setScale(double scale)
{
    // Zero, negative and NaN scales all fall back to 1.
    g_scale = scale > 0 ? scale : 1.0;
}

void followFont(const QFont &font)
{
    setScale(std::max(1.0, QFontMetricsF(font).height() / kLayoutFontHeight));
}

int toPixels(int twips)
{
    // Rounds to the nearest pixel: at scale 1, 1572 twips are 104.8 pixels, so 105.
    return int(std::lround(twips * g_scale / kTwipsPerPixel));
}

} // namespace Twips
