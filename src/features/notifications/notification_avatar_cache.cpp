/*
 * Turns a remote avatar address into the path of a local image file. The coroutine filters the
 * address, awaits the trust verdict, downloads, checks the reply and writes the file; each of
 * these steps can end it early with nullopt. It does not look for an earlier file, so a repeated
 * address is downloaded again and replaces its file.
 */
#include "features/notifications/notification_avatar_cache.h"

#include "api/domain_trust_service.h"
#include "api/ov_api_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr std::chrono::milliseconds kDownloadTimeout{3000};

// A private folder: created readable by the user only.
std::optional<QString> ensurePrivateFolder()
{
    const QString path = notificationAvatarFolder();
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path)) return std::nullopt;
    // Applied to an existing folder as well, not just to one created a moment ago.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

QString notificationAvatarFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("notification-avatars"));
}

QCoro::Task<std::optional<QString>> cacheNotificationAvatarAttachment(std::optional<QString> avatarUrl)
{
    if (!avatarUrl || !avatarUrl->startsWith(u"http")) co_return std::nullopt;
    const QUrl url(*avatarUrl);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        co_return std::nullopt;
    // Addresses named by other users load only from the server or a trusted host.
    const bool blocked = co_await DomainTrustService::instance().requiresImageBlock(url);
    if (blocked) co_return std::nullopt;

    QByteArray body;
    try {
        const OvHttpReply reply = co_await OvApiClient::instance().transport().getRequest(url, kDownloadTimeout);
        if (reply.statusCode < 200 || reply.statusCode > 299) co_return std::nullopt;
        body = reply.body;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (body.isEmpty() || body.size() > kNotificationAvatarMaxBytes) co_return std::nullopt;

    const std::optional<QString> folder = ensurePrivateFolder();
    if (!folder) co_return std::nullopt;
    // The name depends on the address alone: the first 32 of the 64 hex digits of its SHA-256.
    // This also keeps URL characters such as "/" out of the file name.
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(avatarUrl->toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    const QString path = QDir(*folder).filePath(QStringLiteral("notification-avatar-%1.jpg").arg(hash));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) co_return std::nullopt;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Leaving before commit() has succeeded discards the temporary file, and a file already at
    // this path stays as it was.
    if (file.write(body) != body.size() || !file.commit()) co_return std::nullopt;
    co_return path;
}
