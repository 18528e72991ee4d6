// Uploads: the one-request upload, the instant upload by content hash and the
// chunks of a resumable upload, sent through their own long-running client.
#include "api/ov_upload_endpoints.h"
#include "api/api_error_from.h"
#include "api/ip_override_service.h"
#include "api/server_connection_status_service.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace {

// One upload client is shared by all OvUploadEndpoints objects of the process. The QPointer turns
// null by itself when the client is deleted elsewhere, and uploadClient() then builds a new one.
QPointer<OvHttpClient> g_uploadClient;
// Keeps the hook from being added again on later calls of uploadClient(), as the hook serves
// whatever client is current.
bool g_rebuildHookInstalled = false;

// Closes the upload client at once: open chunk requests are aborted.
void dropUploadClient()
{
    if (!g_uploadClient) return;
    OvHttpClient* old = g_uploadClient;
    // The global is cleared before close(), so code that runs during the closing and asks for a
    // client gets a new one instead of the one going away.
    g_uploadClient = nullptr;
    old->close();
    // Deletion waits for the event loop, so handlers of the client that are still on the call
    // stack do not find a deleted object.
    old->deleteLater();
}

// The reply rule of instant_upload and upload_file: an object whose "success" is
// not the boolean false.
std::optional<OvJson> acceptedObject(const std::optional<QString>& text)
{
    std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
    if (!reply) return std::nullopt;
    const auto it = reply->find("success");
    // Only a real boolean false refuses. {"success": false} gives nullopt, while {}, {"success":
    // true} and {"success": 0} are handed on as accepted.
    if (it != reply->end() && it->is_boolean() && !it->get<bool>()) return std::nullopt;
    return reply;
}

// Tells errors that speak for a lost connection from the others. A request that was aborted
// (OperationCanceledError) falls under default, so a cancelled chunk is not taken for an
// unreachable server.
bool isConnectivityError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

} // namespace

// Ask for the client anew for each chunk and do not keep the pointer: a change of the address
// overrides closes the client and schedules its deletion.
OvHttpClient* OvUploadEndpoints::uploadClient()
{
    if (!g_rebuildHookInstalled) {
        g_rebuildHookInstalled = true;
        IpOverrideService::instance().addRebuildHook([] { dropUploadClient(); });
    }
    // A second check besides the hook: if the rule in force differs from the one the client was
    // made with, the client is replaced before the next request uses it.
    if (g_uploadClient && g_uploadClient->dialRule() != OvHttpClient::globalDialRule()) dropUploadClient();
    if (!g_uploadClient) g_uploadClient = OvHttpClient::createHttpClient(&m_api);
    return g_uploadClient;
}

QCoro::Task<std::optional<OvJson>> OvUploadEndpoints::instantUpload(std::optional<qint64> uid,
                                                                    std::optional<QString> password, QString fileName,
                                                                    QString fileHash)
{
    // This function is no coroutine itself, and its parameters end when it returns the task. The
    // lambda therefore captures copies; this is captured as a bare pointer, so the endpoint object
    // must outlive the task.
    return OvApiTransport::attempt<std::optional<OvJson>>(
        QStringLiteral("instantUpload"), std::nullopt,
        [=, this]() mutable -> QCoro::Task<std::optional<OvJson>> {
            OvJson body = OvJson::object();
            body["filename"] = toStd(fileName);
            body["file_hash"] = toStd(fileHash);
            OvSecretPostOptions options;
            options.uid = uid;
            options.password = password;
            const std::optional<QString> text =
                co_await m_api.secretPost(QStringLiteral("/file/instant_upload"), std::move(body), options);
            co_return acceptedObject(text);
        },
        QtWarningMsg);
}

QCoro::Task<std::optional<OvJson>> OvUploadEndpoints::uploadFile(std::optional<qint64> uid,
                                                                 std::optional<QString> password, QString fileName,
                                                                 QByteArray fileB64)
{
    return OvApiTransport::attempt<std::optional<OvJson>>(
        QStringLiteral("uploadFile"), std::nullopt,
        [=, this]() mutable -> QCoro::Task<std::optional<OvJson>> {
            OvJson body = OvJson::object();
            body["filename"] = toStd(fileName);
            body["file_b64"] = fileB64.toStdString();
            // Assigning to the captured copy is possible because the lambda is mutable. Base64
            // text takes four characters for three bytes, so holding it twice while the request
            // runs would be costly.
            fileB64 = QByteArray(); // the JSON holds its own copy now
            OvSecretPostOptions options;
            options.uid = uid;
            options.password = password;
            // Set here and for chunks, the two requests of this class whose body carries file
            // content; instantUpload sends only a name and a hash and leaves it at its default.
            options.sealOffThread = true;
            const std::optional<QString> text =
                co_await m_api.secretPost(QStringLiteral("/file/upload_file"), std::move(body), options);
            co_return acceptedObject(text);
        },
        QtWarningMsg);
}

// Runs in steps: seal the body, send it through the upload client, wait for the end or the time
// limit, then decrypt and judge the answer. Failures come back as ApiResult values, and the order
// of the checks decides which code the caller sees.
QCoro::Task<ApiResult<OvJson>> OvUploadEndpoints::uploadChunk(QByteArray chunkB64, int chunkIndex, int chunkTotal,
                                                              QString expectedHash, std::optional<QString> fileId,
                                                              QString fileName, UploadProgress onSendProgress,
                                                              std::optional<QString> password,
                                                              std::optional<qint64> uid)
{
    OvJson body = OvJson::object();
    body["filename"] = toStd(fileName);
    body["chunk_index"] = chunkIndex;
    body["chunk_total"] = chunkTotal;
    body["chunk_data"] = chunkB64.toStdString();
    // Releases this copy once the JSON has its own, before the sealing makes further copies of the
    // data.
    chunkB64 = QByteArray();
    // Without a file id the field is absent.
    if (fileId) body["file_id"] = toStd(*fileId);
    body["expected_hash"] = toStd(expectedHash);
    OvSecretPostOptions options;
    options.uid = uid;
    options.password = password;
    options.sealOffThread = true;
    ApiResult<OvPreparedSecretPostRequest> sealed = co_await apiResultOf(
        m_api._prepareSecretPostRequest(QStringLiteral("/file/chunked_upload"), std::move(body), options));
    if (!sealed.ok()) {
        // The base address or the server key could not be fetched.
        const ApiErrorCode code = sealed.error().code;
        // Other codes say nothing about the connection and are passed on without this report.
        if (code == ApiErrorCode::network || code == ApiErrorCode::timeout) m_api._handleConnectivityFailure();
        co_return ApiResult<OvJson>(sealed.error());
    }
    OvPreparedSecretPostRequest prepared = std::move(*sealed);
    std::exception_ptr failure;

    const OvHttpHeaders headers{{"Content-Type", "application/json"}};
    QNetworkReply* reply = nullptr;
    try {
        reply = uploadClient()->start("POST", QUrl(prepared.url), headers, prepared.envelope);
    } catch (const OvHttpError&) {
        failure = std::current_exception();
    }
    if (failure) co_return ApiResult<OvJson>(apiErrorFrom(failure));
    // The envelope was handed to start(), so this copy can go; prepared.aesKey must stay, as the
    // answer is decrypted with it.
    prepared.envelope = QByteArray();
    // Closing the upload client can delete the reply during the wait. The guard turns null then,
    // whereas the raw pointer would dangle.
    const QPointer<QNetworkReply> guard(reply);
    if (onSendProgress) {
        // Qt ends an upload with a (0, 0) report, which is no progress at all.
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [onSendProgress](qint64 sent, qint64 total) {
            if (sent != 0 || total != 0) onSendProgress(sent, total);
        });
    }
    // The send limit covers the whole exchange; on expiry the request is aborted.
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    // The flag is set before abort(), because abort() emits finished and the code after the wait
    // reads the flag. With reply as context object, the connection ends when the reply is deleted.
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    // 1800 seconds become 1,800,000 ms, half an hour for sending the chunk and receiving the
    // answer.
    timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(kUploadSendTimeout));
    // A reply that has already finished would not emit finished again, and waiting for it would
    // not end.
    if (!reply->isFinished()) {
        auto finished = qCoro(reply, &QNetworkReply::finished);
        co_await finished;
    }
    timer.stop();
    // Must stay ahead of every use of reply below, deleteLater() included.
    if (!guard)
        co_return ApiResult<OvJson>(
            ApiError::failure(ApiErrorCode::refused, QStringLiteral("the upload client was closed")));
    reply->deleteLater();
    // Tested before the HTTP status, since an aborted request would otherwise be reported as a
    // general network error.
    if (timedOut) {
        m_api._handleConnectivityFailure();
        co_return ApiResult<OvJson>(ApiError::failure(
            ApiErrorCode::timeout, QStringLiteral("no answer within %1 s").arg(kUploadSendTimeout.count())));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (isConnectivityError(reply->error())) m_api._handleConnectivityFailure();
        co_return ApiResult<OvJson>(ApiError::failure(ApiErrorCode::network, reply->errorString()));
    }
    // Any HTTP status, even 500, proves that the server was reached, so this comes before the
    // status is judged.
    ServerConnectionStatusService::instance().reportReachable();
    const QByteArray responseBody = reply->readAll();
    if (status.toInt() != 200 || responseBody.isEmpty()) {
        co_return ApiResult<OvJson>(ApiError::failure(
            ApiErrorCode::state, QStringLiteral("uploadChunk: no answer to read (status=%1)").arg(status.toInt())));
    }

    // An answer that does not decrypt is a `crypto` error, one that begins as an object but is no JSON `badReply`.
    std::optional<OvJson> object;
    try {
        object = OvApiTransport::parseJsonMap(OvApiTransport::decryptSecretResponse(responseBody, prepared.aesKey));
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (failure) co_return ApiResult<OvJson>(apiErrorFrom(failure));
    // Called before the null test, so it is also handed an empty optional.
    m_api._captureAuthNote(object);
    if (!object)
        co_return ApiResult<OvJson>(
            ApiError::failure(ApiErrorCode::badReply, QStringLiteral("the reply is not a JSON object")));
    const auto success = object->find("success");
    if (success != object->end() && success->is_boolean() && !success->get<bool>())
        co_return ApiResult<OvJson>(ApiError::fromResponse(*object));
    co_return ApiResult<OvJson>(std::move(*object));
}
