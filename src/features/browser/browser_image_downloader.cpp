/*
 * Downloads one image to disk in a coroutine. The file name is derived from the address first,
 * then address and target folder are checked, and only then does the request start. The body goes
 * chunk by chunk into a QSaveFile, which puts the target file in place only on commit, so every
 * early return leaves an older file untouched. One deadline covers the headers and the whole body.
 */
#include "features/browser/browser_image_downloader.h"

#include "storage/transfer_http_client.h"
#include "storage/transfer_reply.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>

namespace {

// Counted in UTF-16 units, not bytes. A ".png" appended afterwards comes on top, so a name can
// reach 124.
constexpr qsizetype kMaxImageNameLength = 120;

bool isUnsafeImageNameChar(QChar c)
{
    static const QString reserved = QStringLiteral("/\\:*?\"<>|");
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || reserved.contains(c);
}

// A name too long for the file system keeps its end, where the extension is.
QString shortenedImageName(const QString& name)
{
    if (name.size() <= kMaxImageNameLength) return name;
    return name.right(kMaxImageNameLength);
}

// What is left of the overall limit, never negative, so that each wait gets a shrinking share
// instead of a fresh timeout.
std::chrono::milliseconds imageDownloadRemaining(const QDeadlineTimer& deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

QString BrowserImageDownloader::fileNameFor(const QUrl& url)
{
    // Split before decoding, so that an escaped "/" stays inside its segment.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    // Decoding can bring separators back, which the loop below replaces: "..%2Fpic.png" becomes
    // "../pic.png", then ".._pic.png", and ends as "_pic.png" once the leading dots are gone.
    QString name = segments.isEmpty() ? QString() : QUrl::fromPercentEncoding(segments.last().toUtf8());
    for (QChar& c : name) {
        if (isUnsafeImageNameChar(c)) c = u'_';
    }
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    name = shortenedImageName(name.trimmed());
    // Dots are stripped a second time because trimming or cutting to the last 120 characters can
    // leave a dot in front again.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty()) return QStringLiteral("image.png");
    if (!name.contains(u'.')) name += QStringLiteral(".png");
    return name;
}

// The parameters are taken by value because the coroutine suspends: a reference could outlive the
// caller's object.
QCoro::Task<BrowserImageDownloader::Result> BrowserImageDownloader::download(QUrl url, QString userAgent,
                                                                             QString folder, qint64 maxBytes,
                                                                             std::chrono::milliseconds timeout)
{
    Result result;
    result.fileName = fileNameFor(url);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        result.error = QStringLiteral("not a web address");
        co_return result;
    }
    const QDir dir(folder);
    const QString path = dir.filePath(result.fileName);
    // A second guard behind fileNameFor: the parent of the final path must be the folder itself,
    // whatever the name contains.
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != QDir::cleanPath(dir.absolutePath())) {
        result.error = QStringLiteral("file name leaves the folder");
        co_return result;
    }

    OvHttpHeaders headers;
    if (!userAgent.isEmpty()) headers.append({QByteArrayLiteral("User-Agent"), userAgent.toUtf8()});
    const QDeadlineTimer deadline(timeout);
    auto file = std::make_unique<QSaveFile>(path);
    try {
        std::unique_ptr<TransferReply> reply = TransferHttpClient::shared()->start("GET", url, headers);
        const bool answered = co_await reply->waitForHeaders(imageDownloadRemaining(deadline));
        if (!answered) {
            result.error = QStringLiteral("timed out");
            co_return result;
        }
        if (reply->statusCode() != 200) {
            result.error = QStringLiteral("HTTP %1").arg(reply->statusCode());
            co_return result;
        }
        const std::optional<qint64> announced = reply->contentLength();
        // An early way out only. The announced size may be missing, so the bytes are counted again
        // while reading.
        if (announced && *announced > maxBytes) {
            reply->abort();
            result.error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
            co_return result;
        }
        if (!file->open(QIODevice::WriteOnly)) {
            reply->abort();
            result.error = file->errorString();
            co_return result;
        }
        qint64 written = 0;
        while (true) {
            if (deadline.hasExpired()) {
                reply->abort();
                file->cancelWriting();
                result.error = QStringLiteral("timed out");
                co_return result;
            }
            const std::optional<QByteArray> chunk = co_await reply->readChunk(imageDownloadRemaining(deadline));
            if (!chunk) break;
            written += chunk->size();
            if (written > maxBytes) {
                reply->abort();
                file->cancelWriting();
                result.error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
                co_return result;
            }
            if (file->write(*chunk) != chunk->size()) {
                reply->abort();
                // The error text is read before cancelWriting, which sets an error of its own.
                result.error = file->errorString();
                file->cancelWriting();
                co_return result;
            }
        }
    } catch (const OvHttpError& error) {
        file->cancelWriting();
        result.error = QString::fromUtf8(error.what());
        co_return result;
    }
    if (!file->commit()) {
        result.error = file->errorString();
        co_return result;
    }
    result.filePath = path;
    co_return result;
}
