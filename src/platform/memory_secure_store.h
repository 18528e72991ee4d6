#pragma once

#include "platform/secure_store.h"

#include <QHash>
#include <QStringList>

#include <optional>

// A secure store held in memory, for tests: it can be switched to fail like a
// broken keyring, or to read back another value than was written.
class MemorySecureStore final : public SecureStore
{
public:
    QCoro::Task<SecureStoreReply> read(QString key) override;
    QCoro::Task<SecureStoreReply> write(QString key, QString value) override;
    QCoro::Task<SecureStoreReply> remove(QString key) override;

    void setFailing(bool failing) { m_failing = failing; }
    // Every read of an existing entry answers this text instead.
    void setReadBackOverride(std::optional<QString> value) { m_readBack = std::move(value); }
    QHash<QString, QString> entries() const { return m_entries; }
    void setEntry(const QString& key, const QString& value) { m_entries.insert(key, value); }
    // "read <key>", "write <key>", "remove <key>" for every operation, in order.
    QStringList operations() const { return m_operations; }
    void clearOperations() { m_operations.clear(); }

private:
    QHash<QString, QString> m_entries;
    QStringList m_operations;
    std::optional<QString> m_readBack;
    bool m_failing = false;
};
