#include "storage/transfer_http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace {

QPointer<TransferHttpClient> g_shared;
std::optional<OvDialRule> g_sharedRule;

} // namespace

TransferHttpClient::TransferHttpClient(QObject* parent)
    : QObject(parent), m_nam(OvHttpClient::newNetworkAccess(this)), m_rule(OvHttpClient::globalDialRule())
{}

TransferHttpClient::~TransferHttpClient()
{
    close();
}

TransferHttpClient* TransferHttpClient::shared()
{
    const std::optional<OvDialRule> rule = OvHttpClient::globalDialRule();
    if (g_shared && g_sharedRule != rule) {
        // The override changed: what is still open was dialled the old way.
        TransferHttpClient* old = g_shared;
        g_shared = nullptr;
        old->close();
        old->deleteLater();
    }
    if (!g_shared) {
        g_shared = new TransferHttpClient();
        g_sharedRule = rule;
    }
    return g_shared;
}

std::unique_ptr<TransferReply> TransferHttpClient::start(const QByteArray& method, const QUrl& url,
                                                         const OvHttpHeaders& headers, const QByteArray& body)
{
    if (m_closed) throw OvHttpError(OvHttpError::Kind::Client, QStringLiteral("HTTP client is closed"));
    if (!url.isValid() || url.host().isEmpty())
        throw OvHttpError(OvHttpError::Kind::Client, QStringLiteral("Invalid URL: ") + url.toString());
    QNetworkReply* reply = OvHttpClient::dial(m_nam, method, url, headers, body, m_rule);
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
