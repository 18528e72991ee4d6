/*
 * Sends a GET and returns as soon as the headers are in, leaving the body to be read later through
 * the same reply. The header values become the fields of the response, and its expiry counts from
 * a clock that the constructor can replace.
 */
#include "storage/http_file_service.h"

#include "storage/transfer_http_client.h"

#include <QMimeDatabase>

HttpFileService::HttpFileService(std::function<QDateTime()> clock) : m_clock(std::move(clock)) {}

HttpFileService::~HttpFileService() = default;

QDateTime HttpFileService::now() const
{
    // An empty std::function would throw when called, hence the test before use.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

TransferHttpClient* HttpFileService::client()
{
    // The program's shared client: it follows a change of the address override.
    return TransferHttpClient::shared();
}

QDateTime HttpFileService::validTillFromHeaders(const QByteArray& cacheControl, const QDateTime& received)
{
    qint64 ageSeconds = 7 * 24 * 3600;
    for (const QByteArray& part : cacheControl.split(',')) {
        // Trimming and lower-casing let " Max-Age=600" match; mid(8) then skips "max-age=" and
        // leaves "600" to parse.
        const QByteArray setting = part.trimmed().toLower();
        if (setting == "no-cache") ageSeconds = 0;
        if (setting.startsWith("max-age=")) {
            bool ok = false;
            const qint64 seconds = setting.mid(8).toLongLong(&ok);
            if (ok && seconds > 0) ageSeconds = seconds;
        }
    }
    return received.addSecs(ageSeconds);
}

QCoro::Task<FileServiceResponse> HttpFileService::get(QString url, OvHttpHeaders headers)
{
    std::shared_ptr<TransferReply> reply = client()->start("GET", QUrl(url), headers);
    const bool answered = co_await reply->waitForHeaders(kStallLimit);
    if (!answered) throw OvHttpError(OvHttpError::Kind::Timeout, QStringLiteral("No answer from ") + url);
    FileServiceResponse response;
    // The status is passed on unchecked, so callers must look at it before using the body.
    response.statusCode = reply->statusCode();
    response.contentLength = reply->contentLength();
    response.eTag = QString::fromUtf8(reply->header("ETag"));
    // Parameters are cut off: "text/html; charset=utf-8" is looked up as "text/html". A type the
    // database does not know has no suffix, which leaves the extension empty.
    const QByteArray type = reply->header("Content-Type").split(';').first().trimmed();
    if (!type.isEmpty()) {
        static const QMimeDatabase database;
        const QString suffix = database.mimeTypeForName(QString::fromUtf8(type)).preferredSuffix();
        if (!suffix.isEmpty()) response.fileExtension = u'.' + suffix;
    }
    response.validTill = validTillFromHeaders(reply->header("Cache-Control"), now());
    // Moved last, because the header reads above still go through the reply.
    response.body = std::move(reply);
    co_return response;
}
