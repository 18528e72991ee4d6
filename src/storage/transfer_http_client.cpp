/*
 * Hands out streaming replies from an HTTP client of its own and keeps one shared instance for the
 * process. shared() compares the dial rule in force with the one recorded at creation and swaps
 * the instance when they differ. The caller owns each reply that start() returns.
 */
#include "storage/transfer_http_client.h"

#include <QNetworkReply>
#include <QPointer>

namespace {

QPointer<TransferHttpClient> g_shared;
std::optional<OvDialRule> g_sharedRule;

} // namespace

TransferHttpClient::TransferHttpClient(QObject* parent) : QObject(parent), m_http(OvHttpClient::createHttpClient(this))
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
        // Cleared before closing, so code that runs during close() and asks for shared() cannot
        // get the old client.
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
    return std::make_unique<TransferReply>(m_http->start(method, url, headers, body));
}

void TransferHttpClient::close()
{
    m_http->close();
}

bool TransferHttpClient::isClosed() const
{
    return m_http->isClosed();
}
