// SPDX-License-Identifier: MIT
#pragma once

#include "Beeper.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct ca_context;
struct ca_proplist;

// Plays the desktop's "bell" event sound through libcanberra, so that a beep is heard on a Linux
// desktop where the X bell is usually silent; falls back to QApplication::beep() where no sound
// can be played. A player thread of its own owns libcanberra and plays the sounds one after another,
// so that three beeps are heard as three; beep() only asks it for one. At most three beeps wait while
// one plays: the rest of a burst is dropped, and a burst costs the window next to nothing.
// Must be destroyed before the QApplication, on the thread that calls beep().
class DesktopBeeper final : public Beeper
{
public:
    DesktopBeeper();
    ~DesktopBeeper() override;
    DesktopBeeper(const DesktopBeeper &) = delete;
    DesktopBeeper &operator=(const DesktopBeeper &) = delete;

    void beep() override;

private:
    struct Canberra;

    // The player thread and what only it touches: libcanberra and its context.
    void run();
    bool open();
    void close();
    void playOne();
    static void finished(ca_context *context, uint32_t id, int errorCode, void *self);
    static void fallBackLater();

    std::unique_ptr<Canberra> m_canberra;
    ca_context *m_context = nullptr;
    ca_proplist *m_bell = nullptr;
    uint32_t m_playingId = 0;

    std::thread m_player;
    // What the window thread, the player thread and libcanberra's callback share.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_playing = false;
    uint32_t m_finishedId = 0;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_stopBy;
    bool m_unavailable = false;

    // The window thread's own.
    std::chrono::steady_clock::time_point m_nextFallback;
};
