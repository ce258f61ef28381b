// SPDX-License-Identifier: MIT
#pragma once

// The system beep, as the windows use it; the real one plays the desktop's bell sound.
class Beeper
{
public:
    virtual ~Beeper() = default;
    virtual void beep() = 0;
};
