#pragma once

#include "Beeper.h"

struct ca_context;

// Plays the desktop's "bell" event sound through libcanberra, so that a beep is heard on a Linux
// desktop where the X bell is usually silent; falls back to QApplication::beep().
class DesktopBeeper final : public Beeper
{
public:
    DesktopBeeper();
    ~DesktopBeeper() override;
    DesktopBeeper(const DesktopBeeper &) = delete;
    DesktopBeeper &operator=(const DesktopBeeper &) = delete;

    void beep() override;

private:
    ca_context *m_context = nullptr;
};
