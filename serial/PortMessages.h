// SPDX-License-Identifier: MIT
#pragma once

#include "SerialPort.h"

#include <QString>

// The one user message of the port, and the words that explain a PortError.
namespace PortMessages {

inline const QString kPortNotAvailable = QStringLiteral("Port Not Available");

// The port's state as the status panel shows it. The blank in front of ON and OFF belongs to the
// text; the OFF of start-up and of a refused port change has none.
inline const QString kOn = QStringLiteral(" ON");
inline const QString kOff = QStringLiteral(" OFF");
inline const QString kOffUnset = QStringLiteral("OFF");

// What went wrong opening the port, and what the user can do about it.
QString explainOpenFailure(const PortError &error);
// The line went away while it was open.
QString explainLineLost(const PortError &error);

} // namespace PortMessages
