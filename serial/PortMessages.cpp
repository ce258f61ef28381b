// SPDX-License-Identifier: MIT
#include "PortMessages.h"

namespace PortMessages {

// Turns a PortError into text for the user, once for a port that would not open and once for a
// line lost while open. Both functions only build strings from the error's fields.
QString explainOpenFailure(const PortError &error)
{
    // Tested before noSuchPort, because QtSerialPortAdapter::open() sets that flag for an empty
    // device too, and the next text would then name nothing.
    if (error.device.isEmpty())
        return QStringLiteral("No serial device answers to this port number. Plug in the adapter, or choose "
                              "another port with Port and PORT.");
    if (error.noSuchPort)
        return QStringLiteral("No serial device answers to this port number: %1 is not there (%2). Plug in the "
                              "adapter, or choose another port with Port and PORT.")
            .arg(error.device, error.reason);
    // Both places are filled in one pass, so a percent sign inside the device name is not
    // substituted again.
    QString text = QStringLiteral("%1 could not be opened: %2.").arg(error.device, error.reason);
    if (error.permissionDenied)
        text += QStringLiteral("\n\nYou must be in the group that owns the device (usually \"dialout\"). Join it with\n"
                               "    sudo usermod -a -G dialout $USER\n"
                               "then log out and in again.");
    return text;
}

QString explainLineLost(const PortError &error)
{
    const QString device = error.device.isEmpty() ? QStringLiteral("The serial device") : error.device;
    QString text = QStringLiteral("%1 was disconnected; the port has been closed.").arg(device);
    if (!error.reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(error.reason);
    text += QStringLiteral(" Plug it in again and press Terminal to reopen it.");
    return text;
}

} // namespace PortMessages
