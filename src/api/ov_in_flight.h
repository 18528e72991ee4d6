#pragma once

#include <QCoroSignal>
#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

// Fires once when a shared request has its result.
class OvInFlightDone : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

// Requests in flight, by key: a caller that asks for what is already being
// asked waits for that request's result (or its exception) instead of sending
// a second one. Nothing is kept once a request has finished; the next caller
// sends a new one. One instance per owner, on the owner's thread.
template <typename T>
class OvInFlight
{
public:
    // start() runs only when no request with this key is in flight.
    template <typename Start>
    QCoro::Task<T> share(QString key, Start start)
    {
        std::shared_ptr<Entry> entry = m_entries.value(key);
        if (entry) {
            co_await qCoro(&entry->done, &OvInFlightDone::finished);
        } else {
            entry = std::make_shared<Entry>();
            m_entries.insert(key, entry);
            try {
                T value = co_await start();
                entry->value = std::move(value);
            } catch (...) {
                entry->error = std::current_exception();
            }
            if (m_entries.value(key) == entry) m_entries.remove(key);
            Q_EMIT entry->done.finished();
        }
        if (entry->error) std::rethrow_exception(entry->error);
        co_return std::as_const(*entry->value);
    }

    bool isInFlight(const QString& key) const { return m_entries.contains(key); }
    // Later callers send their own requests; those waiting still get their result.
    void forget() { m_entries.clear(); }

private:
    struct Entry {
        std::optional<T> value;
        std::exception_ptr error;
        OvInFlightDone done;
    };
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};
