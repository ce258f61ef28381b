#pragma once

#include "SerialPort.h"

#include <QString>

// The one user message of the port, and the words that explain a PortError.
namespace PortMessages {

inline const QString kPortNotAvailable = QStringLiteral("Port Not Available");

// What went wrong opening the port, and what the user can do about it.
QString explainOpenFailure(const PortError &error);
// The line went away while it was open.
QString explainLineLost(const PortError &error);

} // namespace PortMessages
