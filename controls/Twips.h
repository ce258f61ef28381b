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
// The ratio for a desktop font: the layout grows with it when it is taller than the one the layout
// was drawn for, and never shrinks. Touches no window, so any thread may ask.
double scaleFor(const QFont &font);
// Lets the layout follow the desktop's font. Windows built before keep their size.
void followFont(const QFont &font);

int toPixels(int twips);

inline QRect rect(int left, int top, int width, int height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

// Places a control relative to its parent's inner area.
void place(QWidget *widget, int left, int top, int width, int height);

// Sizes and places a window on the screen, and keeps it from being made smaller than that size.
void placeWindow(QWidget *window, int left, int top, int width, int height);

// While one lasts, the places that place() and placeWindow() give on this thread are kept, so that
// windows built at this scale can be laid out again at the scale that turns out to be the right one:
// at the start the main window is built while the desktop's font is still being measured.
class Provisional
{
public:
    Provisional();
    ~Provisional();
    Provisional(const Provisional &) = delete;
    Provisional &operator=(const Provisional &) = delete;

    // The scale from now on; the controls and windows placed since the start are placed again at
    // it, as if they had been built at it, unless it is the scale they were built at. Ends the keeping.
    void settle(double scale);
};

// Names a new control and places it, so that each row of a control table is one call.
template <typename T> T *named(T *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    place(widget, left, top, width, height);
    return widget;
}

} // namespace Twips
