#include "DesktopBeeper.h"

#include <QApplication>
#include <canberra.h>
#include <chrono>

namespace {
// How long the program may linger at its end so that beeps already asked for are heard.
constexpr std::chrono::milliseconds kDrainLimit { 2000 };
} // namespace

DesktopBeeper::DesktopBeeper()
{
    if (ca_context_create(&m_context) != CA_SUCCESS)
        m_context = nullptr;
}

DesktopBeeper::~DesktopBeeper()
{
    if (!m_context)
        return;
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait_for(lock, kDrainLimit, [this] { return !m_playing; });
    }
    ca_context_destroy(m_context);
}

void DesktopBeeper::beep()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_playing) {
            ++m_queued;
            return;
        }
        if (playLocked())
            return;
    }
    QApplication::beep();
}

bool DesktopBeeper::playLocked()
{
    if (!m_context)
        return false;
    ca_proplist *properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS)
        return false;
    ca_proplist_sets(properties, CA_PROP_EVENT_ID, "bell");
    ca_proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION, "Bell");
    m_playing = true;
    const int result = ca_context_play_full(m_context, m_nextId++, properties, &DesktopBeeper::finished, this);
    ca_proplist_destroy(properties);
    if (result != CA_SUCCESS)
        m_playing = false;
    return result == CA_SUCCESS;
}

void DesktopBeeper::finished(ca_context *, uint32_t, int, void *self)
{
    // Called on libcanberra's own thread when a sound has ended.
    auto *beeper = static_cast<DesktopBeeper *>(self);
    std::lock_guard lock(beeper->m_mutex);
    beeper->m_playing = false;
    while (beeper->m_queued > 0) {
        --beeper->m_queued;
        if (beeper->playLocked())
            break;
    }
    if (!beeper->m_playing) {
        beeper->m_queued = 0;
        beeper->m_idle.notify_all();
    }
}
