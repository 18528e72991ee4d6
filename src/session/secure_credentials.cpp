/*
 * Puts a cached health check in front of the platform's credential store. Reading, writing and
 * removing an entry each await probe() first, which writes, reads back and deletes a throwaway
 * entry and keeps the outcome in m_available. A known success or a recent failure is answered from
 * that field without touching the store. The outcome also sets m_status, and changed() follows
 * when that value moves. Callers get nullopt, false or an empty map instead of an error.
 */
#include "session/secure_credentials.h"

#include "platform/platform_services.h"
#include "session/session_clock.h"

#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcSecureCredentials, "SecureCredentials")

const QString SecureCredentials::kProbeKey = QStringLiteral("__orvane_secure_probe__");
const QString SecureCredentials::kTokenKey = QStringLiteral("auth_token");
const QString SecureCredentials::kRefreshTokenKey = QStringLiteral("auth_refresh_token");
const QString SecureCredentials::kPasswordKey = QStringLiteral("auth_password");

SecureCredentials& SecureCredentials::instance()
{
    static SecureCredentials* credentials = new SecureCredentials();
    return *credentials;
}

SecureCredentials::SecureCredentials() : m_store(PlatformServices::current().createSecureStore()) {}

void SecureCredentials::resetForTests(std::unique_ptr<SecureStore> store, SessionClock* clock)
{
    // Without a store argument a fresh platform store is created. The fields are set directly and
    // not through setStatus(), so changed() is not emitted here.
    m_store = store ? std::move(store) : PlatformServices::current().createSecureStore();
    m_clock = clock;
    m_available.reset();
    m_lastFailedProbeAt.reset();
    m_status = SecureStorageStatus::unknown;
}

SessionClock& SecureCredentials::clock() const
{
    return m_clock ? *m_clock : SessionClock::system();
}

void SecureCredentials::setStatus(SecureStorageStatus status)
{
    if (m_status == status) return;
    m_status = status;
    Q_EMIT changed();
}

QCoro::Task<bool> SecureCredentials::probe(bool force)
{
    // A success holds until resetForTests(): force does not repeat the probe then, and a later
    // failed read or write does not clear it.
    if (m_available == true) co_return true;
    // After a failure at 12:00:00, a call at 12:00:29 returns false without touching the store;
    // one at 12:00:30 probes again, because 30 is no longer below the delay. force skips this
    // wait.
    if (!force && m_available == false && m_lastFailedProbeAt &&
        m_lastFailedProbeAt->secsTo(clock().now()) < unavailableRetryDelay.count()) {
        co_return false;
    }

    SecureStore* store = m_store.get();
    const SecureStoreReply written = co_await store->write(kProbeKey, QStringLiteral("1"));
    std::optional<QString> failure;
    SecureStoreReply readBack;
    if (!written.ok()) {
        failure = written.error;
    } else {
        readBack = co_await store->read(kProbeKey);
        // A reply that is neither ok nor Error passes here and is caught by the value check
        // further down.
        if (readBack.status == SecureStoreReply::Status::Error) {
            failure = readBack.error;
        } else {
            // The entry is deleted before its value is judged, so a wrong value leaves nothing
            // behind. A store that cannot delete counts as unavailable too.
            const SecureStoreReply removed = co_await store->remove(kProbeKey);
            if (removed.status == SecureStoreReply::Status::Error) failure = removed.error;
        }
    }

    if (failure) {
        m_available = false;
        m_lastFailedProbeAt = clock().now();
        qCWarning(lcSecureCredentials).noquote() << "SecureCredentials unavailable, falling back: " + *failure;
        setStatus(SecureStorageStatus::unavailable);
        co_return false;
    }
    if (readBack.ok() && readBack.value == u"1") {
        m_available = true;
        m_lastFailedProbeAt.reset();
        setStatus(SecureStorageStatus::secure);
        co_return true;
    }
    m_available = false;
    m_lastFailedProbeAt = clock().now();
    qCWarning(lcSecureCredentials) << "SecureCredentials: probe returned unexpected value";
    setStatus(SecureStorageStatus::unavailable);
    co_return false;
}

QCoro::Task<std::optional<QString>> SecureCredentials::read(QString key)
{
    if (!co_await probe()) co_return std::nullopt;
    const SecureStoreReply reply = co_await m_store->read(key);
    if (reply.ok()) co_return reply.value;
    // Other replies without a value give nullopt silently; only an Error is logged.
    if (reply.status == SecureStoreReply::Status::Error)
        qCWarning(lcSecureCredentials).noquote() << "SecureCredentials read " + key + " failed: " + reply.error;
    co_return std::nullopt;
}

QCoro::Task<bool> SecureCredentials::write(QString key, QString value)
{
    if (!co_await probe()) co_return false;
    const SecureStoreReply reply = co_await m_store->write(key, value);
    if (reply.ok()) co_return true;
    qCWarning(lcSecureCredentials).noquote() << "SecureCredentials write " + key + " failed: " + reply.error;
    co_return false;
}

QCoro::Task<void> SecureCredentials::remove(QString key)
{
    if (!co_await probe()) co_return;
    const SecureStoreReply reply = co_await m_store->remove(key);
    if (reply.status == SecureStoreReply::Status::Error)
        qCWarning(lcSecureCredentials).noquote() << "SecureCredentials delete " + key + " failed: " + reply.error;
}

QCoro::Task<QHash<QString, QString>> SecureCredentials::readAll()
{
    QHash<QString, QString> values;
    if (!co_await probe()) co_return values;
    const QStringList keys{kTokenKey, kRefreshTokenKey, kPasswordKey};
    for (const QString& key : keys) {
        // read() probes again, which costs only the cached check after the success above. A key
        // that gives no value is left out and the remaining keys are still read.
        const std::optional<QString> value = co_await read(key);
        if (value) values.insert(key, *value);
    }
    co_return values;
}
