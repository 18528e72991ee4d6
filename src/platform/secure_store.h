#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The answer of one secure-store operation.
struct SecureStoreReply {
    enum class Status { Ok, NotFound, Error };
    Status status = Status::Error;
    QString value; // the read value (Ok reads only)
    QString error; // a description of the failure, never a stored value

    bool ok() const { return status == Status::Ok; }
    static SecureStoreReply success(QString value = {}) { return {Status::Ok, std::move(value), {}}; }
    static SecureStoreReply notFound() { return {Status::NotFound, {}, {}}; }
    static SecureStoreReply failure(QString error) { return {Status::Error, {}, std::move(error)}; }
};

// The platform's store for secrets: single text entries by key. The desktop
// build uses the system keyring (PlatformServices makes it); tests may install
// an in-memory one.
class SecureStore
{
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<SecureStoreReply> read(QString key) = 0;
    virtual QCoro::Task<SecureStoreReply> write(QString key, QString value) = 0;
    // Removing an absent key answers NotFound.
    virtual QCoro::Task<SecureStoreReply> remove(QString key) = 0;
};
