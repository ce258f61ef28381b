// SPDX-License-Identifier: MIT
#pragma once

#include "Beeper.h"

#include <chrono>
#include <memory>
#include <thread>

// Plays the desktop's "bell" event sound through libcanberra, so that a beep is heard on a Linux
// desktop where the X bell is usually silent; falls back to QApplication::beep() where no sound
// can be played. A player thread of its own owns libcanberra and plays the sounds one after another,
// so that three beeps are heard as three; beep() only asks it for one. At most three beeps wait while
// one plays: the rest of a burst is dropped, and a burst costs the window next to nothing.
// Must be destroyed before the QApplication, on the thread that calls beep(). Its destruction lets
// the beeps asked for be heard, and takes at most 1.8 s: a player still held inside libcanberra by a
// sound server that does not answer is then left there, and the process must end without exit()
// (see playerLeft()).
class DesktopBeeper final : public Beeper
{
public:
    DesktopBeeper();
    ~DesktopBeeper() override;
    DesktopBeeper(const DesktopBeeper &) = delete;
    DesktopBeeper &operator=(const DesktopBeeper &) = delete;

    void beep() override;

    // Whether a beeper of this process has left its player inside libcanberra. That thread may still
    // run there, so the libraries' finalizers and the static destructors that exit() runs must not;
    // the process ends with _Exit() once it has closed what it owns.
    static bool playerLeft();

private:
    struct Player;

    // Shared with the player thread; never freed once the thread is left, as libcanberra may still
    // call back with it.
    std::unique_ptr<Player> m_player;
    std::thread m_thread;

    // The window thread's own.
    std::chrono::steady_clock::time_point m_nextFallback;
};
