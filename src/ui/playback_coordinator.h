#pragma once

#include <functional>

// Lets one media player play at a time: a player claims playback when it starts,
// which pauses the previous owner, and releases it when it is disposed.
class PlaybackCoordinator
{
public:
    static PlaybackCoordinator& instance();

    // Owners are compared by identity. Claiming again as the current owner does nothing.
    void claim(const void* owner, std::function<void()> pause);
    void release(const void* owner);
    const void* currentOwner() const { return m_owner; }

private:
    PlaybackCoordinator() = default;

    const void* m_owner = nullptr;
    std::function<void()> m_pause;
};
