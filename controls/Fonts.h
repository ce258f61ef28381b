// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>

// The rounded bold face of the panels and boxes. It asks for "Arial Rounded MT Bold" and falls
// back to a rounded bold face where the machine has one, else to a bold sans.
namespace Fonts {

QFont roundedBold(qreal pointSize);

} // namespace Fonts
