#pragma once

#include "api/ov_http_client.h"
#include "storage/transfer_reply.h"

#include <QDateTime>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TransferHttpClient;

// One fetched file as the disk cache manager stores it: the status and what the
// headers say, with the body still to be read from `body`.
struct FileServiceResponse {
    int statusCode = 0;
    std::shared_ptr<TransferReply> body;
    std::optional<qint64> contentLength;
    QString eTag;
    QString fileExtension; // with its dot, from the media type; empty when unknown
    QDateTime validTill;
};

// The disk cache's plain HTTP fetch. A response is valid for the max-age of its
// Cache-Control header, not at all with "no-cache", and 7 days when it says nothing.
class HttpFileService
{
public:
    // Longest wait for the headers and between two pieces of the body.
    static constexpr std::chrono::seconds kStallLimit{60};

    explicit HttpFileService(std::function<QDateTime()> clock = {});
    virtual ~HttpFileService();
    HttpFileService(const HttpFileService&) = delete;
    HttpFileService& operator=(const HttpFileService&) = delete;

    // Throws OvHttpError when no answer comes.
    virtual QCoro::Task<FileServiceResponse> get(QString url, OvHttpHeaders headers = {});

    static QDateTime validTillFromHeaders(const QByteArray& cacheControl, const QDateTime& received);

protected:
    QDateTime now() const;

private:
    TransferHttpClient* client();

    std::function<QDateTime()> m_clock;
};
