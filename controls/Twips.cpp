// SPDX-License-Identifier: MIT
#include "Twips.h"

#include <QFontMetricsF>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double g_scale = 1.0;

struct Place
{
    QPointer<QWidget> widget;
    QRect twips;
    bool window = false;
};
// The places kept while a Provisional lasts, on the thread that builds the windows.
bool g_keeping = false;
std::vector<Place> g_places;

void keep(QWidget *widget, const QRect &twips, bool window)
{
    if (g_keeping)
        g_places.push_back({ widget, twips, window });
}

void setWindowPlace(QWidget *window, const QRect &twips)
{
    window->setMinimumSize(0, 0);
    window->resize(Twips::toPixels(twips.width()), Twips::toPixels(twips.height()));
    window->setMinimumSize(window->size());
    window->move(Twips::toPixels(twips.left()), Twips::toPixels(twips.top()));
}

} // namespace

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

double scaleFor(const QFont &font)
{
    return std::max(1.0, QFontMetricsF(font).height() / kLayoutFontHeight);
}

void followFont(const QFont &font)
{
    setScale(scaleFor(font));
}

int toPixels(int twips)
{
    // Rounds to the nearest pixel: at scale 1, 1572 twips are 104.8 pixels, so 105.
    return int(std::lround(twips * g_scale / kTwipsPerPixel));
}

void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(rect(left, top, width, height));
    keep(widget, QRect(left, top, width, height), false);
}

void placeWindow(QWidget *window, int left, int top, int width, int height)
{
    const QRect twips(left, top, width, height);
    setWindowPlace(window, twips);
    keep(window, twips, true);
}

Provisional::Provisional()
{
    g_places.clear();
    g_keeping = true;
}

Provisional::~Provisional()
{
    g_keeping = false;
    g_places.clear();
}

void Provisional::settle(double scale)
{
    g_keeping = false;
    const double built = g_scale;
    setScale(scale);
    if (g_scale != built) {
        for (const Place &place : std::as_const(g_places)) {
            if (!place.widget)
                continue;
            if (place.window)
                setWindowPlace(place.widget, place.twips);
            else
                place.widget->setGeometry(
                    rect(place.twips.left(), place.twips.top(), place.twips.width(), place.twips.height()));
        }
    }
    g_places.clear();
}

} // namespace Twips
