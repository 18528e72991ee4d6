#pragma once

#include "api/ov_http_client.h"
#include "storage/transfer_reply.h"

#include <QObject>

#include <memory>

// The HTTP client of file transfers whose bodies are streamed (downloads, the
// file cache, the media proxy). It streams through an OvHttpClient of its own,
// so it dials through the address override that was in force when it was
// created, like every client of the program, and never through a system proxy.
class TransferHttpClient : public QObject
{
    Q_OBJECT
public:
    explicit TransferHttpClient(QObject* parent = nullptr);
    ~TransferHttpClient() override;

    // The process-wide client of small fetches (sticker files, text previews):
    // built again, and the old one closed, when the address override changed.
    static TransferHttpClient* shared();

    // Starts a request (redirects that are not less safe are followed). Throws
    // OvHttpError when the client is closed or the address is unusable.
    std::unique_ptr<TransferReply> start(const QByteArray& method, const QUrl& url, const OvHttpHeaders& headers = {},
                                         const QByteArray& body = {});

    // Aborts every open request at once; the client refuses new ones afterwards.
    void close();
    bool isClosed() const;

private:
    OvHttpClient* m_http = nullptr;
};
