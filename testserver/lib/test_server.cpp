/*
 * Accepts HTTP, TLS and WebSocket clients on the loopback address and answers their requests from
 * tables of registered handlers. Both kinds of HTTP connection go through adopt(), and every
 * request then passes through handle(), which records it and takes at most one injected fault, and
 * finish(), which builds and sends the reply. A POST with no matching plain route is treated as an
 * encrypted envelope: it is decoded, authenticated if its route asks for that, and answered under
 * the AES key it carried. The key pair must exist before requests arrive, so start() makes it
 * before opening a listener.
 */
#include "test_server.h"

#include "route_families.h"

#include "envelope_codec.h"
#include "http_connection.h"
#include "server_crypto.h"
#include "server_info.h"
#include "test_ca.h"
#include "tls_listener.h"
#include "ws_server.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTestServer, "TestServer")

namespace ovtest {

// Held by shared_ptr because a delayed reply outlives the call to handle() that created it. An
// empty envelope with isEnvelope set means the body could not be decoded, which is a different
// case from a plain request.
struct TestServer::Pending {
    HttpRequest request;
    quint64 serial = 0;
    std::optional<Fault> fault;
    bool isEnvelope = false;
    std::optional<EnvelopeCodec::Request> envelope;
};

namespace {

// Goes out as plain JSON with HTTP 400: without a decoded envelope there is no AES key to encrypt
// a reply with.
HttpResponse badEnvelope()
{
    OvJson body = OvJson::object();
    body["error"] = "BAD_REQUEST";
    body["error_message"] = "Malformed request";
    body["error_detail"] = "The request body is not a readable encrypted envelope";
    return HttpResponse::json(400, dumpJsonBytes(body));
}

// Accepts the uid as a JSON integer or as decimal text, so 42 and "42" both give 42. A missing
// key, a fraction such as 42.5 or text such as "4x" gives nullopt, and callers cannot tell these
// cases apart.
std::optional<qint64> uidValue(const OvJson& body)
{
    const auto it = body.find("uid");
    if (it == body.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_string()) {
        bool ok = false;
        const qint64 uid = fromStd(it->get<std::string>()).toLongLong(&ok);
        if (ok) return uid;
    }
    return std::nullopt;
}

} // namespace

TestServer::EnvelopeReply TestServer::EnvelopeReply::ok(OvJson json)
{
    EnvelopeReply reply;
    reply.json = std::move(json);
    return reply;
}

TestServer::EnvelopeReply TestServer::EnvelopeReply::bare(QByteArray text)
{
    EnvelopeReply reply;
    reply.text = std::move(text);
    return reply;
}

// The status defaults to 200, so a client has to look at the "error" key rather than at the HTTP
// status. An empty detail repeats the message, so "error_detail" is present in each error reply.
TestServer::EnvelopeReply TestServer::EnvelopeReply::error(QString code, QString message, int status, QString detail)
{
    OvJson body = OvJson::object();
    body["error"] = toStd(code);
    body["error_message"] = toStd(message);
    body["error_detail"] = toStd(detail.isEmpty() ? message : detail);
    EnvelopeReply reply = ok(std::move(body));
    reply.status = status;
    return reply;
}

// A set json wins over text, even when it holds an empty object or a JSON null; text counts only
// when json is nullopt.
QByteArray TestServer::EnvelopeReply::replyText() const
{
    return json ? dumpJsonBytes(*json) : text;
}

TestServer::TestServer(QObject* parent) : QObject(parent), m_info(defaultServerInfo(0))
{
    registerBuiltInRoutes();
}

TestServer::~TestServer()
{
    stop();
}

// Runs in the constructor, so routes exist before start() and a later onPlain() for the same path
// replaces the built-in one. The handlers read the members at request time, which lets a test
// change the info or the served key while the server runs.
void TestServer::registerBuiltInRoutes()
{
    onPlain("GET", QStringLiteral("/info"), [this](const HttpRequest&) {
        // A status outside 200 to 299 replaces the JSON with the reason phrase as text: with 503
        // the client gets no server info at all.
        if (m_infoStatus < 200 || m_infoStatus > 299)
            return HttpResponse::text(m_infoStatus, HttpConnection::reasonPhrase(m_infoStatus) + '\n');
        return HttpResponse::json(m_infoStatus, dumpJsonBytes(m_info));
    });
    onPlain("GET", QStringLiteral("/get_rsa_pub"), [this](const HttpRequest&) {
        // Only nullopt falls back to the real key; a body that is set but empty is served as an
        // empty reply.
        return HttpResponse::text(200, m_servedPem.value_or(publicKeyPem().toUtf8()));
    });
    registerAllRouteFamilies(*this);
}

bool TestServer::start(const Options& options)
{
    if (isRunning()) {
        qCWarning(lcTestServer) << "TestServer is already running";
        return false;
    }
    // Each start makes a new ServerCrypto. m_http is still null at this point, so the early
    // returns below need no stop() and leave isRunning() false.
    m_crypto = std::make_unique<ServerCrypto>();
    if (options.stateDir.isEmpty()) {
        if (!m_crypto->generateKey(2048)) return false;
    } else {
        if (!m_crypto->loadOrCreateKey(options.stateDir + QStringLiteral("/server_key.pem"))) return false;
        m_tokens.setFile(options.stateDir + QStringLiteral("/access_tokens.json"));
    }

    m_http = new QTcpServer(this);
    // From here on m_http is set and isRunning() reports true, so each later failure has to go
    // through stop() to take down what was already opened.
    connect(m_http, &QTcpServer::newConnection, this, &TestServer::acceptHttp);
    if (!m_http->listen(QHostAddress::LocalHost, options.httpPort)) {
        qCWarning(lcTestServer) << "TestServer cannot listen on 127.0.0.1 port" << options.httpPort << ":"
                                << m_http->errorString();
        stop();
        return false;
    }
    // The port is read back from the socket because a requested port of 0 lets the system choose
    // one. Clients find the real number in "/info".
    m_info["port_api"] = m_http->serverPort();

    // Needs the key pair from above and works with the same accounts and tokens as the HTTP side.
    // The previewer is handed over here, so one set with setQuotePreviewer() while the server runs
    // waits for the next start.
    m_ws = new WsServer(*m_crypto, m_data, m_tokens, this);
    m_ws->setQuotePreviewer(m_quotePreviewer);
    m_ws->setFileDescriber([this](const QString& hash) { return storedFileInfo(*this, hash); });
    // Calls go between friends only.
    m_ws->setCallGate([this](qint64 fromUid, qint64 toUid) {
        // An empty string lets the call through; other text is the reason for refusing it.
        return areFriends(*this, fromUid, toUid) ? QString() : QStringLiteral("not_friends");
    });
    if (!m_ws->listen()) {
        stop();
        return false;
    }
    m_info["port_tcp"] = m_ws->port();
    connect(m_ws, &WsServer::signedIn, this, [this](qint64 uid) {
        // Only a user's first live connection is announced. When a second device signs in the
        // count is 2 and nothing more is sent.
        if (m_ws->signedInConnections(uid) == 1) announceSignedIn(*this, uid);
    });
    connect(m_ws, &WsServer::signedOut, this, [this](qint64 uid) { announceSignedOut(*this, uid); });
    // The socket's read reports move the reader's read position.
    connect(m_ws, &WsServer::packetReceived, this, [this](std::optional<qint64> uid, const OvJson& packet) {
        // Packets from a connection that has not signed in carry no uid and are ignored here.
        if (uid && jsonString(packet, "type") == QStringLiteral("message.read")) applyReadReport(*this, *uid, packet);
    });

    if (options.enableTls) {
        m_ca = std::make_unique<TestCa>();
        if (!m_ca->generate(options.tlsHostNames)) {
            stop();
            return false;
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(m_ca->leafCertificate());
        configuration.setPrivateKey(m_ca->leafKey());
        // The server does not ask clients for a certificate of their own.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
        m_tls = new TlsListener(this);
        m_tls->setServerConfiguration(configuration);
        connect(m_tls, &TlsListener::clientHelloRead, this,
                [this](const QString& name) { m_lastTlsServerName = name; });
        connect(m_tls, &TlsListener::tlsConnection, this, &TestServer::acceptTls);
        if (!m_tls->listen(QHostAddress::LocalHost, options.tlsPort)) {
            qCWarning(lcTestServer) << "TestServer cannot listen on 127.0.0.1 port" << options.tlsPort << ":"
                                    << m_tls->errorString();
            stop();
            return false;
        }
    }
    return true;
}

// Each pointer is tested first, so this also cleans up after a start() that failed halfway, and a
// second call does nothing. Accounts, tokens, routes, faults and recorded requests stay for the
// next start.
void TestServer::stop()
{
    if (m_ws) {
        m_ws->close();
        delete m_ws;
        m_ws = nullptr;
    }
    if (m_http) {
        m_http->close();
        delete m_http;
        m_http = nullptr;
    }
    if (m_tls) {
        m_tls->close();
        // close() only ends listening; connections still waiting for their ClientHello have to be
        // dropped separately.
        m_tls->abortPending();
        delete m_tls;
        m_tls = nullptr;
    }
    // The loop runs over a copy because the closed signal removes entries from m_connections,
    // which would otherwise change during the walk.
    const QList<QPointer<HttpConnection>> connections = m_connections;
    m_connections.clear();
    for (const QPointer<HttpConnection>& connection : connections) {
        if (connection) connection->drop();
    }
}

bool TestServer::isRunning() const
{
    return m_http != nullptr;
}

// Gives 0 while the listener does not exist, and httpBaseUrl() then ends in ":0".
quint16 TestServer::httpPort() const
{
    return m_http ? m_http->serverPort() : 0;
}

quint16 TestServer::wsPort() const
{
    return m_ws ? m_ws->port() : 0;
}

quint16 TestServer::tlsPort() const
{
    return m_tls ? m_tls->serverPort() : 0;
}

QString TestServer::httpBaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(httpPort());
}

QString TestServer::tlsBaseUrl(const QString& host) const
{
    return QStringLiteral("https://%1:%2").arg(host).arg(tlsPort());
}

QString TestServer::publicKeyPem() const
{
    return m_crypto ? QString::fromLatin1(m_crypto->publicKeyPem()) : QString();
}

void TestServer::setServedPublicKeyPem(std::optional<QByteArray> body)
{
    m_servedPem = std::move(body);
}

// A null certificate until a start with TLS has created the CA. stop() keeps the CA, so the
// certificate can still be read afterwards.
QSslCertificate TestServer::caCertificate() const
{
    return m_ca ? m_ca->caCertificate() : QSslCertificate();
}

qint64 TestServer::addUser(const QString& username, const QString& password, const QString& stat, const QString& email)
{
    return m_data.addUser(username, password, stat, email);
}

QString TestServer::issueToken(qint64 uid, int ttlSeconds)
{
    return m_tokens.issue(uid, ttlSeconds);
}

void TestServer::expireToken(const QString& token)
{
    m_tokens.expire(token);
}

void TestServer::expireAllTokens()
{
    m_tokens.expireAll();
}

// Reports through error which step failed: opening the file, parsing it, or loading its contents
// into the test data. error may be null.
bool TestServer::seedFromFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const std::optional<OvJson> data = parseJson(file.readAll());
    if (!data) {
        if (error) *error = QStringLiteral("%1 is not valid JSON").arg(path);
        return false;
    }
    return m_data.load(*data, error);
}

// A refusal is only logged, so a caller that must know about it should use seedFromFile().
void TestServer::seed(const OvJson& data)
{
    QString error;
    if (!m_data.load(data, &error)) qCWarning(lcTestServer) << "TestServer seed data refused:" << error;
}

// Matches the exact path only. A plain POST route that covers the same path, even by prefix, takes
// precedence, because handle() looks for plain routes first.
void TestServer::onEnvelope(const QString& path, EnvelopeHandler handler, bool requiresAuth)
{
    m_envelopeRoutes.insert(path, {std::move(handler), requiresAuth});
}

// Method, path and the prefix flag together identify a route, so an exact "/files" and a prefix
// "/files" can stand side by side. The method is stored in upper case, the form in which requests
// are compared.
void TestServer::onPlain(const QByteArray& method, const QString& pathOrPrefix, PlainHandler handler, bool prefix)
{
    PlainRoute route{method.toUpper(), pathOrPrefix, prefix, std::move(handler)};
    for (PlainRoute& existing : m_plainRoutes) {
        if (existing.method == route.method && existing.path == route.path && existing.prefix == route.prefix) {
            existing = std::move(route);
            return;
        }
    }
    m_plainRoutes.append(std::move(route));
}

QList<TestServer::RecordedRequest> TestServer::requests() const
{
    return m_requests;
}

// Both lists are emptied together, since setReplyStatus() uses a position in one as an index into
// the other.
void TestServer::clearRequests()
{
    m_requests.clear();
    m_requestSerials.clear();
}

int TestServer::requestCount(const QString& path) const
{
    return static_cast<int>(std::count_if(m_requests.cbegin(), m_requests.cend(),
                                          [&](const RecordedRequest& r) { return r.path == path; }));
}

// Faults for one path queue up in order: after one with times 2 and one with times 1, the first
// two requests get the first fault and the third gets the second. A count of 0 or less is ignored.
void TestServer::injectFault(const QString& path, const Fault& fault)
{
    if (fault.times > 0) m_faults[path].append(fault);
}

void TestServer::clearFaults()
{
    m_faults.clear();
}

std::optional<TestServer::Fault> TestServer::takeFault(const QString& path)
{
    const auto it = m_faults.find(path);
    if (it == m_faults.end() || it->isEmpty()) return std::nullopt;
    // Copied before the count goes down, because removing the first entry would destroy the
    // original.
    Fault fault = it->first();
    if (--it->first().times <= 0) it->removeFirst();
    if (it->isEmpty()) m_faults.erase(it);
    return fault;
}

void TestServer::acceptHttp()
{
    while (m_http && m_http->hasPendingConnections())
        adopt(new HttpConnection(m_http->nextPendingConnection(), false, this));
}

void TestServer::acceptTls(QSslSocket* socket)
{
    adopt(new HttpConnection(socket, true, this));
}

// The count only grows, while m_connections holds just the live connections. The list keeps
// QPointers, so an entry whose connection has been deleted reads as null.
void TestServer::adopt(HttpConnection* connection)
{
    ++m_connectionCount;
    m_connections.append(connection);
    connect(connection, &HttpConnection::requestReceived, this,
            [this, connection](const HttpRequest& request) { handle(connection, request); });
    connect(connection, &HttpConnection::closed, this,
            [this, connection] { m_connections.removeAll(QPointer<HttpConnection>(connection)); });
}

// Recording and decoding happen on receipt, before any delay, so a test sees the request even if
// its reply comes late or never.
void TestServer::handle(HttpConnection* connection, const HttpRequest& request)
{
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    pending->serial = m_nextSerial++;
    // Other methods never count as envelopes; respondTo() answers those that have no plain route
    // with 404 or 405.
    pending->isEnvelope = request.method == "POST" && !findPlainRoute(request.method, request.path);

    RecordedRequest record;
    record.method = request.method;
    record.path = request.path;
    const qsizetype queryStart = request.target.indexOf('?');
    // A target of "/a?x=1" records "x=1". The query is not percent-decoded.
    if (queryStart >= 0) record.query = QString::fromUtf8(request.target.mid(queryStart + 1));
    record.headers = request.headers;
    record.tls = request.tls;
    record.rawBody = request.body;
    if (pending->isEnvelope) {
        pending->envelope = EnvelopeCodec::decode(*m_crypto, request.body);
        if (pending->envelope) {
            record.encrypted = true;
            record.inner = pending->envelope->inner;
        }
    }
    // The record and its serial must be appended together to keep the two lists parallel.
    m_requests.append(record);
    m_requestSerials.append(pending->serial);
    qCDebug(lcTestServer) << "TestServer request" << request.method << request.path;
    Q_EMIT requestRecorded(request.path);

    // Taken after the signal, so a directly connected slot can still inject a fault for this very
    // request. Taking it before the delay ties faults to the order of arrival, not to the order of
    // replies.
    pending->fault = takeFault(request.path);
    // The client may disconnect during the delay; the guard then turns null instead of dangling.
    const QPointer<HttpConnection> guard(connection);
    if (pending->fault && pending->fault->delayMs > 0)
        QTimer::singleShot(pending->fault->delayMs, this, [this, guard, pending] { finish(guard, pending); });
    else
        finish(guard, pending);
}

// A dropped request returns before respondTo(), so its handler never runs. With a status or body
// fault the handler does run, and its effects on the data remain although the client sees
// something else.
void TestServer::finish(QPointer<HttpConnection> connection, std::shared_ptr<Pending> pending)
{
    if (!connection) {
        setReplyStatus(pending->serial, 0); // the client went away first
        return;
    }
    if (pending->fault && pending->fault->dropConnection) {
        setReplyStatus(pending->serial, 0);
        connection->drop();
        return;
    }
    HttpResponse response = respondTo(*pending);
    // Status and body are overridden separately. A raw body also replaces an encrypted one, so the
    // client receives exactly those bytes.
    if (pending->fault && pending->fault->status != 0) response.status = pending->fault->status;
    if (pending->fault && pending->fault->rawBody) response.body = *pending->fault->rawBody;
    setReplyStatus(pending->serial, response.status);
    connection->respond(response);
}

// Looks up by serial because positions shift. If clearRequests() runs while serial 5 is delayed,
// the next request, serial 6, takes index 0; the late reply to 5 then finds nothing and leaves
// that record alone.
void TestServer::setReplyStatus(quint64 serial, int status)
{
    const qsizetype index = m_requestSerials.indexOf(serial);
    if (index >= 0) m_requests[index].replyStatus = status;
}

// Within one method an exact path beats a prefix, and the longest prefix beats shorter ones:
// "/files/a/b" goes to "/files/a/" rather than "/files/". The pointer refers into m_plainRoutes
// and does not survive a change to that list.
const TestServer::PlainRoute* TestServer::findPlainRoute(const QByteArray& method, const QString& path) const
{
    const PlainRoute* best = nullptr;
    // HEAD falls back to GET routes only if no HEAD route matches, so even a HEAD prefix wins over
    // an exact GET path.
    for (const QByteArray& wanted : method == "HEAD" ? QList<QByteArray>{"HEAD", "GET"} : QList<QByteArray>{method}) {
        for (const PlainRoute& route : m_plainRoutes) {
            if (route.method != wanted) continue;
            if (!route.prefix && route.path == path) return &route;
            if (route.prefix && path.startsWith(route.path) && (!best || route.path.size() > best->path.size()))
                best = &route;
        }
        if (best) return best;
    }
    return nullptr;
}

HttpResponse TestServer::respondTo(Pending& pending)
{
    if (pending.isEnvelope) return respondToEnvelope(pending);
    const HttpRequest& request = pending.request;
    if (const PlainRoute* route = findPlainRoute(request.method, request.path)) {
        // A handler that throws a std::exception costs its client a 500 instead of unwinding into
        // the event loop.
        try {
            return route->handler(request);
        } catch (const std::exception& e) {
            qCWarning(lcTestServer) << "TestServer handler of" << request.path << "failed:" << e.what();
            return HttpResponse::text(500, "Internal Server Error\n");
        }
    }
    // Reached by other methods than POST: a GET on an envelope path gets 405, while an unknown
    // path gets 404.
    if (m_envelopeRoutes.contains(request.path)) return HttpResponse::text(405, "Method Not Allowed\n");
    return HttpResponse::text(404, "Not Found\n");
}

// Once the envelope is decoded, each outcome, including an unknown path, a refused sign-in or a
// handler that throws, becomes an EnvelopeReply and leaves through the same encryption step.
HttpResponse TestServer::respondToEnvelope(Pending& pending)
{
    if (!pending.envelope) return badEnvelope();
    // uid and token start out empty and are filled in by authenticate(), so handlers on routes
    // without authentication find them unset.
    EnvelopeRequest request{pending.request.path, pending.envelope->inner, std::nullopt, {}};
    EnvelopeReply reply;
    const auto route = m_envelopeRoutes.constFind(request.path);
    if (route == m_envelopeRoutes.constEnd()) {
        reply = EnvelopeReply::error(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Resource not found"), 404,
                                     QStringLiteral("No endpoint at %1").arg(request.path));
    } else if (const auto refused = route->requiresAuth ? authenticate(request) : std::nullopt) {
        reply = *refused;
    } else {
        try {
            reply = route->handler(request);
        } catch (const std::exception& e) {
            qCWarning(lcTestServer) << "TestServer handler of" << request.path << "failed:" << e.what();
            reply = EnvelopeReply::error(QStringLiteral("SERVER_ERROR"), QStringLiteral("Internal server error"), 500);
        }
    }
    const QByteArray text = reply.replyText();
    // The fault skips only the encryption; status and text are what the handler produced.
    if (pending.fault && pending.fault->plainBody)
        return HttpResponse::text(reply.status, text, reply.json ? "application/json" : "text/plain; charset=utf-8");
    return HttpResponse::json(reply.status, EnvelopeCodec::encodeReply(text, pending.envelope->aesKey));
}

// Returns nullopt on success, after filling in request.uid, and otherwise the reply to send.
// Refusals use HTTP 200 and carry the failure in the error code.
std::optional<TestServer::EnvelopeReply> TestServer::authenticate(EnvelopeRequest& request) const
{
    const auto failed = [](const QString& detail) {
        return EnvelopeReply::error(QStringLiteral("AUTH_FAILED"), QStringLiteral("Authentication failed"), 200,
                                    detail);
    };
    const OvJson& body = request.body;
    const std::optional<qint64> uid = uidValue(body);
    // The mere presence of "token" selects the token form. A bad token is refused even when a
    // valid uid and password came with it.
    if (body.contains("token")) {
        const std::optional<QString> token = jsonString(body, "token");
        if (!token) return failed(QStringLiteral("The token is not a text"));
        request.token = *token;
        const TokenStore::Lookup lookup = m_tokens.lookup(*token);
        if (lookup.state == TokenStore::State::Unknown) return failed(QStringLiteral("The token is not known"));
        if (lookup.state == TokenStore::State::Expired)
            return EnvelopeReply::error(QStringLiteral("AUTH_TOKEN_EXPIRED"),
                                        QStringLiteral("Login session has expired"), 200,
                                        QStringLiteral("The access token has expired; sign in again"));
        // The uid is optional beside a token but must agree when sent. An unreadable one such as
        // "4x" is nullopt here, differs from the owner's uid and is refused too.
        if (body.contains("uid") && uid != lookup.uid)
            return failed(QStringLiteral("The token belongs to another user"));
        request.uid = lookup.uid;
        return std::nullopt;
    }
    const std::optional<QString> password = jsonString(body, "password");
    if (!uid || !password) return failed(QStringLiteral("No token and no user id with password were sent"));
    if (!m_data.checkPassword(*uid, *password)) return failed(QStringLiteral("Wrong user id or password"));
    request.uid = *uid;
    return std::nullopt;
}

} // namespace ovtest
