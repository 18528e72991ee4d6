// The account family of the test server: sign-in (token and legacy forms),
// token renewal, validation and sign-out, external sign-in, registration,
// activation and passwords, the captcha, the account's sessions and devices,
// and a small external identity service under "/idp" (configuration document,
// an authorisation page that hands out tickets, ticket exchange with PKCE).
#include "captcha_picture.h"
#include "route_families.h"
#include "server_crypto.h"
#include "test_server.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUrl>

namespace ovtest {

namespace account_routes {
namespace {

constexpr int kAccessTtlSeconds = 3600;
constexpr int kMaxSessionsPerUser = 10;
constexpr int kRefreshTtlSeconds = 30 * 24 * 3600;

// One signed-in client. The session id is the key in AccountState and is not repeated here. A
// refresh replaces both tokens in place, so the id, the device data and the label stay.
struct SessionEntry {
    qint64 uid = 0;
    QString accessToken;
    QString refreshToken;
    // Fixed when the session opens. Refreshing does not move it, so renewals stop at this time
    // however often they were used.
    qint64 refreshExpiresAt = 0; // epoch seconds
    QString deviceId;
    QString deviceName;
    qint64 platform = 0;
    QString label;
    qint64 issuedAt = 0;
    qint64 lastSeen = 0;
};

// Stands for a user accepted by the authorisation page, waiting to be exchanged for an external
// token.
struct Ticket {
    qint64 uid = 0;
    QString codeChallenge; // empty: none was given
};

// What the account routes remember between requests, kept on the server through state. One-time
// entries are removed on use: a ticket turns into an external token, and that into a session.
struct AccountState {
    QHash<QString, SessionEntry> sessions; // by session id
    QHash<QString, Ticket> tickets;        // one-time, by ticket
    QHash<QString, qint64> externalTokens; // external token -> uid
    QHash<QString, QString> resetCodes;    // e-mail -> code
    QHash<QString, QString> captchas;      // stamp -> answer
    qint64 nextStamp = 1000;
    // Registration: the web captcha page's one-time tokens, and the activation
    // codes of pending accounts.
    QSet<QString> captchaTokens;
    QHash<qint64, QString> activationCodes; // uid -> six digits
    QString nextActivationCode;             // empty: a random one
};

using Reply = TestServer::EnvelopeReply;
using Request = TestServer::EnvelopeRequest;

// Encodes as base64url without padding, so the result fits into a query or an HTML attribute
// unescaped. The argument counts random bytes, not characters: 12 give 16 characters, 18 give 24
// and 32 give 43.
QString randomText(int bytes)
{
    return QString::fromLatin1(
        ServerCrypto::randomBytes(bytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Six digits, a leading zero kept: the codes the server mails.
QString randomMailedCode()
{
    const QByteArray bytes = ServerCrypto::randomBytes(4);
    quint32 value = 0;
    // The cast to quint8 matters: where char is signed, a byte such as 0xFF would widen to -1 and
    // turn the whole value into ones.
    for (const char byte : bytes)
        value = (value << 8) | quint8(byte);
    // Bytes 00 0F 42 47 make 1000007, the remainder is 7, and the padding turns it into "000007".
    return QStringLiteral("%1").arg(value % 1000000, 6, 10, QLatin1Char('0'));
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Takes an integer or a text holding one, so both 42 and "42" give 42. A missing key, a fraction,
// a boolean or a text that is no number gives none. Leading zeros are lost: "012345" reads as
// 12345, which the code comparisons further down allow for.
std::optional<qint64> intOf(const OvJson& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_string()) {
        bool ok = false;
        const qint64 value = fromStd(it->get<std::string>()).toLongLong(&ok);
        if (ok) return value;
    }
    return std::nullopt;
}

// Merges a missing key and an empty text into one case, so callers test isEmpty where a value is
// required.
QString textOf(const OvJson& body, const char* key)
{
    return jsonString(body, key).value_or(QString());
}

// A new session for uid with a fresh access and refresh token: the token reply.
OvJson openSession(TestServer& server, qint64 uid, const OvJson& body)
{
    AccountState& state = server.state<AccountState>();
    SessionEntry session;
    session.uid = uid;
    session.accessToken = server.issueToken(uid, kAccessTtlSeconds);
    session.refreshToken = randomText(32);
    session.issuedAt = nowSeconds();
    session.lastSeen = session.issuedAt;
    // refresh_expires_in below counts from the end of the access token, not from now. For a
    // session opened at 1000 the access token ends at 4600 and the refresh token at 2596600, which
    // is 2592000 after that.
    session.refreshExpiresAt = session.issuedAt + kAccessTtlSeconds + kRefreshTtlSeconds;
    session.deviceId = textOf(body, "device_id");
    session.deviceName = textOf(body, "device_name");
    session.platform = intOf(body, "platform").value_or(0);
    // The id is not part of the reply; a client learns it from /auth/sessions/list.
    state.sessions.insert(randomText(12), session);

    OvJson reply = OvJson::object();
    reply["token"] = toStd(session.accessToken);
    reply["expires_at"] = session.issuedAt + kAccessTtlSeconds;
    reply["refresh_token"] = toStd(session.refreshToken);
    reply["refresh_expires_in"] = kRefreshTtlSeconds;
    return reply;
}

QString sessionIdOfAccessToken(const AccountState& state, const QString& token)
{
    for (auto it = state.sessions.cbegin(); it != state.sessions.cend(); ++it) {
        if (it->accessToken == token) return it.key();
    }
    return {};
}

// Ends a session for good: its access token expires and its refresh token vanishes with the entry.
// An unknown id does nothing.
void closeSession(TestServer& server, const QString& id)
{
    AccountState& state = server.state<AccountState>();
    const auto it = state.sessions.find(id);
    if (it == state.sessions.end()) return;
    server.expireToken(it->accessToken);
    state.sessions.erase(it);
}

// The user an account request is about: the caller, or "target_uid" when the
// caller is an administrator.
std::optional<qint64> subjectOf(TestServer& server, const Request& request)
{
    const std::optional<qint64> target = intOf(request.body, "target_uid");
    // Naming oneself counts as naming nobody, so it needs no rights. With neither a target nor a
    // signed-in caller the result is empty, which the handlers treat as a refusal.
    if (!target || *target == request.uid) return request.uid;
    const TestUser* caller = server.data().user(request.uid.value_or(0));
    if (!caller || (caller->stat != u"admin" && caller->stat != u"root")) return std::nullopt;
    return target;
}

Reply permissionDenied()
{
    return Reply::error(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Permission denied"));
}

HttpResponse jsonResponse(int status, const OvJson& body)
{
    return HttpResponse::json(status, dumpJsonBytes(body));
}

void registerSignInRoutes(TestServer& server)
{
    // Handlers run after this function has returned, so they capture the server as a pointer by
    // value and fetch the state they need at each call.
    TestServer* s = &server;
    server.onEnvelope(
        QStringLiteral("/auth/login"),
        [s](const Request& request) {
            const std::optional<qint64> uid = intOf(request.body, "uid");
            const std::optional<QString> password = jsonString(request.body, "password");
            // The password is checked before the account's state, so the banned and pending
            // answers go only to a caller who knows it. The lookup below relies on this check too:
            // it dereferences the user without testing for null.
            if (!uid || !password || !s->data().checkPassword(*uid, *password))
                return Reply::error(QStringLiteral("AUTH_FAILED"), QStringLiteral("Authentication failed"));
            const QString& stat = s->data().user(*uid)->stat;
            if (stat == u"banned")
                return Reply::error(QStringLiteral("account_banned"), QStringLiteral("The account is banned"));
            // A user of the state "pending" has not confirmed the e-mail address yet.
            if (stat == u"pending")
                return Reply::error(QStringLiteral("pending_activation"), QStringLiteral("Account not activated"));
            const auto jwt = request.body.find("jwt");
            // The legacy form: without "jwt" set to true the password is only confirmed. No
            // session is opened and the session limit does not apply.
            if (jwt == request.body.end() || !jwt->is_boolean() || !jwt->get<bool>()) return Reply::bare("True");
            int open = 0;
            for (const SessionEntry& session : s->state<AccountState>().sessions) {
                if (session.uid == *uid) ++open;
            }
            // With ten sessions open the eleventh is refused; no older one is closed to make room.
            if (open >= kMaxSessionsPerUser)
                return Reply::error(QStringLiteral("AUTH_TOKEN_LIMIT_REACHED"), QStringLiteral("Too many sessions"));
            return Reply::ok(openSession(*s, *uid, request.body));
        },
        false);

    server.onEnvelope(
        QStringLiteral("/auth/refresh"),
        [s](const Request& request) {
            AccountState& state = s->state<AccountState>();
            const QString refresh = textOf(request.body, "refresh_token");
            for (auto it = state.sessions.begin(); it != state.sessions.end(); ++it) {
                if (refresh.isEmpty() || it->refreshToken != refresh) continue;
                // Leaving the loop gives an expired token the same answer as an unknown one.
                if (nowSeconds() >= it->refreshExpiresAt) break;
                // Rotation: the old access and refresh tokens stop working.
                s->expireToken(it->accessToken);
                it->accessToken = s->issueToken(it->uid, kAccessTtlSeconds);
                it->refreshToken = randomText(32);
                it->lastSeen = nowSeconds();
                OvJson reply = OvJson::object();
                reply["token"] = toStd(it->accessToken);
                reply["expires_at"] = nowSeconds() + kAccessTtlSeconds;
                reply["refresh_token"] = toStd(it->refreshToken);
                // refreshExpiresAt stays, so this shrinks as time passes. For a session opened at
                // 1000 and refreshed at 2000 it is 2596600 - (2000 + 3600) = 2591000.
                reply["refresh_expires_in"] = it->refreshExpiresAt - (nowSeconds() + kAccessTtlSeconds);
                return Reply::ok(reply);
            }
            return Reply::error(QStringLiteral("AUTH_REFRESH_INVALID"), QStringLiteral("Refresh token rejected"));
        },
        false);

    server.onEnvelope(
        QStringLiteral("/auth/validate"),
        [s](const Request& request) {
            // Asks the token store and not the sessions, so a token issued without a session is
            // judged too. Every state but Valid reads as false.
            const TokenStore::Lookup lookup = s->tokens().lookup(textOf(request.body, "token"));
            return Reply::ok({{"valid", lookup.state == TokenStore::State::Valid}});
        },
        false);

    server.onEnvelope(
        QStringLiteral("/auth/logout"),
        [s](const Request& request) {
            const QString token = textOf(request.body, "token");
            const QString id = sessionIdOfAccessToken(s->state<AccountState>(), token);
            if (!id.isEmpty()) closeSession(*s, id);
            // Covers a token that has no session; one that had a session was already expired by
            // closeSession. The reply is a success even for an unknown token.
            s->expireToken(token);
            return Reply::ok({{"success", true}});
        },
        false);

    server.onEnvelope(
        QStringLiteral("/auth/external/login"),
        [s](const Request& request) {
            AccountState& state = s->state<AccountState>();
            const QString external = textOf(request.body, "external_token");
            // Tested with contains because value would turn an unknown token into uid 0.
            if (!state.externalTokens.contains(external))
                return Reply::error(QStringLiteral("EXTERNAL_TOKEN_INVALID"), QStringLiteral("External token invalid"));
            const TestUser* user = s->data().user(state.externalTokens.value(external));
            if (!user) return Reply::error(QStringLiteral("EXTERNAL_NOT_LINKED"), QStringLiteral("No linked account"));
            if (user->stat == u"banned")
                return Reply::error(QStringLiteral("RESOURCE_USER_BANNED"), QStringLiteral("The user is banned"));
            // Spent only once the account is accepted: the token of an unlinked or banned user
            // stays in the map.
            state.externalTokens.remove(external); // one use
            return Reply::ok(openSession(*s, user->uid, request.body));
        },
        false);
}

void registerRegistrationRoutes(TestServer& server)
{
    TestServer* s = &server;
    server.onEnvelope(
        QStringLiteral("/auth/register"),
        [s](const Request& request) {
            AccountState& state = s->state<AccountState>();
            const OvJson& info = s->info();
            const bool captchaOn = info.value("captcha", false);
            const QString provider = fromStd(info.value("captcha_provider", std::string("image")));
            // Missing settings mean no captcha and the picture kind. The web page applies to a
            // provider other than "image"; an empty provider also falls back to the picture.
            const bool webCaptcha = captchaOn && !provider.isEmpty() && provider != u"image";
            if (webCaptcha) {
                // A token of the captcha page, good for one registration.
                if (!state.captchaTokens.remove(textOf(request.body, "captcha_token")))
                    return Reply::error(QStringLiteral("CAPTCHA_INVALID"), QStringLiteral("Captcha not solved"));
            } else if (captchaOn || request.body.contains("captcha_stamp")) {
                // A stamp answers once, right or wrong.
                const QString answer = state.captchas.take(textOf(request.body, "captcha_stamp"));
                // An empty answer means the stamp was never issued or is already spent; without
                // this test it would match a request that has no captcha_code.
                if (answer.isEmpty() || answer != textOf(request.body, "captcha_code"))
                    return Reply::error(QStringLiteral("CAPTCHA_INVALID"), QStringLiteral("Wrong captcha answer"));
            }
            // A captcha that was asked for is spent by now, so a taken name costs the client a new
            // one.
            const qint64 uid = s->addUser(textOf(request.body, "username"), textOf(request.body, "password"),
                                          QStringLiteral("user"), textOf(request.body, "email"));
            if (uid < 0) return Reply::error(QStringLiteral("USERNAME_TAKEN"), QStringLiteral("Name taken"));
            if (info.value("email_activate", false)) s->issueActivationCode(uid);
            return Reply::bare("True");
        },
        false);

    server.onEnvelope(
        QStringLiteral("/auth/activate"),
        [s](const Request& request) {
            AccountState& state = s->state<AccountState>();
            const std::optional<qint64> uid = intOf(request.body, "uid");
            const std::optional<qint64> code = intOf(request.body, "activate_code");
            // The client sends the code as a number: "012345" arrives as 12345.
            const QString expected = uid ? state.activationCodes.value(*uid) : QString();
            // The empty test has to come before the conversion: an empty text converts to 0, and a
            // request with code 0 would then activate an account that has no code pending. A wrong
            // code leaves the pending one in place for another try.
            if (!uid || !code || expected.isEmpty() || expected.toLongLong() != *code) return Reply::bare("False");
            state.activationCodes.remove(*uid);
            s->data().setUserStat(*uid, QStringLiteral("user"));
            return Reply::bare("True");
        },
        false);

    // A new six-digit code per request replaces the address's earlier one;
    // the "mail" is passwordResetCodeIssued and passwordResetCodeFor().
    server.onEnvelope(
        QStringLiteral("/auth/forgot_password"),
        [s](const Request& request) {
            const QString email = textOf(request.body, "email");
            for (const TestUser& user : s->data().users()) {
                // The empty test keeps a request without an address from matching a user who has
                // none.
                if (!email.isEmpty() && user.email == email) {
                    AccountState& state = s->state<AccountState>();
                    const QString code = randomMailedCode();
                    // Stored before the signal, so a slot can already read it through
                    // passwordResetCodeFor.
                    state.resetCodes.insert(email, code);
                    Q_EMIT s->passwordResetCodeIssued(email, code);
                    return Reply::bare("True");
                }
            }
            return Reply::bare("False");
        },
        false);

    server.onEnvelope(
        QStringLiteral("/auth/reset_password"),
        [s](const Request& request) {
            AccountState& state = s->state<AccountState>();
            const QString email = textOf(request.body, "email");
            const std::optional<qint64> code = intOf(request.body, "activate_code");
            const QString pending = state.resetCodes.value(email);
            const QString newPassword = textOf(request.body, "new_pwd");
            // As with activation, codes are compared as numbers: "004217" matches 4217. An empty
            // pending code must be caught first, since it would convert to 0 and match a code of
            // 0.
            if (!code || pending.isEmpty() || pending.toLongLong() != *code || newPassword.isEmpty())
                return Reply::bare("False");
            for (const TestUser& user : s->data().users()) {
                if (user.email != email) continue;
                s->data().setPassword(user.uid, newPassword);
                // The code is removed only after the password was changed, so a failed try can be
                // repeated with it.
                state.resetCodes.remove(email);
                return Reply::bare("True");
            }
            return Reply::bare("False");
        },
        false);

    // The current password must come with the request, also beside a token.
    server.onEnvelope(QStringLiteral("/auth/change_pwd"), [s](const Request& request) {
        const std::optional<QString> current = jsonString(request.body, "password");
        const QString newPassword = textOf(request.body, "new_pwd");
        if (!request.uid || !current || newPassword.isEmpty() || !s->data().checkPassword(*request.uid, *current))
            return Reply::bare("False");
        s->data().setPassword(*request.uid, newPassword);
        return Reply::bare("True");
    });

    server.onPlain("GET", QStringLiteral("/auth/captcha"), [s](const HttpRequest&) {
        AccountState& state = s->state<AccountState>();
        const qint64 stamp = state.nextStamp++;
        const QString answer = CaptchaPicture::randomAnswer();
        // Filed under the stamp's decimal text, because registration looks it up as text; the
        // reply carries it as a number. The first captcha has stamp 1000 and key "1000".
        state.captchas.insert(QString::number(stamp), answer);
        OvJson body = OvJson::object();
        body["pic"] = CaptchaPicture::png(answer).toBase64().toStdString();
        body["stamp"] = stamp;
        return jsonResponse(200, body);
    });

    // The web captcha: a page whose button hands a one-time token to the
    // program through captchaDone(token).
    server.onPlain("GET", QStringLiteral("/auth/captcha/page"), [s](const HttpRequest&) {
        // Every load adds another token. It consists of base64url characters only, so it can stand
        // in the attribute below without HTML escaping.
        const QString token = randomText(18);
        s->state<AccountState>().captchaTokens.insert(token);
        const QByteArray page =
            QByteArrayLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Captcha</title></head>"
                              "<body style=\"font-family:sans-serif;text-align:center;padding-top:48px\">"
                              "<p>Prove you are a person.</p>"
                              "<button id=\"solve\" style=\"font-size:18px;padding:8px 24px\" "
                              "onclick=\"window.captchaDone(this.dataset.token)\" data-token=\"") +
            token.toLatin1() + QByteArrayLiteral("\">I am not a robot</button></body></html>");
        return HttpResponse::text(200, page, "text/html; charset=utf-8");
    });
}

void registerSessionRoutes(TestServer& server)
{
    TestServer* s = &server;
    server.onEnvelope(QStringLiteral("/auth/sessions/list"), [s](const Request& request) {
        const std::optional<qint64> subject = subjectOf(*s, request);
        if (!subject) return permissionDenied();
        OvJson sessions = OvJson::array();
        const AccountState& state = s->state<AccountState>();
        for (auto it = state.sessions.cbegin(); it != state.sessions.cend(); ++it) {
            if (it->uid != *subject) continue;
            OvJson entry = OvJson::object();
            entry["session_id"] = toStd(it.key());
            entry["issued_at"] = it->issuedAt;
            entry["last_seen_at"] = it->lastSeen;
            entry["ip"] = "127.0.0.1";
            entry["ua"] = "Orvane-Client";
            // Compared with the token this very request came with, so an administrator listing
            // someone else sees no current session.
            entry["is_current"] = it->accessToken == request.token;
            entry["device_id"] = toStd(it->deviceId);
            entry["device_name"] = toStd(it->deviceName);
            entry["label"] = toStd(it->label);
            entry["platform"] = it->platform;
            // The end of the refresh token, unlike expires_at in the sign-in reply, which is the
            // end of the access token.
            entry["expires_at"] = it->refreshExpiresAt;
            sessions.push_back(entry);
        }
        return Reply::ok({{"sessions", sessions}, {"max_per_user", kMaxSessionsPerUser}});
    });

    server.onEnvelope(QStringLiteral("/auth/devices/list"), [s](const Request& request) {
        const std::optional<qint64> subject = subjectOf(*s, request);
        if (!subject) return permissionDenied();
        OvJson devices = OvJson::array();
        QStringList seen;
        for (const SessionEntry& session : s->state<AccountState>().sessions) {
            // Sessions without a device id are left out and a repeated id is listed once: two
            // sessions on "a" and one without an id give a single device.
            if (session.uid != *subject || session.deviceId.isEmpty() || seen.contains(session.deviceId)) continue;
            seen << session.deviceId;
            OvJson entry = OvJson::object();
            entry["device_id"] = toStd(session.deviceId);
            entry["device_name"] = toStd(session.deviceName);
            entry["label"] = toStd(session.label);
            entry["platform"] = session.platform;
            entry["last_seen"] = session.lastSeen;
            devices.push_back(entry);
        }
        return Reply::ok({{"devices", devices}});
    });

    server.onEnvelope(QStringLiteral("/auth/sessions/revoke"), [s](const Request& request) {
        const std::optional<qint64> subject = subjectOf(*s, request);
        if (!subject) return permissionDenied();
        const QString id = textOf(request.body, "session_id");
        const auto& sessions = s->state<AccountState>().sessions;
        // Another user's session is answered just like an unknown id. The contains test keeps
        // value from making up a default entry with uid 0.
        if (!sessions.contains(id) || sessions.value(id).uid != *subject) return Reply::ok({{"success", false}});
        closeSession(*s, id);
        return Reply::ok({{"success", true}});
    });

    server.onEnvelope(QStringLiteral("/auth/sessions/rename"), [s](const Request& request) {
        auto& sessions = s->state<AccountState>().sessions;
        const auto it = sessions.find(textOf(request.body, "session_id"));
        // Own sessions only: target_uid is not read here, so administrators get no exception.
        if (it == sessions.end() || it->uid != request.uid) return Reply::ok({{"success", false}});
        it->label = textOf(request.body, "label");
        return Reply::ok({{"success", true}});
    });

    server.onEnvelope(QStringLiteral("/auth/sessions/revoke_all"), [s](const Request& request) {
        const std::optional<qint64> subject = subjectOf(*s, request);
        if (!subject) return permissionDenied();
        // Ids are gathered first, since closeSession erases from the hash being walked. The
        // session behind this request is spared; when an administrator names someone else, all of
        // that user's sessions end.
        QStringList ids;
        const auto& sessions = s->state<AccountState>().sessions;
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
            if (it->uid == *subject && it->accessToken != request.token) ids << it.key();
        }
        for (const QString& id : ids)
            closeSession(*s, id);
        return Reply::ok({{"success", true}});
    });

    server.onEnvelope(QStringLiteral("/auth/devices/revoke"), [s](const Request& request) {
        const std::optional<qint64> subject = subjectOf(*s, request);
        if (!subject) return permissionDenied();
        const QString device = textOf(request.body, "device_id");
        // Gathered first, as in revoke_all. Unlike there, the session this request came with is
        // not spared if it is on the named device.
        QStringList ids;
        const auto& sessions = s->state<AccountState>().sessions;
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
            if (it->uid == *subject && it->deviceId == device) ids << it.key();
        }
        for (const QString& id : ids)
            closeSession(*s, id);
        return Reply::ok({{"success", !ids.isEmpty()}});
    });

    server.onEnvelope(QStringLiteral("/auth/devices/update_label"), [s](const Request& request) {
        const QString device = textOf(request.body, "device_id");
        bool found = false;
        // The label lives in each session and not in a device record, so every session of the
        // device gets it; a session opened later on that device starts without a label.
        for (SessionEntry& session : s->state<AccountState>().sessions) {
            if (session.uid == request.uid && session.deviceId == device) {
                session.label = textOf(request.body, "label");
                found = true;
            }
        }
        return Reply::ok({{"success", found}});
    });
}

// The external identity service, as far as the client sees it.
void registerIdentityServiceRoutes(TestServer& server)
{
    TestServer* s = &server;
    server.onPlain("GET", QStringLiteral("/idp/.well-known/auth-config"), [](const HttpRequest& request) {
        // The endpoints are built from the Host header, so the client is sent to the host and port
        // it reached the server by. A Host of "localhost:8080" puts them all on port 8080 under
        // /idp.
        const QString base =
            QStringLiteral("http://") + QString::fromLatin1(request.headers.value("host")) + QStringLiteral("/idp");
        OvJson methods = OvJson::array();
        methods.push_back({{"id", "password"}, {"kind", "password"}, {"display_name", "Password"}, {"enabled", true}});
        methods.push_back({{"id", "github"},
                           {"kind", "oauth"},
                           {"display_name", "GitHub"},
                           {"enabled", true},
                           {"allowed_hosts", OvJson::array({"github.com", " Login.GitHub.com "})}});
        OvJson config = OvJson::object();
        config["issuer"] = toStd(base);
        config["authorization_endpoint"] = toStd(base + QStringLiteral("/authorize"));
        config["ticket_endpoint"] = toStd(base + QStringLiteral("/api/ticket"));
        config["response_modes"] = OvJson::array({"loopback", "bridge"});
        config["methods"] = methods;
        return jsonResponse(200, config);
    });

    // The sign-in page: the user named by the query "as" (the first user
    // otherwise) counts as signed in, and a one-time ticket is handed back,
    // to the loopback address or in the page (bridge mode).
    server.onPlain("GET", QStringLiteral("/idp/authorize"), [s](const HttpRequest& request) {
        const QUrlQuery& query = request.query;
        const QString as = query.queryItemValue(QStringLiteral("as"), QUrl::FullyDecoded);
        const TestUser* user = as.isEmpty() ? nullptr : s->data().userByName(as);
        // The fallback is for a missing or empty "as" only; a name that matches nobody ends in the
        // 404 below.
        if (!user && as.isEmpty() && !s->data().users().isEmpty()) user = &s->data().users().first();
        if (!user) return jsonResponse(404, {{"error", "unknown_user"}});
        if (query.queryItemValue(QStringLiteral("client_id")) != u"orvane")
            return jsonResponse(400, {{"error", "invalid_client"}});

        Ticket ticket;
        ticket.uid = user->uid;
        ticket.codeChallenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
        const QString code = randomText(18);
        s->state<AccountState>().tickets.insert(code, ticket);

        const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        if (query.queryItemValue(QStringLiteral("response_mode")) == u"loopback") {
            QUrl redirect(query.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded));
            // Both values are percent-encoded before being joined: a state of "a&b" becomes
            // "a%26b" and cannot start a parameter of its own. setQuery then replaces whatever
            // query the redirect address had.
            const QString back = QStringLiteral("state=") + QString::fromLatin1(QUrl::toPercentEncoding(state)) +
                                 QStringLiteral("&ticket=") + QString::fromLatin1(QUrl::toPercentEncoding(code));
            redirect.setQuery(back, QUrl::TolerantMode);
            HttpResponse response = HttpResponse::text(302, "Found\n");
            response.headers.append({"Location", redirect.toEncoded()});
            return response;
        }
        return jsonResponse(200, {{"state", toStd(state)}, {"ticket", toStd(code)}});
    });

    server.onPlain("POST", QStringLiteral("/idp/api/ticket"), [s](const HttpRequest& request) {
        const std::optional<OvJson> body = parseJson(request.body);
        if (!body || !body->is_object()) return jsonResponse(400, {{"error", "invalid_request"}});
        AccountState& state = s->state<AccountState>();
        const QString code = textOf(*body, "ticket");
        // Checked before the ticket is taken, so a wrong client_id does not use it up.
        if (!state.tickets.contains(code) || textOf(*body, "client_id") != u"orvane")
            return jsonResponse(400, {{"error", "invalid_grant"}});
        const Ticket ticket = state.tickets.take(code); // one use, also on failure
        // PKCE with SHA-256: the ticket holds the digest of a secret, and the client now has to
        // show the secret itself. Its hash, written as unpadded base64url, must equal the stored
        // text. A ticket made without a challenge skips this.
        if (!ticket.codeChallenge.isEmpty()) {
            const QByteArray verifier = textOf(*body, "code_verifier").toUtf8();
            const QString challenge = QString::fromLatin1(ServerCrypto::sha256(verifier).toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            if (verifier.isEmpty() || challenge != ticket.codeChallenge)
                return jsonResponse(400, {{"error", "invalid_grant"}});
        }
        const QString external = randomText(32);
        state.externalTokens.insert(external, ticket.uid);
        return jsonResponse(200, {{"external_token", toStd(external)}});
    });
}

} // namespace
} // namespace account_routes

// Reads without taking, so a test can look up the answer and the registration can still use it.
// Empty for an unknown or spent stamp.
QString TestServer::captchaAnswer(const QString& stamp)
{
    return state<account_routes::AccountState>().captchas.value(stamp);
}

QString TestServer::activationCode(qint64 uid)
{
    return state<account_routes::AccountState>().activationCodes.value(uid);
}

// Gives the user a new code, replacing an earlier one, and puts the account to "pending" even if
// it was active. Returns an empty text for an unknown uid, and then a code prepared with
// setNextActivationCode is kept for the next call.
QString TestServer::issueActivationCode(qint64 uid)
{
    const TestUser* user = m_data.user(uid);
    if (!user) return {};
    // The this-> is needed: the local variable being declared already hides the member template of
    // the same name in its own initialiser.
    auto& state = this->state<account_routes::AccountState>();
    QString code = state.nextActivationCode;
    state.nextActivationCode.clear();
    if (code.isEmpty()) code = account_routes::randomMailedCode();
    state.activationCodes.insert(uid, code);
    m_data.setUserStat(uid, QStringLiteral("pending"));
    // Emitted last, so a slot finds the code stored and the account already pending.
    Q_EMIT activationCodeIssued(uid, user->username, code);
    return code;
}

// The code serves one call of issueActivationCode; an empty text goes back to random ones.
// /auth/activate compares numbers, so the code has to be digits.
void TestServer::setNextActivationCode(const QString& code)
{
    state<account_routes::AccountState>().nextActivationCode = code;
}

QString passwordResetCodeFor(TestServer& server, const QString& email)
{
    return server.state<account_routes::AccountState>().resetCodes.value(email);
}

// The identity service shares the server and its AccountState with the sign-in routes; that is how
// a ticket issued under /idp can end in a session here.
void registerAccountRoutes(TestServer& server)
{
    using namespace account_routes;
    registerSignInRoutes(server);
    registerRegistrationRoutes(server);
    registerSessionRoutes(server);
    registerIdentityServiceRoutes(server);
}

} // namespace ovtest
