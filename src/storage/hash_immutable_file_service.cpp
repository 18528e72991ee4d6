/*
 * Passes the request to the plain HTTP fetch, then raises only the expiry of the response to a
 * minimum lifetime. The address asked for, not the answer, decides which minimum applies.
 */
#include "storage/hash_immutable_file_service.h"

bool HashImmutableFileService::_isImmutableUrl(const QString& url)
{
    static const QRegularExpression pattern(QStringLiteral("/(file/get_file|sticker/get)/"));
    return pattern.match(url).hasMatch();
}

QDateTime HashImmutableFileService::minAgeValidTill(const QDateTime& responseValidTill, const QDateTime& now,
                                                    qint64 minAgeSeconds)
{
    const QDateTime floor = now.addSecs(minAgeSeconds);
    return responseValidTill.isValid() && responseValidTill > floor ? responseValidTill : floor;
}

QCoro::Task<FileServiceResponse> HashImmutableFileService::get(QString url, OvHttpHeaders headers)
{
    FileServiceResponse response = co_await HttpFileService::get(url, headers);
    const qint64 minAge = _isImmutableUrl(url) ? _maxAge : _externalMinAge;
    // The clock is read after the fetch, so the minimum starts when the headers arrived. A
    // "no-cache" answer from another address still stays valid for 1,800 s.
    response.validTill = minAgeValidTill(response.validTill, now(), minAge);
    co_return response;
}
