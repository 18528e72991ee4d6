#pragma once

#include "api/ov_api_transport.h"
#include "models/api_error.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The API's endpoint family of the one-request upload, the instant upload by content hash and the chunks of a resumable
// upload; every request goes through the transport.
class OvUploadEndpoints
{
public:
    explicit OvUploadEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // Progress of a request body: bytes sent so far and the body's size.
    using UploadProgress = std::function<void(qint64 sent, qint64 total)>;
    static constexpr std::chrono::seconds kUploadSendTimeout{1800};

    // "/file/instant_upload" {"filename", "file_hash"}: the reply object, or null
    // when there is none or its "success" is false (a missing "success" is success).
    QCoro::Task<std::optional<OvJson>> instantUpload(std::optional<qint64> uid, std::optional<QString> password,
                                                     QString fileName, QString fileHash);
    // "/file/upload_file" {"filename", "file_b64"}: the same reply rule.
    QCoro::Task<std::optional<OvJson>> uploadFile(std::optional<qint64> uid, std::optional<QString> password,
                                                  QString fileName, QByteArray fileB64);
    // One chunk to "/file/chunked_upload" through the upload client, without
    // re-login and without the program's User-Agent: the accepted reply object.
    // A failure is an error value, not logged here: the transport's code when the
    // request could not be made or sent (`network`, `timeout`, `refused`,
    // `insecureTransport`, `crypto`), `refused` when the upload client was closed
    // meanwhile, `timeout` when no answer came within the send limit, `network`
    // without an HTTP status, `state` for a status other than 200 or an empty body,
    // `crypto` for an answer that does not decrypt, `badReply` for one that is no
    // JSON object, and the server's code and message when "success" is false.
    QCoro::Task<ApiResult<OvJson>> uploadChunk(QByteArray chunkB64, int chunkIndex, int chunkTotal,
                                               QString expectedHash, std::optional<QString> fileId, QString fileName,
                                               UploadProgress onSendProgress, std::optional<QString> password,
                                               std::optional<qint64> uid);

    // The client of chunk uploads: created on first use under the address override
    // in force, closed and dropped whenever the overrides change.
    OvHttpClient* uploadClient();

private:
    OvApiTransport& m_api;
};
