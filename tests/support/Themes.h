// SPDX-License-Identifier: MIT
#pragma once

#include <QPalette>

// A dark desktop theme as GTK's dark themes and qt6ct's dark schemes give it: dark faces, light text.
inline QPalette darkPalette()
{
    // The palette starts as Qt's default one, so roles that are not set below keep the default
    // colour.
    QPalette palette;
    const QColor face(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor text(238, 238, 236);
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Window, face);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, face);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, face);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, QColor(21, 83, 158));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        // The bevel shades are derived from the face so that they stay in order: its value 53
        // becomes about 79 for Light, 66 for Midlight, 40 for Mid and 26 for Dark, with black
        // below them. A factor of 150 means one and a half times as bright, 200 in darker() half
        // as bright.
        palette.setColor(group, QPalette::Light, face.lighter(150));
        palette.setColor(group, QPalette::Midlight, face.lighter(125));
        palette.setColor(group, QPalette::Mid, face.darker(130));
        palette.setColor(group, QPalette::Dark, face.darker(200));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    // The loop leaves out the Disabled group. Its text is set to 128, between the face's 53 and
    // the normal text's 238, so it looks dimmed but stays legible.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
    return palette;
}
