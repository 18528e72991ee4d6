/*
 * Implements the session clock on Qt: UTC wall time, and single-shot QTimer calls wrapped in a
 * handle whose destruction cancels them.
 */
#include "session/session_clock.h"

#include <QTimer>

namespace {

class QtSessionTimer final : public SessionTimer
{
public:
    QtSessionTimer(std::chrono::milliseconds delay, std::function<void()> fire) : m_timer(new QTimer())
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::CoarseTimer);
        QObject::connect(m_timer, &QTimer::timeout, [fire = std::move(fire)] {
            // Runs a copy, so the callable being executed does not depend on the one stored in the
            // connection while it drops its own handle.
            const std::function<void()> call = fire;
            call();
        });
        m_timer->start(delay);
    }
    // The callback may destroy its own handle: the QTimer goes on a later turn.
    ~QtSessionTimer() override
    {
        // stop() cancels at once; with deleteLater() alone the timer could still fire before the
        // event loop deletes it.
        m_timer->stop();
        m_timer->deleteLater();
    }

private:
    QTimer* m_timer;
};

class SystemSessionClock final : public SessionClock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<SessionTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        return std::make_unique<QtSessionTimer>(delay, std::move(fire));
    }
};

} // namespace

SessionClock& SessionClock::system()
{
    static SystemSessionClock clock;
    return clock;
}
