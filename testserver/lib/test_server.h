#pragma once

#include "base/ov_json.h"
#include "http_message.h"
#include "test_data.h"
#include "token_store.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QStringList>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>

class QTcpServer;
class QSslSocket;

namespace ovtest {

class HttpConnection;
class ServerCrypto;
class TestCa;
class TlsListener;
class WsServer;

struct TestServerOptions {
    quint16 httpPort = 0; // 0: an ephemeral port
    quint16 tlsPort = 0;
    bool enableTls = true;
    QStringList tlsHostNames = {QStringLiteral("localhost"), QStringLiteral("orvane.test")};
    // Where the demo keeps its server key and issued access tokens across
    // starts; empty: a new key and no tokens at every start.
    QString stateDir;
};

// The local test server: speaks the chat server's HTTP API (plain routes and
// the encrypted envelope) on 127.0.0.1 only, over HTTP and TLS. Tests start it
// in-process on ephemeral ports; everything runs on the thread that owns it.
class TestServer : public QObject
{
    Q_OBJECT
public:
    using Options = TestServerOptions;
    using HttpRequest = ovtest::HttpRequest;
    using HttpResponse = ovtest::HttpResponse;

    struct EnvelopeRequest {
        QString path;
        OvJson body;               // the decrypted inner body, keys in their order
        std::optional<qint64> uid; // the authenticated user (handlers that require authentication)
        QString token;             // the token of the token form, else empty
    };
    struct EnvelopeReply {
        int status = 200;
        std::optional<OvJson> json;
        QByteArray text; // the bare reply text (e.g. "True") when json is empty

        static EnvelopeReply ok(OvJson json);
        static EnvelopeReply bare(QByteArray text);
        // {"error": code, "error_message": message, "error_detail": detail or message}
        static EnvelopeReply error(QString code, QString message, int status = 200, QString detail = {});
        QByteArray replyText() const;
    };
    using EnvelopeHandler = std::function<EnvelopeReply(const EnvelopeRequest&)>;
    using PlainHandler = std::function<HttpResponse(const HttpRequest&)>;

    struct RecordedRequest {
        QByteArray method;
        QString path;
        QString query;                        // as sent, without "?"
        QMap<QByteArray, QByteArray> headers; // lower-case names
        bool tls = false;
        bool encrypted = false; // an envelope that decrypted
        OvJson inner;           // its inner body, keys in their order
        QByteArray rawBody;
        int replyStatus = -1; // -1 while the reply is pending, 0 when the connection was dropped
    };

    // Consumed one per matching request (exact path), `times` times.
    struct Fault {
        int delayMs = 0;
        int status = 0;                    // overrides the reply status when not 0
        bool dropConnection = false;       // close without a reply
        bool plainBody = false;            // the reply text goes out as is, not encrypted
        std::optional<QByteArray> rawBody; // the reply body is exactly these bytes
        int times = 1;
    };

    explicit TestServer(QObject* parent = nullptr);
    ~TestServer() override;

    // Generates the RSA key (and the test CA with its server certificate) and
    // listens on 127.0.0.1. False when a port cannot be bound.
    bool start(const Options& options = {});
    void stop();
    bool isRunning() const;

    quint16 httpPort() const;
    quint16 tlsPort() const;
    QString httpBaseUrl() const;                                                 // "http://127.0.0.1:<port>"
    QString tlsBaseUrl(const QString& host = QStringLiteral("localhost")) const; // "https://<host>:<port>"

    // The real-time (WebSocket) listener beside the HTTP one; its port is "/info" "port_tcp".
    WsServer& ws() { return *m_ws; }
    // How the real-time side previews a quoted message (set by the message routes).
    void setQuotePreviewer(std::function<OvJson(qint64 mid)> previewer) { m_quotePreviewer = std::move(previewer); }
    quint16 wsPort() const;

    QString publicKeyPem() const;
    // Serves body on "/get_rsa_pub" instead of the real key (nullopt: the real key again).
    void setServedPublicKeyPem(std::optional<QByteArray> body);
    QSslCertificate caCertificate() const;
    QString lastTlsServerName() const { return m_lastTlsServerName; }
    int connectionCount() const { return m_connectionCount; } // accepted HTTP and TLS connections

    OvJson& info() { return m_info; }
    void setInfoStatus(int status) { m_infoStatus = status; }

    // Accounts and tokens. addUser returns -1 when the name is taken.
    qint64 addUser(const QString& username, const QString& password, const QString& stat = QStringLiteral("user"),
                   const QString& email = {});
    QString issueToken(qint64 uid, int ttlSeconds = 3600);
    void expireToken(const QString& token);
    void expireAllTokens();
    TestData& data() { return m_data; }
    TokenStore& tokens() { return m_tokens; }

    // Registration. The answer a captcha picture shows (empty once used or
    // unknown); the e-mailed code of a pending account (empty when none).
    // issueActivationCode makes the account pending with a fresh six-digit
    // code (or the one set with setNextActivationCode) and announces it.
    QString captchaAnswer(const QString& stamp);
    QString activationCode(qint64 uid);
    QString issueActivationCode(qint64 uid);
    void setNextActivationCode(const QString& code);

    bool seedFromFile(const QString& path, QString* error = nullptr);
    void seed(const OvJson& data);

    // A later registration of the same path (and method) replaces the earlier one.
    void onEnvelope(const QString& path, EnvelopeHandler handler, bool requiresAuth = true);
    void onPlain(const QByteArray& method, const QString& pathOrPrefix, PlainHandler handler, bool prefix = false);

    // Per-server state of an endpoint family, created on first use.
    template <typename T>
    T& state()
    {
        auto& slot = m_states[std::type_index(typeid(T))];
        if (!slot.has_value()) slot = std::make_shared<T>();
        return *std::any_cast<std::shared_ptr<T>&>(slot);
    }

    QList<RecordedRequest> requests() const;
    void clearRequests();
    int requestCount(const QString& path) const;

    void injectFault(const QString& path, const Fault& fault);
    void clearFaults();

Q_SIGNALS:
    void requestRecorded(const QString& path);
    // The stand-ins for the mails with the activation and password reset codes.
    void activationCodeIssued(qint64 uid, const QString& username, const QString& code);
    void passwordResetCodeIssued(const QString& email, const QString& code);

private:
    struct PlainRoute {
        QByteArray method;
        QString path;
        bool prefix = false;
        PlainHandler handler;
    };
    struct EnvelopeRoute {
        EnvelopeHandler handler;
        bool requiresAuth = true;
    };
    struct Pending; // one request between receipt and reply

    void registerBuiltInRoutes();
    void acceptHttp();
    void acceptTls(QSslSocket* socket);
    void adopt(HttpConnection* connection);
    void handle(HttpConnection* connection, const HttpRequest& request);
    void finish(QPointer<HttpConnection> connection, std::shared_ptr<Pending> pending);
    HttpResponse respondTo(Pending& pending);
    HttpResponse respondToEnvelope(Pending& pending);
    std::optional<EnvelopeReply> authenticate(EnvelopeRequest& request) const;
    const PlainRoute* findPlainRoute(const QByteArray& method, const QString& path) const;
    std::optional<Fault> takeFault(const QString& path);
    void setReplyStatus(quint64 serial, int status);

    std::unique_ptr<ServerCrypto> m_crypto;
    std::unique_ptr<TestCa> m_ca;
    QTcpServer* m_http = nullptr;
    TlsListener* m_tls = nullptr;
    QList<QPointer<HttpConnection>> m_connections;
    int m_connectionCount = 0;
    QString m_lastTlsServerName;

    OvJson m_info;
    int m_infoStatus = 200;
    std::optional<QByteArray> m_servedPem;
    TestData m_data;
    TokenStore m_tokens;

    std::unordered_map<std::type_index, std::any> m_states;
    QList<PlainRoute> m_plainRoutes;
    QHash<QString, EnvelopeRoute> m_envelopeRoutes;
    QHash<QString, QList<Fault>> m_faults;
    QList<RecordedRequest> m_requests;
    QList<quint64> m_requestSerials; // parallel to m_requests
    quint64 m_nextSerial = 1;
    WsServer* m_ws = nullptr;
    std::function<OvJson(qint64 mid)> m_quotePreviewer;
};

} // namespace ovtest
