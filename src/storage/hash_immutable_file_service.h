#pragma once

#include "storage/http_file_service.h"

#include <QRegularExpression>

// The file cache's fetch: content-hash addresses ("/file/get_file/",
// "/sticker/get/") never change and are trusted for a year; every other answer
// counts as valid for at least 30 minutes.
class HashImmutableFileService : public HttpFileService
{
public:
    static constexpr qint64 _maxAge = 31'536'000;    // s
    static constexpr qint64 _externalMinAge = 1'800; // s

    using HttpFileService::HttpFileService;

    QCoro::Task<FileServiceResponse> get(QString url, OvHttpHeaders headers = {}) override;

    static bool _isImmutableUrl(const QString& url);
    // The later of the response's own valid-until and now + minAge.
    static QDateTime minAgeValidTill(const QDateTime& responseValidTill, const QDateTime& now, qint64 minAgeSeconds);
};
