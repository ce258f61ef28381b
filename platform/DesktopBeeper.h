#pragma once

#include "Beeper.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

struct ca_context;

// Plays the desktop's "bell" event sound through libcanberra, so that a beep is heard on a Linux
// desktop where the X bell is usually silent; falls back to QApplication::beep() where no sound
// can be played. Beeps in a row are played one after another, not on top of each other, so that
// three beeps are heard as three.
class DesktopBeeper final : public Beeper
{
public:
    DesktopBeeper();
    ~DesktopBeeper() override;
    DesktopBeeper(const DesktopBeeper &) = delete;
    DesktopBeeper &operator=(const DesktopBeeper &) = delete;

    void beep() override;

private:
    static void finished(ca_context *context, uint32_t id, int errorCode, void *self);
    bool openLocked();
    bool playLocked();

    struct Canberra;
    std::unique_ptr<Canberra> m_canberra;
    ca_context *m_context = nullptr;
    bool m_opened = false;
    // Recursive: libcanberra may call back from inside a play call.
    std::recursive_mutex m_mutex;
    std::condition_variable_any m_idle;
    bool m_playing = false;
    int m_queued = 0;
    uint32_t m_nextId = 1;
};
