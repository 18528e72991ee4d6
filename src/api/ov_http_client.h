#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

using OvHttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One HTTP reply: whatever its status, the body is read.
struct OvHttpReply {
    int statusCode = 0;
    OvHttpHeaders headers; // as received
    QByteArray body;

    // A header by name, compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    // The body as UTF-8, malformed sequences replaced.
    QString text() const { return QString::fromUtf8(body); }
};

// A transport failure: the time limit ran out, the socket failed, or the HTTP
// client itself refused the request. Connectivity failures are reported to the
// connection status by the API client.
class OvHttpError : public std::runtime_error
{
public:
    enum class Kind { Timeout, Network, Client };
    OvHttpError(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Where a connection is dialled when an address override applies: the IP (and
// maybe the port) to dial, while URL, Host header and TLS name keep the host.
struct OvDialRule {
    enum class Mode { Complete, Mixed };
    Mode mode = Mode::Complete;
    QStringList domains;     // for Mixed
    QString ip;              // IPv4 or a bracketed IPv6 literal
    std::optional<int> port; // dial this port instead of the URL's

    bool appliesTo(const QString& host) const;
    static bool matchesDomain(const QString& host, const QString& domain);
    friend bool operator==(const OvDialRule&, const OvDialRule&) = default;
};

// The HTTP client every request goes through (one network path, so that proxy
// and address overrides cannot miss a request): whole exchanges with a time
// limit (send) and streamed ones (start). Built by createHttpClient with the
// process-wide dial rule fixed at creation. No other file of the program makes
// a QNetworkAccessManager (scripts/check-network-door.sh).
class OvHttpClient : public QObject
{
    Q_OBJECT
public:
    ~OvHttpClient() override;

    // The process-wide override: clients created afterwards dial through it.
    static void setGlobalDialRule(std::optional<OvDialRule> rule);
    static std::optional<OvDialRule> globalDialRule();
    static OvHttpClient* createHttpClient(QObject* parent = nullptr);

    // GET, POST, HEAD … with a total time limit. Throws OvHttpError on a
    // transport failure or when the client was closed.
    QCoro::Task<OvHttpReply> send(QByteArray method, QUrl url, OvHttpHeaders headers, QByteArray body,
                                  std::chrono::milliseconds timeout);

    // A streaming request (downloads, the media proxy, chunk uploads): the caller
    // reads the reply as it arrives, applies its own time limit and deletes the
    // reply (deleteLater) when done. Closing the client aborts it. Throws
    // OvHttpError when the client was closed or the URL is unusable.
    QNetworkReply* start(const QByteArray& method, const QUrl& url, const OvHttpHeaders& headers = {},
                         const QByteArray& body = {});

    // Aborts every open request; the client refuses new ones afterwards.
    void close();
    bool isClosed() const { return m_closed; }
    std::optional<OvDialRule> dialRule() const { return m_rule; }

private:
    explicit OvHttpClient(std::optional<OvDialRule> rule, QObject* parent);

    // The one place of the program that makes a QNetworkAccessManager (direct
    // connections, never a system proxy) and dials a request: the rule's IP
    // (and port) is dialled while URL, Host header and TLS name keep the host.
    static QNetworkAccessManager* newNetworkAccess(QObject* parent);
    static QNetworkReply* dial(QNetworkAccessManager* nam, const QByteArray& method, const QUrl& url,
                               const OvHttpHeaders& headers, const QByteArray& body,
                               const std::optional<OvDialRule>& rule);

    QNetworkAccessManager* m_nam = nullptr;
    std::optional<OvDialRule> m_rule;
    QList<QPointer<QNetworkReply>> m_open;
    bool m_closed = false;
};
