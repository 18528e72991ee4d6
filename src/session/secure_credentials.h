#pragma once

#include "platform/secure_store.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class SessionClock;

enum class SecureStorageStatus { unknown, secure, unavailable, insecureWebContext };

// The only door to the platform's secure credential store. Knows whether the
// store works (one probe, repeated after a failure at most every 30 s) and
// reads, writes and deletes single text entries. Never throws; never logs a
// stored value. Emits changed() when the status changes.
class SecureCredentials : public QObject
{
    Q_OBJECT
public:
    static SecureCredentials& instance();

    static constexpr std::chrono::seconds unavailableRetryDelay{30};
    static constexpr bool isWebPlatform = false;
    static const QString kProbeKey; // "__orvane_secure_probe__"
    static const QString kTokenKey;
    static const QString kRefreshTokenKey;
    static const QString kPasswordKey;

    QCoro::Task<bool> probe(bool force = false);
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<bool> write(QString key, QString value);
    // "delete": does nothing when the store is unavailable.
    QCoro::Task<void> remove(QString key);
    // The three session keys that hold a value; empty when the store is unavailable.
    QCoro::Task<QHash<QString, QString>> readAll();

    SecureStorageStatus status() const { return m_status; }
    std::optional<bool> available() const { return m_available; }

    // Test-only: forget the probe outcome and use this store and clock
    // (nullptr: the platform's store and the system clock).
    void resetForTests(std::unique_ptr<SecureStore> store = nullptr, SessionClock* clock = nullptr);

Q_SIGNALS:
    void changed();

private:
    SecureCredentials();
    void setStatus(SecureStorageStatus status);
    SessionClock& clock() const;

    std::unique_ptr<SecureStore> m_store;
    SessionClock* m_clock = nullptr;
    std::optional<bool> m_available;
    std::optional<QDateTime> m_lastFailedProbeAt;
    SecureStorageStatus m_status = SecureStorageStatus::unknown;
};
