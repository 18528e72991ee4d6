#pragma once

#include "platform/secure_store.h"

#include <memory>

class SecretServiceClient;

// The system keyring. Where the Qt keychain library would go through libsecret
// to the Secret Service (every desktop but KDE), the Secret Service is spoken
// directly over D-Bus with the same entries, which spares the process libsecret,
// GIO and libgcrypt for as long as it runs; on KDE the library keeps using the
// KDE wallet. Never falls back to a plain file: without a keyring every
// operation fails.
class KeychainSecureStore final : public SecureStore
{
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Orvane Client"));
    ~KeychainSecureStore() override;

    // True where this store speaks to the Secret Service itself (the choice the
    // keychain library makes: QTKEYCHAIN_BACKEND, else not in a KDE session).
    static bool speaksSecretServiceDirectly();

    QCoro::Task<SecureStoreReply> read(QString key) override;
    QCoro::Task<SecureStoreReply> write(QString key, QString value) override;
    QCoro::Task<SecureStoreReply> remove(QString key) override;

private:
    QString m_service;
    std::unique_ptr<SecretServiceClient> m_secretService;
};
