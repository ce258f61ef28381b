// SPDX-License-Identifier: MIT
#include "DesktopBeeper.h"

#include <QApplication>
#include <QLibrary>
#include <canberra.h>
#include <system_error>

namespace {
// How long the program may linger at its end so that beeps already asked for are heard.
constexpr std::chrono::milliseconds kDrainLimit { 2000 };
// The next beep starts when the sound server reports the last one ended, or after this long: a bell
// is shorter, while PulseAudio reports a sound's end only once it has left the sink's buffer, up to
// 2 s after it was heard.
constexpr std::chrono::milliseconds kSpacing { 250 };
// Beeps that may wait while one plays; more are dropped.
constexpr int kMaxWaiting = 3;
constexpr int kCanberraVersion = 0;

template <typename Function> bool resolve(QLibrary &library, const char *name, Function *function)
{
    *function = reinterpret_cast<Function>(library.resolve(name));
    return *function != nullptr;
}
} // namespace

// The entry points of libcanberra. The library and the codecs it pulls in are loaded by the player
// thread at the first beep, not with the program, whose window would otherwise map later.
struct DesktopBeeper::Canberra
{
    decltype(&ca_context_create) contextCreate = nullptr;
    decltype(&ca_context_open) contextOpen = nullptr;
    decltype(&ca_context_destroy) contextDestroy = nullptr;
    decltype(&ca_context_play_full) playFull = nullptr;
    decltype(&ca_proplist_create) proplistCreate = nullptr;
    decltype(&ca_proplist_sets) proplistSets = nullptr;
    decltype(&ca_proplist_destroy) proplistDestroy = nullptr;

    bool load()
    {
        // Never unloaded: the sound server's client library keeps threads and handlers of its own.
        QLibrary library(QStringLiteral("canberra"), kCanberraVersion);
        return resolve(library, "ca_context_create", &contextCreate)
            && resolve(library, "ca_context_open", &contextOpen)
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
    if (!m_player.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_stopBy = std::chrono::steady_clock::now() + kDrainLimit;
    }
    m_changed.notify_one();
    m_player.join();
}

void DesktopBeeper::beep()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_unavailable) {
            if (m_waiting < (m_playing ? kMaxWaiting : kMaxWaiting + 1))
                ++m_waiting;
            if (m_player.joinable()) {
                // A player busy with a sound looks for the next by itself: a burst wakes it no more.
                if (!m_playing)
                    m_changed.notify_one();
                return;
            }
            try {
                m_player = std::thread(&DesktopBeeper::run, this);
                return;
            } catch (const std::system_error &) {
                m_unavailable = true;
                m_waiting = 0;
            }
        }
    }
    // The window's own beep, at most one a spacing, so that a burst costs no more here either.
    const auto now = std::chrono::steady_clock::now();
    if (now < m_nextFallback)
        return;
    m_nextFallback = now + kSpacing;
    QApplication::beep();
}

void DesktopBeeper::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_waiting > 0 || m_stopping; });
        if (m_stopping && (m_waiting == 0 || std::chrono::steady_clock::now() >= m_stopBy))
            break;
        --m_waiting;
        m_playing = true;
        lock.unlock();
        playOne();
        lock.lock();
        m_playing = false;
    }
    m_waiting = 0;
    lock.unlock();
    close();
}

bool DesktopBeeper::open()
{
    if (!m_canberra) {
        auto canberra = std::make_unique<Canberra>();
        if (!canberra->load())
            return false;
        m_canberra = std::move(canberra);
    }
    if (m_canberra->contextCreate(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        return false;
    }
    // The first play puts the decoded bell into the sound server's cache; later ones play it from there.
    if (m_canberra->contextOpen(m_context) != CA_SUCCESS || m_canberra->proplistCreate(&m_bell) != CA_SUCCESS
        || m_canberra->proplistSets(m_bell, CA_PROP_EVENT_ID, "bell") != CA_SUCCESS
        || m_canberra->proplistSets(m_bell, CA_PROP_EVENT_DESCRIPTION, "Bell") != CA_SUCCESS
        || m_canberra->proplistSets(m_bell, CA_PROP_CANBERRA_CACHE_CONTROL, "permanent") != CA_SUCCESS) {
        close();
        return false;
    }
    return true;
}

void DesktopBeeper::close()
{
    if (m_bell)
        m_canberra->proplistDestroy(m_bell);
    if (m_context)
        m_canberra->contextDestroy(m_context);
    m_bell = nullptr;
    m_context = nullptr;
}

void DesktopBeeper::playOne()
{
    if (!m_context && !open()) {
        // No sound here: from now on beep() beeps on the window thread.
        {
            std::lock_guard lock(m_mutex);
            m_unavailable = true;
            m_waiting = 0;
        }
        fallBackLater();
        return;
    }
    if (++m_playingId == 0)
        ++m_playingId; // 0 is no sound's id
    const uint32_t id = m_playingId;
    const int result = m_canberra->playFull(m_context, id, m_bell, &DesktopBeeper::finished, this);
    if (result != CA_SUCCESS) {
        fallBackLater();
        // The sound server went away: the next beep looks for it again.
        if (result == CA_ERROR_DISCONNECTED || result == CA_ERROR_STATE)
            close();
    }
    const auto spaced = std::chrono::steady_clock::now() + kSpacing;
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, spaced, [this, id] { return m_finishedId == id; });
}

void DesktopBeeper::finished(ca_context *, uint32_t id, int, void *self)
{
    // Called on libcanberra's own thread, or inside one of its calls: no call back into it from here.
    auto *beeper = static_cast<DesktopBeeper *>(self);
    {
        // Notified under the lock, so that the beeper cannot be gone before this call returns.
        std::lock_guard lock(beeper->m_mutex);
        beeper->m_finishedId = id;
        beeper->m_changed.notify_one();
    }
}

void DesktopBeeper::fallBackLater()
{
    // QApplication::beep() belongs to the window thread.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] { QApplication::beep(); }, Qt::QueuedConnection);
}
