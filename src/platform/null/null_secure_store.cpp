/*
 * Finishes each operation at once with the same failure, whatever the key.
 */
#include "platform/null/null_secure_store.h"

namespace {
// A failure and not notFound, which would mean a working store without the entry.
SecureStoreReply unavailable()
{
    return SecureStoreReply::failure(QStringLiteral("the secure store is not available"));
}
} // namespace

QCoro::Task<SecureStoreReply> NullSecureStore::read(QString)
{
    co_return unavailable();
}

QCoro::Task<SecureStoreReply> NullSecureStore::write(QString, QString)
{
    co_return unavailable();
}

QCoro::Task<SecureStoreReply> NullSecureStore::remove(QString)
{
    co_return unavailable();
}
