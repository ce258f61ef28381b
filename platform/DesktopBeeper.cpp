// SPDX-License-Identifier: MIT
#include "DesktopBeeper.h"

#include <QApplication>
#include <QLibrary>
#include <atomic>
#include <canberra.h>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>

namespace {
// How long after the beeper's end began a beep already asked for may still start, so that it is heard.
constexpr std::chrono::milliseconds kDrainLimit { 1500 };
// How long the end may take in all: the last sound's spacing and the player's leave of the server
// come after the drain. The program's end waits for no more.
constexpr std::chrono::milliseconds kEndLimit { 1800 };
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

// The entry points of libcanberra. The library and the codecs it pulls in are loaded by the player
// thread at the first beep, not with the program, whose window would otherwise map later.
struct Canberra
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

} // namespace

// The player thread and what it shares with the window thread and libcanberra's callback.
struct DesktopBeeper::Player
{
    void run();
    bool open();
    void close();
    void playOne();
    static void finished(ca_context *context, uint32_t id, int errorCode, void *self);
    // The window's own beep, asked for on the window thread while the beeper is there.
    void fallBackLater();
    bool isLeft();

    // Only the player thread's.
    std::unique_ptr<Canberra> canberra;
    ca_context *context = nullptr;
    ca_proplist *bell = nullptr;
    uint32_t playingId = 0;

    std::mutex mutex;
    // To the player: a beep, the end, a sound's end.
    std::condition_variable changed;
    // To the beeper: the player is done.
    std::condition_variable done;
    int waiting = 0;
    bool playing = false;
    uint32_t finishedId = 0;
    bool stopping = false;
    std::chrono::steady_clock::time_point stopBy;
    bool unavailable = false;
    bool ended = false;
    // The beeper has gone without the player, which then calls neither libcanberra nor Qt again.
    bool left = false;

    // The players left by their beepers, kept for the life of the process.
    static inline std::atomic<Player *> leftPlayers { nullptr };
    Player *nextLeft = nullptr;
};

DesktopBeeper::DesktopBeeper()
    : m_player(std::make_unique<Player>())
{ }

DesktopBeeper::~DesktopBeeper()
{
    if (!m_thread.joinable())
        return;
    Player &player = *m_player;
    std::unique_lock lock(player.mutex);
    const auto now = std::chrono::steady_clock::now();
    player.stopping = true;
    player.stopBy = now + kDrainLimit;
    player.changed.notify_one();
    if (player.done.wait_until(lock, now + kEndLimit, [&player] { return player.ended; })) {
        lock.unlock();
        m_thread.join();
        return;
    }
    // A sound server that does not answer holds the player inside libcanberra until libpulse gives
    // up, 30 s later. It is left there with what it shares, which libcanberra may still call back with.
    player.left = true;
    lock.unlock();
    m_thread.detach();
    Player *kept = m_player.release();
    kept->nextLeft = Player::leftPlayers.exchange(kept);
}

bool DesktopBeeper::playerLeft()
{
    return Player::leftPlayers.load() != nullptr;
}

void DesktopBeeper::beep()
{
    {
        Player &player = *m_player;
        std::lock_guard lock(player.mutex);
        if (!player.unavailable) {
            if (player.waiting < (player.playing ? kMaxWaiting : kMaxWaiting + 1))
                ++player.waiting;
            if (m_thread.joinable()) {
                // A player busy with a sound looks for the next by itself: a burst wakes it no more.
                if (!player.playing)
                    player.changed.notify_one();
                return;
            }
            try {
                m_thread = std::thread(&Player::run, &player);
                return;
            } catch (const std::system_error &) {
                player.unavailable = true;
                player.waiting = 0;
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

void DesktopBeeper::Player::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return waiting > 0 || stopping; });
        if (stopping && (waiting == 0 || std::chrono::steady_clock::now() >= stopBy))
            break;
        --waiting;
        playing = true;
        lock.unlock();
        playOne();
        lock.lock();
        playing = false;
        if (left)
            return;
    }
    waiting = 0;
    lock.unlock();
    close();
    lock.lock();
    ended = true;
    done.notify_one();
}

bool DesktopBeeper::Player::isLeft()
{
    std::lock_guard lock(mutex);
    return left;
}

bool DesktopBeeper::Player::open()
{
    if (!canberra) {
        auto loaded = std::make_unique<Canberra>();
        if (!loaded->load())
            return false;
        canberra = std::move(loaded);
    }
    if (canberra->contextCreate(&context) != CA_SUCCESS) {
        context = nullptr;
        return false;
    }
    // The first play puts the decoded bell into the sound server's cache; later ones play it from there.
    if (canberra->contextOpen(context) != CA_SUCCESS || canberra->proplistCreate(&bell) != CA_SUCCESS
        || canberra->proplistSets(bell, CA_PROP_EVENT_ID, "bell") != CA_SUCCESS
        || canberra->proplistSets(bell, CA_PROP_EVENT_DESCRIPTION, "Bell") != CA_SUCCESS
        || canberra->proplistSets(bell, CA_PROP_CANBERRA_CACHE_CONTROL, "permanent") != CA_SUCCESS) {
        close();
        return false;
    }
    return true;
}

void DesktopBeeper::Player::close()
{
    // A player left by its beeper leaves libcanberra's state as it is: the process is ending.
    if (isLeft())
        return;
    if (bell)
        canberra->proplistDestroy(bell);
    if (context)
        canberra->contextDestroy(context);
    bell = nullptr;
    context = nullptr;
}

void DesktopBeeper::Player::playOne()
{
    if (!context && !open()) {
        // No sound here: from now on beep() beeps on the window thread.
        {
            std::lock_guard lock(mutex);
            unavailable = true;
            waiting = 0;
        }
        fallBackLater();
        return;
    }
    if (++playingId == 0)
        ++playingId; // 0 is no sound's id
    const uint32_t id = playingId;
    const int result = canberra->playFull(context, id, bell, &Player::finished, this);
    if (result != CA_SUCCESS) {
        fallBackLater();
        // The sound server went away: the next beep looks for it again.
        if (result == CA_ERROR_DISCONNECTED || result == CA_ERROR_STATE)
            close();
    }
    const auto spaced = std::chrono::steady_clock::now() + kSpacing;
    std::unique_lock lock(mutex);
    changed.wait_until(lock, spaced, [this, id] { return finishedId == id; });
}

void DesktopBeeper::Player::finished(ca_context *, uint32_t id, int, void *self)
{
    // Called on libcanberra's own thread, or inside one of its calls: no call back into it from here.
    auto *player = static_cast<Player *>(self);
    {
        // Notified under the lock, so that the player cannot be gone before this call returns.
        std::lock_guard lock(player->mutex);
        player->finishedId = id;
        player->changed.notify_one();
    }
}

void DesktopBeeper::Player::fallBackLater()
{
    // QApplication::beep() belongs to the window thread. Under the lock: the beeper, and so the
    // application, cannot go meanwhile.
    std::lock_guard lock(mutex);
    if (left)
        return;
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] { QApplication::beep(); }, Qt::QueuedConnection);
}
