// SPDX-License-Identifier: MIT
#pragma once

// What a screen reader is told of our own controls: the 3-D panels read as text named by their
// caption, the 3-D frames as groupings named by theirs, and the windows built on a plain widget as
// windows or dialogs named by their title. Stock controls keep Qt's own interfaces.
namespace Accessible {

// Installed once when the application object is built; later calls do nothing.
void install();

} // namespace Accessible
