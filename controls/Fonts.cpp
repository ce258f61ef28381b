// SPDX-License-Identifier: MIT
#include "Fonts.h"

#include <QStringList>

namespace Fonts {

QFont roundedBold(qreal pointSize)
{
    QFont font;
    // Without a list of families Qt silently settles on its default sans for a missing face.
    font.setFamilies({ QStringLiteral("Arial Rounded MT Bold"), QStringLiteral("Comfortaa"),
        QStringLiteral("Quicksand"), QStringLiteral("M+ 1c"), QStringLiteral("Nunito"), QStringLiteral("Arial"),
        QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

} // namespace Fonts
