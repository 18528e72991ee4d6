#pragma once

#include "platform/secure_store.h"

// The system keyring through QtKeychain (the Secret Service on Linux). Never
// falls back to a plain file: without a keyring every operation fails.
class KeychainSecureStore final : public SecureStore
{
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Orvane Client"));

    QCoro::Task<SecureStoreReply> read(QString key) override;
    QCoro::Task<SecureStoreReply> write(QString key, QString value) override;
    QCoro::Task<SecureStoreReply> remove(QString key) override;

private:
    QString m_service;
};
