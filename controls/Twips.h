#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cmath>

// Window and control positions are given in twips; 15 twips make one pixel at 96 dots per inch
// (Qt scales pixels on high-DPI screens).
namespace Twips {

constexpr int kTwipsPerPixel = 15;

constexpr int toPixels(int twips)
{
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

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
