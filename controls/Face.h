// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

// The light grey face of the 3-D controls and of the windows that fix their background, with the
// dark text it was drawn for. A control that fixes its face fixes its text with it, so that a dark
// desktop theme's light text never lands on the light face.
namespace Face {

inline const QColor kColour(192, 192, 192);
inline const QColor kText(Qt::black);
inline const QColor kDisabledText(Qt::gray);

// A stock push button on the fixed face, its caption in the face's dark text.
inline void fixButton(QWidget *button)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, kColour);
    palette.setColor(QPalette::Active, QPalette::ButtonText, kText);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, kText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledText);
    button->setPalette(palette);
}

} // namespace Face
