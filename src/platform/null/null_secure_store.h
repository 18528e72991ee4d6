#pragma once

#include "platform/secure_store.h"

// No secure store on this system: every operation fails as a missing keyring
// does, so the credentials are kept in memory only.
class NullSecureStore final : public SecureStore
{
public:
    QCoro::Task<SecureStoreReply> read(QString key) override;
    QCoro::Task<SecureStoreReply> write(QString key, QString value) override;
    QCoro::Task<SecureStoreReply> remove(QString key) override;
};
