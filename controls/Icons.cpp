// SPDX-License-Identifier: MIT
#include "Icons.h"

// The pictures are XPM, kept as C arrays so that no resource compiler is needed.
#include "icons/baud.xpm"
#include "icons/comport.xpm"
#include "icons/monitor.xpm"
#include "icons/target.xpm"

namespace Icons {

QIcon mainWindow()
{
    return QIcon(QPixmap(monitor_xpm));
}

QPixmap baudPicture()
{
    return QPixmap(baud_xpm);
}

QPixmap portPicture()
{
    return QPixmap(comport_xpm);
}

QIcon converter()
{
    return QIcon(QPixmap(target_xpm));
}

} // namespace Icons
