// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QFont;

// Window and control positions are given in twips; 15 twips make one pixel at 96 dots per inch
// (Qt scales pixels on high-DPI screens). The layout was drawn for a desktop font 13 pixels high:
// under a larger desktop font every position and size grows by the same ratio, so that captions in
// the user's font still fit their controls.
namespace Twips {

constexpr int kTwipsPerPixel = 15;
constexpr int kLayoutFontHeight = 13; // pixels

// The ratio by which the layout grows: 1 until followFont() says otherwise.
double scale();
void setScale(double scale);
// Lets the layout grow with the desktop's font when it is taller than the one the layout was drawn
// for; never shrinks it. Windows built before keep their size.
void followFont(const QFont &font);

int toPixels(int twips);

inline QRect rect(int left, int top, int width, int height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

// Places a control relative to its parent's inner area.
inline void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(rect(left, top, width, height));
}

// Names a new control and places it, so that each row of a control table is one call.
template <typename T> T *named(T *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    place(widget, left, top, width, height);
    return widget;
}

} // namespace Twips
