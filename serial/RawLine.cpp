// SPDX-License-Identifier: MIT
#include "RawLine.h"

#include <termios.h>

bool makeRaw(int fd)
{
    termios attributes {};
    if (::tcgetattr(fd, &attributes) != 0)
        return false;
    ::cfmakeraw(&attributes);
    return ::tcsetattr(fd, TCSANOW, &attributes) == 0;
}
