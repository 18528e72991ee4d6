/*
 * Implements the session clock on a list of entries instead of real time. startTimer() adds an
 * entry and returns a handle that shares it; advance() runs the due entries one by one, and
 * nextDue() picks them by due time, then by starting order. An entry that has run or whose handle
 * is gone is marked done and stays in the list.
 */
#pragma once

#include "session/session_clock.h"

#include <QList>

#include <algorithm>
#include <memory>
#include <optional>

// A clock for tests: time stands still until advance() moves it; timers whose
// time has come run during advance(), in order of their due time.
class VirtualSessionClock final : public SessionClock
{
public:
    explicit VirtualSessionClock(QDateTime start = QDateTime::currentDateTimeUtc()) : m_now(std::move(start)) {}

    QDateTime now() const override { return m_now; }

    std::unique_ptr<SessionTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        auto entry = std::make_shared<Entry>();
        entry->due = m_now.addMSecs(delay.count());
        entry->sequence = m_nextSequence++;
        entry->fire = std::move(fire);
        m_entries.append(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves the time forward, running every timer that falls due on the way.
    void advance(std::chrono::milliseconds by)
    {
        const QDateTime target = m_now.addMSecs(by.count());
        // Looks up the next timer afresh each round, because a callback may start or drop timers:
        // during an advance of 10 s, one due at 3 s that starts another of 4 s sees it run at 7 s.
        while (std::shared_ptr<Entry> next = nextDue(target)) {
            // A negative delay gives a due time in the past; time must not go back for it.
            m_now = std::max(m_now, next->due);
            // Marked before the call, so that a nested advance() does not run it again.
            next->done = true;
            const std::function<void()> fire = next->fire;
            fire();
        }
        m_now = target;
    }

    // The time left until the earliest live timer.
    std::optional<std::chrono::milliseconds> nextTimerIn() const
    {
        const std::shared_ptr<Entry> next = nextDue(std::nullopt);
        if (!next) return std::nullopt;
        return std::chrono::milliseconds(m_now.msecsTo(next->due));
    }
    int liveTimers() const
    {
        return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const auto& e) { return !e->done; }));
    }

private:
    struct Entry {
        QDateTime due;
        quint64 sequence = 0;
        std::function<void()> fire;
        bool done = false;
    };
    struct Handle final : SessionTimer {
        explicit Handle(std::shared_ptr<Entry> entry) : entry(std::move(entry)) {}
        // Dropping the handle cancels the timer.
        ~Handle() override { entry->done = true; }
        std::shared_ptr<Entry> entry;
    };

    std::shared_ptr<Entry> nextDue(std::optional<QDateTime> limit) const
    {
        std::shared_ptr<Entry> best;
        for (const auto& entry : m_entries) {
            if (entry->done || (limit && entry->due > *limit)) continue;
            if (!best || entry->due < best->due || (entry->due == best->due && entry->sequence < best->sequence))
                best = entry;
        }
        return best;
    }

    QDateTime m_now;
    quint64 m_nextSequence = 0;
    QList<std::shared_ptr<Entry>> m_entries;
};
