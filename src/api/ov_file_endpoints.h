#pragma once

#include "api/ov_api_transport.h"
#include "api/ov_server_endpoints.h"
#include "models/file_attachment.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

enum class OvDebugRequestMethod { get, post };

struct OvDebugRequestResult {
    OvDebugRequestMethod method = OvDebugRequestMethod::get;
    bool encrypted = false;
    QString requestUrl;
    QString requestBody;
    std::optional<int> statusCode;
    std::optional<QString> responseBody;
    std::optional<QString> decryptedBody;
    std::optional<QString> error;
};

// The API's file endpoints: file, thumbnail and sticker addresses, file
// metadata with its small cache, text files, the upload limit and the
// developer request console.
class OvFileEndpoints
{
public:
    OvFileEndpoints(OvApiTransport& transport, OvServerEndpoints& server) : m_api(transport), m_server(server) {}

    static constexpr int kMetadataCacheLimit = 512;
    static constexpr std::chrono::seconds kMetadataRetryAfter{300};
    static const QString kConsoleMask;

    QCoro::Task<QString> getFileUrl(QString fileHash);
    QCoro::Task<QString> getThumbnailUrl(QString fileHash);
    static std::optional<QString> thumbnailUrlFromFileUrl(const QString& fileUrl);
    QCoro::Task<QString> getStickerUrl(QString stickerId);
    QCoro::Task<std::optional<FileAttachment>> getFileMetadata(QString fileHash);
    QCoro::Task<QString> getTextFile(QString url);
    QCoro::Task<std::optional<qint64>> getMaxFileSize();
    QCoro::Task<OvDebugRequestResult> debugRequest(OvDebugRequestMethod method, QString path, OvJson body,
                                                   bool encrypted, std::optional<QString> password,
                                                   std::optional<qint64> uid, bool includeToken);

    // Test-only: forget the metadata caches; a clock for the metadata gate.
    void resetForTests();
    void setClockForTests(std::function<QDateTime()> now) { m_now = std::move(now); }

private:
    QCoro::Task<std::optional<FileAttachment>> _fetchFileInfo(QString fileHash);
    QCoro::Task<std::optional<FileAttachment>> _headFileMetadata(QString fileHash);
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTimeUtc(); }

    OvApiTransport& m_api;
    OvServerEndpoints& m_server;
    QHash<QString, FileAttachment> m_fileInfoCache;
    // Answers without a BlurHash, with when they came: given again until a
    // new request may find one.
    struct PendingInfo {
        QDateTime fetchedAt;
        FileAttachment answer;
    };
    QHash<QString, PendingInfo> m_fileInfoRetryAfter;
    std::function<QDateTime()> m_now;
};
