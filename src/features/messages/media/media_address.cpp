/*
 * Turns a voice message's path or hash into an address the player can load, and formats playback
 * times.
 */
#include "features/messages/media/media_address.h"

#include "api/ov_api_client.h"

#include <QFileInfo>
#include <QUrl>

QCoro::Task<QString> resolveVoiceAddress(QString path, std::optional<QString> fileHash, bool mayReadLocal)
{
    const QUrl url(path);
    if (url.scheme() == u"http" || url.scheme() == u"https") co_return path;
    const QString hash = fileHash && !fileHash->isEmpty() ? *fileHash : path;
    // With no leading slash and no colon the path counts as a bare hash, though a non-empty
    // fileHash is looked up in its place.
    if (!path.isEmpty() && !path.startsWith(u'/') && !path.contains(u':'))
        co_return co_await OvApiClient::instance().files().getFileUrl(hash);
    if (!path.isEmpty() && mayReadLocal && QFileInfo(path).isFile()) co_return path;
    co_return co_await OvApiClient::instance().files().getFileUrl(hash);
}

QString formatPlayerTime(qint64 milliseconds)
{
    // Negative input gives 00:00; 3725000 ms is 3725 s and shows as 02:05.
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    return QStringLiteral("%1:%2")
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
