#pragma once

// Shared pieces of the message, group and user endpoint tests: a test server seeded with a few users, two groups and
// their conversations, acting as one of the users, the endpoint's own keys of the last envelope, faults and replaced
// replies, and waiting for wrappers that raise or answer with a result.

#include "api/ov_api_client.h"
#include "models/api_error.h"
#include "support/api_test_environment.h"

#include <QMetaType>
#include <QStringList>

#include <functional>
#include <optional>

namespace chat_endpoints {

using ovtest::TestServer;

constexpr qint64 kAdmin = 10000; // owns the Lounge
constexpr qint64 kDemo = 10001;
constexpr qint64 kAlice = 10002; // owns the Book Club
constexpr qint64 kBob = 10003;
constexpr qint64 kCarol = 10004;
constexpr qint64 kDave = 10005;    // in the Book Club only
constexpr qint64 kMallory = 10006; // banned, still in the Lounge
constexpr qint64 kLounge = 1;
constexpr qint64 kBookClub = 2;

inline QStringList keyList(const OvJson& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys << fromStd(key);
    return keys;
}

// What a wrapper that may raise gave: its value, or the kind and text of what it raised.
template <typename T>
struct Raised {
    std::optional<T> value;
    // "" when nothing was raised, else "state" (OvApiStateError), "api" (ApiErrorException),
    // "json" (OvJson::exception) or "other"
    QString kind;
    QString error; // the text raised; for "api" the error code
};

template <typename T>
QCoro::Task<Raised<T>> catching(QCoro::Task<T> task)
{
    Raised<T> result;
    try {
        result.value = co_await std::move(task);
    } catch (const OvApiStateError& e) {
        result.kind = QStringLiteral("state");
        result.error = QString::fromUtf8(e.what());
    } catch (const ApiErrorException& e) {
        result.kind = QStringLiteral("api");
        result.error = e.error().error;
    } catch (const OvJson::exception& e) {
        result.kind = QStringLiteral("json");
        result.error = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        result.kind = QStringLiteral("other");
        result.error = QString::fromUtf8(e.what());
    }
    co_return result;
}

// The name the tables give an error's code.
inline QString codeText(ApiErrorCode code)
{
    switch (code) {
    case ApiErrorCode::server:
        return QStringLiteral("server");
    case ApiErrorCode::tokenExpired:
        return QStringLiteral("tokenExpired");
    case ApiErrorCode::network:
        return QStringLiteral("network");
    case ApiErrorCode::timeout:
        return QStringLiteral("timeout");
    case ApiErrorCode::refused:
        return QStringLiteral("refused");
    case ApiErrorCode::insecureTransport:
        return QStringLiteral("insecureTransport");
    case ApiErrorCode::crypto:
        return QStringLiteral("crypto");
    case ApiErrorCode::badReply:
        return QStringLiteral("badReply");
    case ApiErrorCode::state:
        return QStringLiteral("state");
    case ApiErrorCode::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// What a request that answers with a result gave, in the same terms: its value, or kind = the error's code (as
// codeText names it) and error = the server's code for a refusal, else the error's message.
template <typename T>
Raised<T> outcomeOf(const ApiResult<T>& result)
{
    Raised<T> outcome;
    if (result.ok()) {
        outcome.value = result.value();
        return outcome;
    }
    const ApiError& error = result.error();
    outcome.kind = codeText(error.code);
    const bool refusal = error.code == ApiErrorCode::server || error.code == ApiErrorCode::tokenExpired;
    outcome.error = refusal ? error.error : error.message;
    return outcome;
}

struct Fixture {
    ApiTestEnvironment env;
    qint64 uid = 0;

    static QString passwordOf(qint64 user) { return QStringLiteral("password-%1").arg(user); }

    bool start()
    {
        if (!env.start({0, 0, false})) return false;
        env.selectServer(env.httpEntry());
        const char* names[] = {"admin", "demo", "alice", "bob", "carol", "dave", "mallory"};
        OvJson users = OvJson::array();
        for (qint64 i = 0; i < 7; ++i) {
            const qint64 id = kAdmin + i;
            users.push_back(OvJson{{"uid", id},
                                   {"username", names[i]},
                                   {"password", toStd(passwordOf(id))},
                                   {"stat", id == kMallory ? "banned" : (id == kAdmin ? "admin" : "user")},
                                   {"email", std::string(names[i]) + "@orvane.test"}});
        }
        OvJson seed = OvJson::object();
        seed["users"] = std::move(users);
        seed["groups"] =
            OvJson::array({OvJson{{"gid", kLounge},
                                  {"groupname", "Orvane Lounge"},
                                  {"owner", kAdmin},
                                  {"members", OvJson::array({kAdmin, kDemo, kAlice, kBob, kCarol, kMallory})},
                                  {"introduction", "Everyone's first group."}},
                           OvJson{{"gid", kBookClub},
                                  {"groupname", "Book Club"},
                                  {"owner", kAlice},
                                  {"members", OvJson::array({kAlice, kDemo, kDave})},
                                  {"introduction", "One chapter a week."}}});
        const auto message = [](qint64 mid, const char* room, qint64 sender, const char* content, qint64 seq,
                                double time) {
            return OvJson{{"mid", mid},         {"client_mid", "seed-" + std::to_string(mid)},
                          {"room", room},       {"sender", sender},
                          {"content", content}, {"seq", seq},
                          {"time", time}};
        };
        seed["messages"] = OvJson::array({
            message(1, "U10002", kDemo, "Hi Alice, are you on the new client yet?", 1, 1735725600),
            message(2, "U10001", kAlice, "Yes, since this morning.", 2, 1735725660),
            message(3, "U10002", kDemo, "Great. See you in the Lounge.", 3, 1735725720),
            message(4, "G1", kAdmin, "Welcome to the Orvane Lounge!", 1, 1735722000),
            message(5, "G1", kBob, "Hello everyone.", 2, 1735722300),
            message(6, "G1", kDemo, "Hi all, demo here.", 3, 1735726000),
            message(7, "G2", kAlice, "This week: chapters 3 and 4.", 1, 1735729200),
        });
        QString error;
        if (!server().data().load(seed, &error)) {
            qWarning() << "seed refused:" << error;
            return false;
        }
        return true;
    }

    TestServer& server() { return env.server(); }

    // Acts as user from now on: a fresh token, so wrappers send the token form.
    void actAs(qint64 user)
    {
        uid = user;
        OvApiClient::instance().transport().setAuthContext(false, server().issueToken(user));
    }
    QString password() const { return passwordOf(uid); }

    template <typename T>
    static T wait(QCoro::Task<T>&& task)
    {
        return ApiTestEnvironment::wait(std::move(task));
    }
    template <typename T>
    static Raised<T> waitRaising(QCoro::Task<T>&& task)
    {
        return ApiTestEnvironment::wait(catching(std::move(task)));
    }
    template <typename T>
    static Raised<T> waitResult(QCoro::Task<ApiResult<T>>&& task)
    {
        return outcomeOf(ApiTestEnvironment::wait(std::move(task)));
    }

    // The inner body of the last envelope sent to path; null when there was none.
    OvJson lastInner(const QString& path)
    {
        const auto requests = server().requests();
        for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
            if (it->path == path) return it->encrypted ? it->inner : OvJson();
        }
        return OvJson();
    }

    // The endpoint's own keys of the last envelope to path, when the inner body ends with "token", "uid" and
    // "detail_error" in that order; else null.
    OvJson lastEndpointBody(const QString& path)
    {
        const OvJson inner = lastInner(path);
        if (!inner.is_object()) return OvJson();
        const QStringList keys = keyList(inner);
        const QStringList tail{QStringLiteral("token"), QStringLiteral("uid"), QStringLiteral("detail_error")};
        if (keys.size() < 3 || keys.mid(keys.size() - 3) != tail) return OvJson();
        OvJson body = OvJson::object();
        for (const auto& [key, value] : inner.items()) {
            if (key != "token" && key != "uid" && key != "detail_error") body[key] = value;
        }
        return body;
    }
    QString lastEndpointText(const QString& path) { return dumpJson(lastEndpointBody(path)); }

    // The next request to path is dropped without a reply. The HTTP client sends a request once more when a kept-alive
    // connection closes before the reply begins, so that resend is dropped as well.
    void dropNextReply(const QString& path)
    {
        TestServer::Fault fault;
        fault.dropConnection = true;
        fault.times = 2;
        server().injectFault(path, fault);
    }
    // From now on path answers with this decrypted text.
    void answer(const QString& path, const QByteArray& text)
    {
        server().onEnvelope(
            path, [text](const TestServer::EnvelopeRequest&) { return TestServer::EnvelopeReply::bare(text); });
    }
};

// A table row's call of a wrapper: true when the wrapper gave its failure value.
using Probe = std::function<bool(Fixture&)>;

inline OvApiClient& api()
{
    return OvApiClient::instance();
}

// The JSON text as the client writes it back.
inline QString parsed(const char* json)
{
    return dumpJson(OvJson::parse(json));
}

} // namespace chat_endpoints

Q_DECLARE_METATYPE(chat_endpoints::Probe)
