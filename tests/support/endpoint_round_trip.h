#pragma once

// Shared pieces of the endpoint-family tests: a test server with accounts of
// each role, acting as one of them, the endpoint's own keys of the last
// envelope sent, and results in a comparable text form.

#include "api/ov_api_client.h"
#include "support/api_test_environment.h"

#include <QHash>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace endpoint_test {

inline QStringList keyList(const OvJson& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys << fromStd(key);
    return keys;
}

// A running test server with five accounts: root, an administrator, two users
// and one more user that destructive calls aim at. All share one password.
struct EndpointFixture {
    ApiTestEnvironment env;
    QString password = QStringLiteral("correct horse 7");
    qint64 root = 0;
    qint64 admin = 0;
    qint64 user = 0;
    qint64 other = 0;
    qint64 target = 0;
    qint64 actor = 0;
    QHash<QString, QString> known; // values a test learnt from the server (hashes, ids)

    bool start()
    {
        if (!env.start({0, 0, false})) return false;
        env.selectServer(env.httpEntry());
        auto& s = env.server();
        root = s.addUser(QStringLiteral("rootadmin"), password, QStringLiteral("root"), "root@orvane.test");
        admin = s.addUser(QStringLiteral("alice"), password, QStringLiteral("admin"), "alice@orvane.test");
        user = s.addUser(QStringLiteral("bobby"), password, QStringLiteral("user"), "bob@orvane.test");
        other = s.addUser(QStringLiteral("carol"), password, QStringLiteral("user"), "carol@orvane.test");
        target = s.addUser(QStringLiteral("davey"), password, QStringLiteral("user"), "dave@orvane.test");
        return root > 0 && admin > 0 && user > 0 && other > 0 && target > 0;
    }

    ovtest::TestServer& server() { return env.server(); }

    // Signs in as uid with a fresh token; wrappers then send the token form.
    void actAs(qint64 uid)
    {
        actor = uid;
        OvApiClient::instance().transport().setAuthContext(false, server().issueToken(uid));
    }

    // Closes the connection of the next requests to path without a reply: the
    // next one and the HTTP client's resends (clearFaults() ends it early).
    void dropReplies(const QString& path)
    {
        ovtest::TestServer::Fault fault;
        fault.dropConnection = true;
        fault.times = 4;
        server().injectFault(path, fault);
    }

    // From now on the envelope path answers with this error object.
    void refuse(const QString& path, const QString& code = QStringLiteral("RATE_LIMITED"),
                const QString& message = QStringLiteral("Too many requests"))
    {
        server().onEnvelope(path, [code, message](const ovtest::TestServer::EnvelopeRequest&) {
            return ovtest::TestServer::EnvelopeReply::error(code, message);
        });
    }

    // From now on the envelope path answers with this decrypted reply text.
    void answer(const QString& path, const QByteArray& text)
    {
        server().onEnvelope(path, [text](const ovtest::TestServer::EnvelopeRequest&) {
            return ovtest::TestServer::EnvelopeReply::bare(text);
        });
    }

    // From now on the plain GET path (a prefix when prefix is true) answers with this status and body.
    void answerPlain(const QString& path, int status, const QByteArray& body, bool prefix = false)
    {
        server().onPlain(
            "GET", path,
            [status, body](const ovtest::HttpRequest&) { return ovtest::HttpResponse::json(status, body); }, prefix);
    }

    // The last request recorded for path; nullopt when there was none.
    std::optional<ovtest::TestServer::RecordedRequest> lastRequest(const QString& path)
    {
        const auto requests = server().requests();
        for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
            if (it->path == path) return *it;
        }
        return std::nullopt;
    }

    // The endpoint's own keys of the last envelope sent to path: the inner body
    // without the trailing "token", "uid" and "detail_error", which must be its
    // last three keys in that order. Null when that is not so.
    OvJson lastEndpointBody(const QString& path)
    {
        const auto request = lastRequest(path);
        if (!request || !request->encrypted) return OvJson();
        const QStringList keys = keyList(request->inner);
        const QStringList tail{QStringLiteral("token"), QStringLiteral("uid"), QStringLiteral("detail_error")};
        if (keys.size() < 3 || keys.mid(keys.size() - 3) != tail) return OvJson();
        OvJson body = OvJson::object();
        for (const auto& [key, value] : request->inner.items()) {
            if (key != "token" && key != "uid" && key != "detail_error") body[key] = value;
        }
        return body;
    }
};

// The result of a task, or the text of the exception it ended with.
template <typename T>
struct Caught {
    std::optional<T> value;
    QString error;
};

// Awaits task and keeps its exception: QCoro::waitFor never returns when the
// awaited task throws.
template <typename T>
QCoro::Task<Caught<T>> catching(QCoro::Task<T> task)
{
    Caught<T> caught;
    try {
        caught.value = co_await std::move(task);
    } catch (const std::exception& e) {
        caught.error = QString::fromUtf8(e.what());
    }
    co_return caught;
}

// Runs a wrapper and describes its result; an exception becomes "throws: " and its text.
template <typename T>
QString outcome(QCoro::Task<T>&& task, const std::function<QString(const T&)>& describe)
{
    const Caught<T> caught = ApiTestEnvironment::wait(catching(std::move(task)));
    if (!caught.value) return QStringLiteral("throws: ") + caught.error;
    return describe(*caught.value);
}

// Runs a wrapper that gives its failure as a value and describes the result; a
// failure becomes "fails ", the error's code name, ": " and its message.
template <typename T>
QString outcome(QCoro::Task<ApiResult<T>>&& task, const std::function<QString(const T&)>& describe)
{
    const ApiResult<T> result = ApiTestEnvironment::wait(std::move(task));
    if (!result.ok()) return QStringLiteral("fails %1: %2").arg(result.error().error, result.error().message);
    return describe(*result);
}

inline QString describeBool(const bool& value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// "null", "error:<code>" for an object with an "error" text, else "map".
inline QString describeMap(const std::optional<OvJson>& value)
{
    if (!value) return QStringLiteral("null");
    if (const auto code = jsonString(*value, "error")) return QStringLiteral("error:") + *code;
    return QStringLiteral("map");
}

template <typename T>
QString describeCount(const QList<T>& list)
{
    return QStringLiteral("list:%1").arg(list.size());
}

} // namespace endpoint_test
