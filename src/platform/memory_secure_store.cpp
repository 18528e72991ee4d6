/*
 * Answers each operation from a hash without suspending, after logging it and checking the failure
 * switch, in that order.
 */
#include "platform/memory_secure_store.h"

namespace {
const QString kBroken = QStringLiteral("the secure store is not available");
}

QCoro::Task<SecureStoreReply> MemorySecureStore::read(QString key)
{
    // Logged before the failure check, so refused operations appear in the list too.
    m_operations << QStringLiteral("read ") + key;
    if (m_failing) co_return SecureStoreReply::failure(kBroken);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) co_return SecureStoreReply::notFound();
    // The override replaces only the answer: with "a" stored and "b" set, read gives "b" while
    // entries() still holds "a". A missing key has already answered notFound.
    co_return SecureStoreReply::success(m_readBack.value_or(*it));
}

QCoro::Task<SecureStoreReply> MemorySecureStore::write(QString key, QString value)
{
    m_operations << QStringLiteral("write ") + key;
    if (m_failing) co_return SecureStoreReply::failure(kBroken);
    m_entries.insert(key, value);
    co_return SecureStoreReply::success();
}

QCoro::Task<SecureStoreReply> MemorySecureStore::remove(QString key)
{
    m_operations << QStringLiteral("remove ") + key;
    if (m_failing) co_return SecureStoreReply::failure(kBroken);
    if (m_entries.remove(key) == 0) co_return SecureStoreReply::notFound();
    co_return SecureStoreReply::success();
}
