#include "api/ov_http_client.h"

#include <QBuffer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcHttp, "OvHttpClient")

namespace {
std::mutex g_ruleMutex;
std::optional<OvDialRule> g_rule;

int defaultPort(const QUrl& url)
{
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// Waits for a reply's end: its finished signal, or the reply being deleted with
// its client. The wake-up is queued to `context`, an object of the waiting
// coroutine's own, so it still arrives when the reply (or its client) is deleted
// before the next turn; a wake-up queued to the reply would go with it and the
// coroutine would wait for ever.
struct ReplyEnd {
    QNetworkReply* reply;
    QObject* context;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto woken = std::make_shared<bool>(false);
        const auto wake = [waiting, woken] {
            if (*woken) return;
            *woken = true;
            waiting.resume();
        };
        QObject::connect(reply, &QNetworkReply::finished, context, wake, Qt::QueuedConnection);
        QObject::connect(reply, &QObject::destroyed, context, wake, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};
} // namespace

QByteArray OvHttpReply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

OvHttpError::OvHttpError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), m_kind(kind) {}

bool OvDialRule::matchesDomain(const QString& host, const QString& domain)
{
    const QString h = host.trimmed().toLower();
    QString d = domain.trimmed().toLower();
    if (d.startsWith(u'.')) d.remove(0, 1);
    if (d.isEmpty()) return false;
    return h == d || h.endsWith(u'.' + d);
}

bool OvDialRule::appliesTo(const QString& host) const
{
    if (mode == Mode::Complete) return true;
    for (const QString& domain : domains) {
        if (matchesDomain(host, domain)) return true;
    }
    return false;
}

void OvHttpClient::setGlobalDialRule(std::optional<OvDialRule> rule)
{
    std::lock_guard lock(g_ruleMutex);
    g_rule = std::move(rule);
}

std::optional<OvDialRule> OvHttpClient::globalDialRule()
{
    std::lock_guard lock(g_ruleMutex);
    return g_rule;
}

OvHttpClient* OvHttpClient::createHttpClient(QObject* parent)
{
    return new OvHttpClient(globalDialRule(), parent);
}

QNetworkAccessManager* OvHttpClient::newNetworkAccess(QObject* parent)
{
    auto* nam = new QNetworkAccessManager(parent);
    // Connections are always direct, never through a system proxy.
    nam->setProxy(QNetworkProxy::NoProxy);
    return nam;
}

QNetworkReply* OvHttpClient::dial(QNetworkAccessManager* nam, const QByteArray& method, const QUrl& url,
                                  const OvHttpHeaders& headers, const QByteArray& body,
                                  const std::optional<OvDialRule>& rule)
{
    QUrl dialUrl = url;
    QNetworkRequest request;
    const QString host = url.host();
    if (rule && rule->appliesTo(host)) {
        // Dial the override address; the Host header and the TLS name keep the host.
        QString ip = rule->ip;
        if (ip.startsWith(u'[') && ip.endsWith(u']')) ip = ip.mid(1, ip.size() - 2);
        dialUrl.setHost(ip);
        dialUrl.setPort(rule->port.value_or(url.port(defaultPort(url))));
        const int port = url.port(-1);
        const QString hostHeader = port >= 0 ? host + u':' + QString::number(port) : host;
        request.setRawHeader("Host", hostHeader.toUtf8());
        request.setPeerVerifyName(host);
    }
    request.setUrl(dialUrl);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (method == "GET") return nam->get(request);
    if (method == "HEAD") return nam->head(request);
    if (method == "POST") return nam->post(request, body);
    if (method == "PUT") return nam->put(request, body);
    return nam->sendCustomRequest(request, method, body);
}

OvHttpClient::OvHttpClient(std::optional<OvDialRule> rule, QObject* parent)
    : QObject(parent), m_nam(newNetworkAccess(this)), m_rule(std::move(rule))
{}

OvHttpClient::~OvHttpClient()
{
    close();
}

void OvHttpClient::close()
{
    if (m_closed) return;
    m_closed = true;
    const auto open = m_open;
    for (const auto& reply : open) {
        if (reply && !reply->isFinished()) reply->abort();
    }
    m_open.clear();
}

QNetworkReply* OvHttpClient::start(const QByteArray& method, const QUrl& url, const OvHttpHeaders& headers,
                                   const QByteArray& body)
{
    if (m_closed) throw OvHttpError(OvHttpError::Kind::Client, QStringLiteral("HTTP client is closed"));
    if (!url.isValid() || url.host().isEmpty())
        throw OvHttpError(OvHttpError::Kind::Client, QStringLiteral("Invalid URL: ") + url.toString());
    m_open.removeIf([](const QPointer<QNetworkReply>& open) { return open.isNull(); });
    QNetworkReply* reply = dial(m_nam, method, url, headers, body, m_rule);
    m_open.append(reply);
    return reply;
}

QCoro::Task<OvHttpReply> OvHttpClient::send(QByteArray method, QUrl url, OvHttpHeaders headers, QByteArray body,
                                            std::chrono::milliseconds timeout)
{
    QNetworkReply* reply = start(method, url, headers, body);

    // The time limit covers the whole exchange; on expiry the reply is aborted.
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    timer.start(timeout);
    const QPointer<QNetworkReply> watched(reply);
    QObject wakeContext;
    // A named awaiter: GCC 12 may destroy a temporary in a co_await expression twice.
    ReplyEnd end{reply, &wakeContext};
    co_await end;
    timer.stop();
    // The reply goes only with its client (close() and then deletion).
    if (!watched) throw OvHttpError(OvHttpError::Kind::Client, QStringLiteral("HTTP client is closed"));
    m_open.removeAll(watched);
    reply->deleteLater();
    if (timedOut) {
        throw OvHttpError(OvHttpError::Kind::Timeout,
                          QStringLiteral("Request timed out after %1 ms").arg(timeout.count()));
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP answer at all: the socket, TLS or the client itself failed.
        const bool client = reply->error() == QNetworkReply::ProtocolUnknownError ||
                            reply->error() == QNetworkReply::ProtocolInvalidOperationError;
        throw OvHttpError(client ? OvHttpError::Kind::Client : OvHttpError::Kind::Network, reply->errorString());
    }
    OvHttpReply result;
    result.statusCode = status.toInt();
    result.headers = reply->rawHeaderPairs();
    result.body = reply->readAll();
    co_return result;
}
