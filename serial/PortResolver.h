#pragma once

#include <QString>

// Which device a COM number means on this machine.
//
// MCS52_COM1 .. MCS52_COM4 in the environment name a device for that number. Otherwise, on Linux,
// COMn is the n-th serial port the system reports: built-in UARTs first, then USB and ACM adapters,
// each group in name order; on Windows it is the system's COMn.
namespace PortResolver {

// The device path, or empty when no device answers to that number.
QString device(int comNumber);

} // namespace PortResolver
