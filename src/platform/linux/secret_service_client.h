#pragma once

#include "platform/secure_store.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

// The desktop's keyring through the freedesktop Secret Service on the session
// bus, spoken directly. Each operation opens a session whose key both sides
// agree by Diffie-Hellman (1024-bit IETF group, HKDF-SHA256, AES-128-CBC), so a
// secret never crosses the bus in the clear. Entries carry the attributes the
// Qt keychain library gives them ("user" the key, "server" the service, "type"
// "plaintext", schema "org.qt.keychain"), so secrets saved through it are found
// and ours read back through it. A locked keyring is unlocked through the
// service's own prompt.
class SecretServiceClient
{
public:
    // Without a bus, the session bus, reached at each operation (not when made).
    explicit SecretServiceClient(QString service, std::optional<QDBusConnection> bus = std::nullopt);

    QCoro::Task<SecureStoreReply> read(QString key);
    QCoro::Task<SecureStoreReply> write(QString key, QString value);
    // Removes every entry of the key; NotFound when there was none.
    QCoro::Task<SecureStoreReply> remove(QString key);

private:
    QDBusConnection bus() const;

    QString m_service;
    std::optional<QDBusConnection> m_bus;
};

// Waits for one prompt of the Secret Service to complete.
class SecretServicePromptWatch : public QObject
{
    Q_OBJECT
public:
    bool dismissed = true;
    QVariant result;

public Q_SLOTS:
    void completed(bool wasDismissed, const QDBusVariant& value);

Q_SIGNALS:
    void finished();
};
