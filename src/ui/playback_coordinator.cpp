#include "ui/playback_coordinator.h"

#include <utility>

PlaybackCoordinator& PlaybackCoordinator::instance()
{
    static PlaybackCoordinator coordinator;
    return coordinator;
}

void PlaybackCoordinator::claim(const void* owner, std::function<void()> pause)
{
    if (owner == m_owner) return;
    std::function<void()> previousPause = std::exchange(m_pause, std::move(pause));
    m_owner = owner;
    // The new owner is current before the old one hears of it, so a pause that
    // releases its own claim changes nothing.
    if (previousPause) previousPause();
}

void PlaybackCoordinator::release(const void* owner)
{
    if (owner == nullptr || owner != m_owner) return;
    m_owner = nullptr;
    m_pause = nullptr;
}
