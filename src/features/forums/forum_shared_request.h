#pragma once

#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

// Tells the waiters of a shared request that its result is in.
class ForumRequestSignal : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

// One server request that many views wait for at once: the first asks, the
// others wait for the same answer, and a finished request hands its answer to
// anyone who asks later.
template <typename T>
class ForumSharedRequest
{
public:
    bool isFinished() const { return m_result.has_value(); }

    void finish(T value)
    {
        m_result = std::move(value);
        Q_EMIT m_signal.finished();
    }

    // Waits until the request finished (at once when it already has); the
    // shared pointer keeps the request alive while anyone waits.
    static QCoro::Task<T> result(std::shared_ptr<ForumSharedRequest> request)
    {
        if (!request->m_result) co_await qCoro(&request->m_signal, &ForumRequestSignal::finished);
        const T value = *request->m_result;
        co_return value;
    }

private:
    std::optional<T> m_result;
    ForumRequestSignal m_signal;
};
