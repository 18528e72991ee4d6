#include "platform/linux/keychain_secure_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString& service, const QString& key)
{
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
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

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<SecureStoreReply> KeychainSecureStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return replyOf(*job, job->textData());
}

QCoro::Task<SecureStoreReply> KeychainSecureStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return replyOf(*job);
}

QCoro::Task<SecureStoreReply> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return replyOf(*job);
}
