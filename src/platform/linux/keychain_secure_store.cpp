/*
 * Reads, writes and deletes one secret per key, over one of two routes picked once in the
 * constructor. If m_secretService was made there, each operation is handed to it whole; otherwise
 * a one-shot QtKeychain job is made, started and awaited, and replyOf turns its outcome into a
 * SecureStoreReply. Either way a missing entry is reported by read and remove as notFound, apart
 * from failure.
 */
#include "platform/linux/keychain_secure_store.h"

#include "platform/linux/secret_service_client.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// The coroutine may resume inside the job's own finished signal, so the job can still be on the
// call stack when its owner lets go; a plain delete there would destroy a sender that is still
// emitting.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString& service, const QString& key)
{
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
    // The unique_ptr is the one owner. With auto-delete on, the job would also delete itself after
    // finishing, while replyOf still has to read its error and text.
    job->setAutoDelete(false); // the insecure plain-text fallback stays off (its default)
    job->setKey(key);
    return job;
}

SecureStoreReply replyOf(const QKeychain::Job& job, QString value = {})
{
    if (job.error() == QKeychain::NoError) return SecureStoreReply::success(std::move(value));
    if (job.error() == QKeychain::EntryNotFound) return SecureStoreReply::notFound();
    return SecureStoreReply::failure(job.errorString());
}

// A KDE session as the keychain library tells one (there it prefers the KDE
// wallet over the Secret Service).
bool isKdeSession()
{
    const QByteArray version = qgetenv("KDE_SESSION_VERSION");
    const bool knownVersion = version == "4" || version == "5" || version == "6";
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // The names are compared whole: a value such as ubuntu:GNOME matches neither this test nor the
    // next, and the older variables below decide.
    if (desktop == "GNOME" || desktop == "Unity" || desktop == "XFCE") return false;
    if (desktop == "KDE") return knownVersion;
    const QByteArray session = qgetenv("DESKTOP_SESSION");
    if (session == "gnome" || session.contains("xfce") || session == "xubuntu") return false;
    if (session == "kde4") return true;
    if (session == "kde") return knownVersion;
    if (!qgetenv("GNOME_DESKTOP_SESSION_ID").isEmpty()) return false;
    return !qgetenv("KDE_FULL_SESSION").isEmpty() && knownVersion;
}

} // namespace

bool KeychainSecureStore::speaksSecretServiceDirectly()
{
    const QByteArray chosen = qgetenv("QTKEYCHAIN_BACKEND");
    // A backend named in the environment wins over the desktop: kwallet, say, gives false even
    // under GNOME.
    if (!chosen.isEmpty()) return chosen == "libsecret";
    return !isKdeSession();
}

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service))
{
    if (speaksSecretServiceDirectly()) m_secretService = std::make_unique<SecretServiceClient>(m_service);
}

KeychainSecureStore::~KeychainSecureStore() = default;

QCoro::Task<SecureStoreReply> KeychainSecureStore::read(QString key)
{
    if (m_secretService) co_return co_await m_secretService->read(key);
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return replyOf(*job, job->textData());
}

QCoro::Task<SecureStoreReply> KeychainSecureStore::write(QString key, QString value)
{
    if (m_secretService) co_return co_await m_secretService->write(key, value);
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return replyOf(*job);
}

QCoro::Task<SecureStoreReply> KeychainSecureStore::remove(QString key)
{
    if (m_secretService) co_return co_await m_secretService->remove(key);
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return replyOf(*job);
}
