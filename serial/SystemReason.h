// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <cstring>

// The system's own words for an error code, as the user reads them in a message.
inline QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
