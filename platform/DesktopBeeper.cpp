#include "DesktopBeeper.h"

#include <QApplication>
#include <QLibrary>
#include <canberra.h>
#include <chrono>

namespace {
// How long the program may linger at its end so that beeps already asked for are heard.
constexpr std::chrono::milliseconds kDrainLimit { 2000 };
constexpr int kCanberraVersion = 0;

template <typename Function> bool resolve(QLibrary &library, const char *name, Function *function)
{
    *function = reinterpret_cast<Function>(library.resolve(name));
    return *function != nullptr;
}
} // namespace

// The entry points of libcanberra. The library and the codecs it pulls in are loaded at the first
// beep, not with the program, whose window would otherwise map later.
struct DesktopBeeper::Canberra
{
    decltype(&ca_context_create) contextCreate = nullptr;
    decltype(&ca_context_destroy) contextDestroy = nullptr;
    decltype(&ca_context_play_full) playFull = nullptr;
    decltype(&ca_proplist_create) proplistCreate = nullptr;
    decltype(&ca_proplist_sets) proplistSets = nullptr;
    decltype(&ca_proplist_destroy) proplistDestroy = nullptr;

    bool load()
    {
        // Never unloaded: its thread may still call back while the program ends.
        QLibrary library(QStringLiteral("canberra"), kCanberraVersion);
        return resolve(library, "ca_context_create", &contextCreate)
            && resolve(library, "ca_context_destroy", &contextDestroy)
            && resolve(library, "ca_context_play_full", &playFull)
            && resolve(library, "ca_proplist_create", &proplistCreate)
            && resolve(library, "ca_proplist_sets", &proplistSets)
            && resolve(library, "ca_proplist_destroy", &proplistDestroy);
    }
};

DesktopBeeper::DesktopBeeper() = default;

DesktopBeeper::~DesktopBeeper()
{
    if (!m_context)
        return;
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait_for(lock, kDrainLimit, [this] { return !m_playing; });
    }
    m_canberra->contextDestroy(m_context);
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

bool DesktopBeeper::openLocked()
{
    if (m_opened)
        return m_context != nullptr;
    m_opened = true;
    auto canberra = std::make_unique<Canberra>();
    if (!canberra->load() || canberra->contextCreate(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        return false;
    }
    m_canberra = std::move(canberra);
    return true;
}

bool DesktopBeeper::playLocked()
{
    if (!openLocked())
        return false;
    ca_proplist *properties = nullptr;
    if (m_canberra->proplistCreate(&properties) != CA_SUCCESS)
        return false;
    m_canberra->proplistSets(properties, CA_PROP_EVENT_ID, "bell");
    m_canberra->proplistSets(properties, CA_PROP_EVENT_DESCRIPTION, "Bell");
    m_playing = true;
    const int result = m_canberra->playFull(m_context, m_nextId++, properties, &DesktopBeeper::finished, this);
    m_canberra->proplistDestroy(properties);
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
