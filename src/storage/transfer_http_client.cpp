#include "storage/transfer_http_client.h"

#include "api/ov_api_client.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

TransferHttpClient::TransferHttpClient(QObject* parent)
    : QObject(parent), m_nam(new QNetworkAccessManager(this)), m_rule(OvHttpClient::globalDialRule())
{
    m_nam->setProxy(QNetworkProxy::NoProxy);
}

TransferHttpClient::~TransferHttpClient()
{
    close();
}

std::unique_ptr<TransferReply> TransferHttpClient::start(const QByteArray& method, const QUrl& url,
                                                         const OvHttpHeaders& headers, const QByteArray& body)
{
    if (m_closed) throw OvHttpError(OvHttpError::Kind::Client, QStringLiteral("HTTP client is closed"));
    if (!url.isValid() || url.host().isEmpty())
        throw OvHttpError(OvHttpError::Kind::Client, QStringLiteral("Invalid URL: ") + url.toString());
    QNetworkReply* reply = OvApiClient::sendDialled(m_nam, method, url, headers, body, m_rule);
    return std::make_unique<TransferReply>(reply);
}

void TransferHttpClient::close()
{
    if (m_closed) return;
    m_closed = true;
    const auto replies = m_nam->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        if (!reply->isFinished()) reply->abort();
    }
}
