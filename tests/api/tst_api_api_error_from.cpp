/*
 * Checks how failures thrown while a request runs become ApiError values, and how a task that may
 * throw becomes one that gives an ApiResult. The table test captures each thrown object as an
 * exception_ptr and hands it straight to apiErrorFrom. The other tests go through apiResultOf and
 * run an event loop until the result is there, first with small local coroutines, then with a real
 * HTTP client facing a closed port and a server that stays silent.
 */
#include "api/api_error_from.h"
#include "support/test_registry.h"

#include "api/ov_api_transport.h"
#include "api/ov_crypto.h"
#include "api/ov_http_client.h"
#include "api/ov_message_records.h"
#include "api/ov_server_config.h"
#include "support/silent_servers.h"

#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

using Thrower = std::function<void()>;

// A real type error of the JSON library: a number read as text.
void throwJsonTypeError()
{
    // The text is valid JSON and the field is present, so parse and at both succeed and the
    // failure can only come from get.
    const OvJson reply = OvJson::parse(R"({"count": 3})");
    const std::string text = reply.at("count").get<std::string>();
    Q_UNUSED(text)
}

// Turns a throw into a pointer, so that the mapping can be called outside the handler. It catches
// everything because one row throws a plain int; a thrower that returns normally gives null.
std::exception_ptr caught(const Thrower& thrower)
{
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The co_return makes this a coroutine, so the throw is stored in the task and comes out at
// co_await, not at the call. The thrower is taken by value to live in the coroutine frame.
QCoro::Task<int> failing(Thrower thrower)
{
    thrower();
    co_return 1;
}

QCoro::Task<void> succeeding()
{
    co_return;
}

// Has no std::exception base, so only a handler for this exact type or a catch-all can take it.
struct NotAnException {
};

// The result of a task, waited for in a nested event loop.
template <typename T>
ApiResult<T> settle(QCoro::Task<ApiResult<T>> task)
{
    std::optional<ApiResult<T>> out;
    // The captures are references to locals of settle, which is sound because waitFor does not
    // return before the coroutine has ended.
    auto run = [&]() -> QCoro::Task<void> {
        ApiResult<T> result = co_await std::move(task);
        out.emplace(std::move(result));
    };
    QCoro::waitFor(run());
    return std::move(*out);
}

} // namespace

// Lets a std::function be stored in a column of the test table. The macro specializes a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Thrower)

class TestApiErrorFrom : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mapsEachFailureToItsCode_data();
    void mapsEachFailureToItsCode();
    void resultOfGivesTheValueOrTheError();
    void resultOfLetsAnythingButOrdinaryFailuresPass();
    void realUnreachableServerIsANetworkError();
    void requestEndsWhenItsClientIsDeleted();
};

// Qt Test calls this first and then runs the test of the same name once per row. An empty expected
// message means that the text belongs to the JSON library and is checked only in part.
void TestApiErrorFrom::mapsEachFailureToItsCode_data()
{
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<ApiErrorCode>("code");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");

    QTest::newRow("server reply") << Thrower([] {
        throw ApiErrorException(
            ApiError::fromResponse(OvJson::parse(R"({"error":"RATE_LIMITED","error_message":"slow down"})")));
    }) << ApiErrorCode::server << "RATE_LIMITED"
                                  << "slow down";
    // Only the error string and the message are given here, yet tokenExpired is expected, so the
    // code has to follow from the string.
    QTest::newRow("server reply built by hand with an expired token") << Thrower([] {
        throw ApiErrorException(ApiError{QStringLiteral("token_expired"), QStringLiteral("again")});
    }) << ApiErrorCode::tokenExpired << "token_expired"
                                                                      << "again";
    // This row and the next two throw the same type; only its Kind separates TIMEOUT,
    // NETWORK_ERROR and REQUEST_REFUSED.
    QTest::newRow("time limit") << Thrower([] {
        throw OvHttpError(OvHttpError::Kind::Timeout, QStringLiteral("took too long"));
    }) << ApiErrorCode::timeout << "TIMEOUT"
                                << "took too long";
    QTest::newRow("network") << Thrower([] {
        throw OvHttpError(OvHttpError::Kind::Network, QStringLiteral("connection refused"));
    }) << ApiErrorCode::network
                             << "NETWORK_ERROR"
                             << "connection refused";
    QTest::newRow("refused by the client")
        << Thrower([] { throw OvHttpError(OvHttpError::Kind::Client, QStringLiteral("HTTP client is closed")); })
        << ApiErrorCode::refused << "REQUEST_REFUSED"
        << "HTTP client is closed";
    QTest::newRow("plain connection") << Thrower([] { throw OvInsecureTransportError("no pinned key"); })
                                      << ApiErrorCode::insecureTransport << "INSECURE_TRANSPORT"
                                      << "no pinned key";
    QTest::newRow("envelope") << Thrower([] { throw OvCryptoError("bad padding"); }) << ApiErrorCode::crypto
                              << "CRYPTO_ERROR"
                              << "bad padding";
    QTest::newRow("server document") << Thrower([] { throw OvServerConfigError("not an object"); })
                                     << ApiErrorCode::badReply << "BAD_REPLY"
                                     << "not an object";
    QTest::newRow("reply field of the wrong type")
        << Thrower(throwJsonTypeError) << ApiErrorCode::badReply << "BAD_REPLY" << QString(); // the library's text
    QTest::newRow("request reported as failed") << Thrower([] { throw OvApiStateError(QStringLiteral("send failed")); })
                                                << ApiErrorCode::state << "REQUEST_FAILED"
                                                << "send failed";
    QTest::newRow("plain runtime error") << Thrower([] { throw std::runtime_error("something else"); })
                                         << ApiErrorCode::unknown << "UNKNOWN_ERROR"
                                         << "something else";
    // An int carries no text, so a fixed message is expected in its place.
    QTest::newRow("not an exception at all") << Thrower([] { throw 42; }) << ApiErrorCode::unknown << "UNKNOWN_ERROR"
                                             << "a failure of an unknown kind";
}

void TestApiErrorFrom::mapsEachFailureToItsCode()
{
    QFETCH(Thrower, thrower);
    QFETCH(ApiErrorCode, code);
    QFETCH(QString, error);
    QFETCH(QString, message);

    const ApiError mapped = apiErrorFrom(caught(thrower));
    QCOMPARE(mapped.code, code);
    QCOMPARE(mapped.error, error);
    if (message.isEmpty())
        QVERIFY2(mapped.message.contains(QStringLiteral("type must be string")), qPrintable(mapped.message));
    else
        QCOMPARE(mapped.message, message);
    // Checked both ways: true for the token_expired row and false for the other rows.
    QCOMPARE(mapped.isTokenExpired(), code == ApiErrorCode::tokenExpired);
}

void TestApiErrorFrom::resultOfGivesTheValueOrTheError()
{
    const ApiResult<int> failed = settle(apiResultOf(failing([] { throw OvCryptoError("bad key"); })));
    QVERIFY(!failed.ok());
    QCOMPARE(failed.error().code, ApiErrorCode::crypto);
    QCOMPARE(failed.valueOr(-1), -1);

    auto value = []() -> QCoro::Task<QString> { co_return QStringLiteral("kept"); };
    const ApiResult<QString> given = settle(apiResultOf(value()));
    QVERIFY(given.ok());
    QCOMPARE(*given, QStringLiteral("kept"));

    const ApiResult<void> done = settle(apiResultOf(succeeding()));
    QVERIFY(done.ok());
}

// Unlike apiErrorFrom, which maps even a thrown int to unknown, apiResultOf has to let a type
// outside std::exception through to the awaiting code.
void TestApiErrorFrom::resultOfLetsAnythingButOrdinaryFailuresPass()
{
    // Without this flag, an exception swallowed on the way would let the coroutine end quietly and
    // the test pass.
    bool passed = false;
    auto outer = [&]() -> QCoro::Task<void> {
        try {
            const ApiResult<int> result = co_await apiResultOf(failing([] { throw NotAnException{}; }));
            Q_UNUSED(result)
        } catch (const NotAnException&) {
            passed = true;
        }
    };
    QCoro::waitFor(outer());
    QVERIFY(passed);
}

void TestApiErrorFrom::realUnreachableServerIsANetworkError()
{
    // A port that was just free: nothing listens there any more.
    quint16 port = 0;
    {
        // The system picks the port, and the end of the block closes it again before the client
        // connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    std::unique_ptr<OvHttpClient> client(OvHttpClient::createHttpClient());
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    // The refusal has to come before the 5000 ms limit, otherwise the code would be timeout
    // instead of network.
    const ApiResult<OvHttpReply> result = settle(apiResultOf(client->send("GET", url, {}, {}, 5000ms)));
    QVERIFY(!result.ok());
    QCOMPARE(result.error().code, ApiErrorCode::network);
    QVERIFY(!result.error().message.isEmpty());

    client->close();
    // send() is called as an argument, before apiResultOf takes over, so the refusal has to arrive
    // through the task and not as a throw from the call itself.
    const ApiResult<OvHttpReply> closed = settle(apiResultOf(client->send("GET", url, {}, {}, 5000ms)));
    QVERIFY(!closed.ok());
    QCOMPARE(closed.error().code, ApiErrorCode::refused);
}

void TestApiErrorFrom::requestEndsWhenItsClientIsDeleted()
{
    // The request is under way (the server never answers) when its client is
    // closed and deleted before the loop turns again: the request still ends, as
    // one of a closed client, instead of waiting for ever.
    ovtest::MuteServer server;
    QVERIFY(server.start());
    // A raw pointer, because the test itself picks the moment of deletion.
    auto* client = OvHttpClient::createHttpClient();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));
    std::optional<ApiResult<OvHttpReply>> out;
    auto run = [&]() -> QCoro::Task<void> {
        // The limit of 60000 ms is far longer than the QTRY checks below wait, so a time limit
        // cannot be what ends the request.
        QCoro::Task<ApiResult<OvHttpReply>> sent = apiResultOf(client->send("GET", url, {}, {}, 60000ms));
        ApiResult<OvHttpReply> result = co_await std::move(sent);
        out.emplace(std::move(result));
    };
    // The coroutine starts at once and comes back here at its first wait. The lambda and out have
    // to outlive it, since it reaches out through the lambda's captures.
    const QCoro::Task<void> running = run();
    // Turns the event loop until the server has counted the connection; deleting earlier would
    // test a request that had not yet reached it.
    QTRY_COMPARE(server.connections(), 1);
    delete client;
    QTRY_VERIFY(out.has_value());
    QVERIFY(!out->ok());
    QCOMPARE(out->error().code, ApiErrorCode::refused);
}

ORVANE_TEST_GUILESS_MAIN(TestApiErrorFrom)
#include "tst_api_api_error_from.moc"
