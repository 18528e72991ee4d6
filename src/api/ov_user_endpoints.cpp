// User, friend and profile endpoints.
#include "api/ov_user_endpoints.h"
#include "api/url_component.h"

#include "api/api_error_from.h"
#include "api/ov_reply_json.h"
#include "models/api_error.h"
#include "models/record_readers.h"

#include <QLoggingCategory>

#include <memory>
#include <vector>

using namespace record_json;

namespace {

// The batch request names at most this many ids; with 250 ids the other 150 go through single
// lookups.
constexpr qsizetype kBatchLimit = 100;
// The upper limit of single lookups that run at the same time within one getUsersByUids call.
constexpr qsizetype kMaxLookupWorkers = 6;

QString avatarAddress(const QString& baseUrl, const QString& uid)
{
    // Joins the address by plain text: the base must come without a trailing slash, and uid is
    // inserted without encoding.
    return baseUrl + QStringLiteral("/avatar/get_avatar/user/") + uid;
}

// A plain lookup's user object: a non-empty JSON object, else nothing; a body that is no JSON object throws.
std::optional<OvJson> userObjectOf(const OvHttpReply& reply)
{
    // Three outcomes: a status such as 404 and an empty {} mean no user, a body like [] throws,
    // and a filled object is the user. The callers log the exception, while "no user" stays
    // silent.
    if (reply.statusCode != 200) return std::nullopt;
    const OvJson body = ov_reply::decode(reply.text());
    if (!body.is_object()) throw std::runtime_error("the reply is not an object");
    if (body.empty()) return std::nullopt;
    return body;
}

// The shared work list and results of getUsersByUids' single lookups.
struct UidLookups {
    // Ids still without a result after the batch request. The list is complete before the first
    // worker starts and does not change afterwards.
    QList<qint64> work;
    // Index of the next id to hand out, shared by the workers.
    qsizetype next = 0;
    // An id that was looked up without success is present with nullopt, which differs from an id
    // that is missing from the map.
    QMap<qint64, std::optional<UserProfile>> results;
};

// Takes ids from the shared list until it is used up. The shared_ptr is held in the coroutine
// frame, so the list lives as long as a worker needs it; users is a bare pointer and must outlive
// the worker.
QCoro::Task<void> lookupWorker(OvUserEndpoints* users, std::shared_ptr<UidLookups> lookups)
{
    while (lookups->next < lookups->work.size()) {
        // The index moves on before the wait below. Between the test and the increment nothing
        // suspends, so two workers on the same thread cannot take the same id.
        const qint64 uid = lookups->work.at(lookups->next++);
        std::optional<UserProfile> profile = co_await users->getUserByUid(uid, 0);
        // Stored even when the profile is nullopt, so a failed lookup still leaves an entry for
        // its id.
        lookups->results.insert(uid, profile);
    }
}

} // namespace

QCoro::Task<std::optional<UserProfile>> OvUserEndpoints::getUserByUid(qint64 uid, int avatarVersion)
{
    const QString id = QString::number(uid);
    // The lambda holds copies of the id text and the avatar version, since this function returns
    // before the request is done. If the lambda throws, the result is the nullopt given here.
    return OvApiTransport::attempt<std::optional<UserProfile>>(
        QStringLiteral("getUserByUid ") + id, std::nullopt,
        [=, this]() mutable -> QCoro::Task<std::optional<UserProfile>> {
            const QString base = co_await m_api.getBaseUrl();
            const OvHttpReply reply = co_await m_api.getRequest(QUrl(base + QStringLiteral("/auth/uid/") + id));
            const std::optional<OvJson> user = userObjectOf(reply);
            if (!user) co_return std::nullopt;
            co_return UserProfile::fromServerJson(*user, avatarAddress(base, id), avatarVersion);
        });
}

// The out parameter tells a transport failure from an unknown name, since both give nullopt. The
// caller must keep the bool alive until the task has finished, because it is written after the
// wait.
QCoro::Task<std::optional<UserProfile>> OvUserEndpoints::getUserByUsername(QString username, bool* unreachable)
{
    if (unreachable) *unreachable = false;
    try {
        const QString base = co_await m_api.getBaseUrl();
        // The name is encoded because it becomes part of the path; a "/" or "?" in it would
        // otherwise change the address.
        const OvHttpReply reply =
            co_await m_api.getRequest(QUrl(base + QStringLiteral("/auth/username/") + encodeComponent(username)));
        const std::optional<OvJson> user = userObjectOf(reply);
        if (!user) co_return std::nullopt;
        std::optional<QString> avatar;
        // The avatar address is built from the id in the reply, as the caller knows just the name.
        // A numeric 42 and the string "42" lead to the same address, and without a "uid" the
        // profile gets no address.
        if (const OvJson* uid = present(*user, "uid")) {
            const QString id = uid->is_number() ? QString::number(integerPart(*uid, "uid")) : textForm(*uid);
            avatar = avatarAddress(base, id);
        }
        co_return UserProfile::fromServerJson(*user, avatar, 0);
    } catch (const OvHttpError& e) {
        qCCritical(lcApi).noquote() << "getUserByUsername " + username + " failed" << e.what();
        // Set in this handler alone. A reply that came but could not be decoded ends in the next
        // handler, and the flag stays false.
        if (unreachable) *unreachable = true;
        co_return std::nullopt;
    } catch (const std::exception& e) {
        qCCritical(lcApi).noquote() << "getUserByUsername " + username + " failed" << e.what();
        co_return std::nullopt;
    }
}

// Works in two stages: one batch request for up to 100 ids, then single lookups for the ids the
// batch left open. After both stages the map has an entry for each kept id, with nullopt where no
// user was found.
QCoro::Task<QMap<qint64, std::optional<UserProfile>>> OvUserEndpoints::getUsersByUids(QList<qint64> uids)
{
    QList<qint64> kept;
    for (qint64 uid : uids) {
        // Drops ids that are not positive and repeats, keeping the first place of each: [5, 5, -1,
        // 0, 7] becomes [5, 7]. A repeat would otherwise cost a second lookup.
        if (uid > 0 && !kept.contains(uid)) kept.append(uid);
    }
    if (kept.isEmpty()) co_return {};

    auto lookups = std::make_shared<UidLookups>();
    // Stands outside the try block, so an exception from getting the address goes to the caller
    // and does not start the fallback.
    const QString base = co_await m_api.getBaseUrl();
    try {
        QStringList batch;
        // mid() gives the whole list when it is shorter than the limit, so no length test is
        // needed.
        for (qint64 uid : kept.mid(0, kBatchLimit))
            batch.append(QString::number(uid));
        const QUrl url(base + QStringLiteral("/auth/uids?uids=") + encodeComponent(batch.join(u',')));
        const OvHttpReply reply = co_await m_api.getRequest(url);
        // Another status is no exception: the results stay empty, and the single lookups below
        // take over without a warning.
        if (reply.statusCode == 200) {
            const OvJson body = ov_reply::decode(reply.text());
            if (body.is_object()) {
                for (const auto& [key, value] : body.items()) {
                    bool isId = false;
                    const qint64 uid = fromStd(key).toLongLong(&isId);
                    // Keys are text in JSON: "17" is read as 17, while "abc" fails the conversion.
                    // Such entries are skipped; an asked id whose value is no object stays open
                    // for the single lookups.
                    if (!isId || !value.is_object()) continue;
                    const QString id = QString::number(uid);
                    lookups->results.insert(uid, UserProfile::fromServerJson(OvJson(value), avatarAddress(base, id)));
                }
            }
        }
    } catch (const std::exception& e) {
        // Entries read before the exception are kept, so the second stage asks only for what is
        // still missing.
        qCWarning(lcApi).noquote() << QStringLiteral("getUsersByUids failed, falling back to per-uid: ") +
                                          QString::fromUtf8(e.what());
    }

    for (qint64 uid : kept) {
        // With 250 ids of which the batch answered 90, the work list holds 160: 10 from the batch
        // and the 150 beyond its limit.
        if (!lookups->results.contains(uid)) lookups->work.append(uid);
    }
    std::vector<QCoro::Task<void>> workers;
    // With 3 open ids there are 3 workers, with 160 there are 6, and with none the loops below do
    // nothing.
    const qsizetype workerCount = std::min(lookups->work.size(), kMaxLookupWorkers);
    for (qsizetype i = 0; i < workerCount; ++i)
        workers.push_back(lookupWorker(this, lookups));
    // QCoro tasks start running when they are created, so the workers already run side by side.
    // Waiting for them in turn merely collects them, and the results are complete after the last
    // one.
    for (QCoro::Task<void>& worker : workers)
        co_await worker;

    QMap<qint64, std::optional<UserProfile>> results = lookups->results;
    co_return results;
}

// Throws for each kind of failure and leaves it to searchUsers to turn the exception into an error
// value. Nothing is logged here.
QCoro::Task<QList<UserSearchEntry>> OvUserEndpoints::searchUsersRaw(qint64 uid, QString password, QString keyword)
{
    OvJson body = OvJson::object();
    body["keyword"] = toStd(keyword);
    body["limit"] = 20;
    const std::optional<QString> text =
        co_await m_api.secretPost(QStringLiteral("/user/search"), body, OvSecretPostOptions::signedIn(uid, password));
    if (!text) throw OvApiStateError(QStringLiteral("searchUsers request failed"));
    const OvJson reply = OvJson::parse(toStd(*text));
    // The kind of JSON tells the outcome: an array holds the hits and an object is a refusal with
    // a code. This must be tested before the array test, which would turn a refusal into an empty
    // result.
    if (reply.is_object()) throw ApiErrorException(ApiError::fromResponse(reply));
    QList<UserSearchEntry> entries;
    // Other JSON, such as null, counts as no hits.
    if (!reply.is_array()) co_return entries;
    for (const OvJson& element : reply) {
        if (element.is_object()) entries.append(UserSearchEntry::fromJson(element));
    }
    co_return entries;
}

QCoro::Task<std::optional<QList<qint64>>> OvUserEndpoints::getFriendList(qint64 uid, QString password)
{
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/friend/list"), OvJson::object(),
                                                                  OvSecretPostOptions::signedIn(uid, password));
    // Without a reply there is nothing to parse, so nullopt is returned before attemptNow, and no
    // parse failure is logged.
    if (!text) co_return std::nullopt;
    co_return OvApiTransport::attemptNow<std::optional<QList<qint64>>>(
        QStringLiteral("getFriendList parse"), std::nullopt, [&]() -> std::optional<QList<qint64>> {
            const OvJson reply = ov_reply::decode(*text);
            QList<qint64> friends;
            // The list is taken whole or not at all: an exception for one element makes attemptNow
            // return nullopt, so a shortened list is not mistaken for the full one.
            for (const OvJson& element : ov_reply::requireArray(reply))
                friends.append(integerPart(element, "friend"));
            return friends;
        });
}

QCoro::Task<std::optional<OvRelationship>> OvUserEndpoints::queryRelationship(qint64 uid, QString password,
                                                                              qint64 target)
{
    const OvJson body{{"target", target}};
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/friend/relationship"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::attemptNow<std::optional<OvRelationship>>(
        QStringLiteral("queryRelationship parse"), std::nullopt, [&]() -> std::optional<OvRelationship> {
            const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
            // The flag is tested on the optional itself, so a missing reply and a refusal end
            // alike, and the dereference below is reached only with an object.
            if (!OvApiTransport::isSuccessFlag(reply)) return std::nullopt;
            return OvRelationship::fromJson(*reply);
        });
}

QCoro::Task<OvAddFriendResult> OvUserEndpoints::addFriend(qint64 uid, QString password, qint64 added,
                                                          QString requestWord)
{
    OvJson body = OvJson::object();
    body["added"] = added;
    body["req_word"] = toStd(requestWord);
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/friend/add_friend"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password));
    // The reply text is read twice: once as a yes or no, once as an object that may name an error.
    // The two parts of the result are filled independently, so ok can be false without an
    // errorCode.
    OvAddFriendResult result;
    result.ok = OvApiTransport::parseBool(text);
    // A reply that looks like an object but is no JSON carries no code (logged).
    const std::optional<OvJson> reply = OvApiTransport::attemptNow<std::optional<OvJson>>(
        QStringLiteral("addFriend parse"), std::nullopt, [&] { return OvApiTransport::parseJsonMap(text); });
    if (reply && present(*reply, "error")) result.errorCode = ApiError::fromResponse(*reply).error;
    co_return result;
}

QCoro::Task<bool> OvUserEndpoints::dealFriendShip(qint64 uid, QString password, qint64 dealt, QString stat)
{
    OvJson body = OvJson::object();
    body["dealt"] = dealt;
    body["stat"] = toStd(stat);
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/friend/deal_ship"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password));
    const bool parsed = OvApiTransport::parseBool(text);
    // The last arg() call fills %3 to %5 in one pass, so a "%4" inside stat or inside the server's
    // text is printed as it is and not replaced.
    qCInfo(lcApi).noquote() << QStringLiteral("dealFriendShip: uid=%1 dealt=%2 stat=%3 rawResult=%4 parsed=%5")
                                   .arg(uid)
                                   .arg(dealt)
                                   .arg(stat, text.value_or(QStringLiteral("null")),
                                        parsed ? QStringLiteral("true") : QStringLiteral("false"));
    co_return parsed;
}

QCoro::Task<std::optional<QList<FriendRequestEntry>>> OvUserEndpoints::queryFriendRequests(qint64 uid, QString password)
{
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/friend/requests"), OvJson::object(),
                                                                  OvSecretPostOptions::signedIn(uid, password));
    if (!text) co_return std::nullopt;
    co_return OvApiTransport::attemptNow<std::optional<QList<FriendRequestEntry>>>(
        QStringLiteral("queryFriendRequests parse"), std::nullopt, [&]() -> std::optional<QList<FriendRequestEntry>> {
            const OvJson reply = ov_reply::decode(*text);
            QList<FriendRequestEntry> requests;
            for (const OvJson& element : ov_reply::requireArray(reply)) {
                // Stricter than the user search, which skips such elements: one bad element fails
                // the whole list and gives nullopt.
                if (!element.is_object()) throw std::runtime_error("an element of the reply is not an object");
                requests.append(FriendRequestEntry::fromJson(element));
            }
            return requests;
        });
}

QCoro::Task<bool> OvUserEndpoints::blockUser(qint64 uid, QString password, qint64 target)
{
    // The inner braces are one name and value pair, which the JSON library reads as an object:
    // {"target": 5}, not an array. A further field needs a pair of its own beside it.
    const OvJson body{{"target", target}};
    co_return OvApiTransport::parseBool(
        co_await m_api.secretPost(QStringLiteral("/friend/block"), body, OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvUserEndpoints::unblockUser(qint64 uid, QString password, qint64 target)
{
    const OvJson body{{"target", target}};
    // parseBool reduces the reply to yes or no, so a refusal and a missing reply cannot be told
    // apart by the caller; the same goes for the profile changes below.
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/friend/unblock"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<ApiResult<std::optional<QList<qint64>>>> OvUserEndpoints::getBlockedUsers(qint64 uid, QString password)
{
    // The status comes through a callback, as secretPost returns just the text. The shared_ptr
    // keeps the number valid for as long as the callback exists; if it is not called, the status
    // stays 0.
    auto status = std::make_shared<int>(0);
    OvSecretPostOptions options = OvSecretPostOptions::signedIn(uid, password);
    options.onStatus = [status](int code) { *status = code; };
    const std::optional<QString> text =
        co_await m_api.secretPost(QStringLiteral("/friend/blocked"), OvJson::object(), options);
    co_return decodeBlockedUsersResponse(*status, text);
}

// Has three kinds of result: a success holding nullopt for status 404 or 405, a success holding a
// list, which may be empty, and an error. It needs no connection, since status and text are passed
// in.
ApiResult<std::optional<QList<qint64>>> OvUserEndpoints::decodeBlockedUsersResponse(int status,
                                                                                    const std::optional<QString>& text)
{
    using Blocked = std::optional<QList<qint64>>;
    // Tested first, as such an answer may come without usable text and would otherwise be reported
    // as a failed request.
    if (status == 404 || status == 405) return Blocked();
    const auto failed = [](const QString& message) {
        return ApiResult<Blocked>(ApiError::failure(ApiErrorCode::state, message));
    };
    // A status of 0 in this message means that no status was reported.
    if (!text) return failed(QStringLiteral("getBlockedUsers: request failed (status=%1)").arg(status));
    const std::optional<OvJson> reply = parseJson(*text);
    if (!reply) return failed(QStringLiteral("getBlockedUsers: undecodable response"));
    if (!OvApiTransport::isSuccessFlag(reply)) return failed(QStringLiteral("getBlockedUsers: rejected"));
    QList<qint64> blocked;
    const OvJson* list = present(*reply, "blocked");
    // An accepted reply without a "blocked" array means that nobody is blocked, not that the call
    // failed.
    if (!list || !list->is_array()) return Blocked(blocked);
    for (const OvJson& element : *list) {
        // Elements that are no numbers are skipped one by one: [3, "x", 8] gives 3 and 8.
        if (!element.is_number()) continue;
        try {
            blocked.append(integerPart(element, "blocked"));
        } catch (const OvJson::exception&) {
            // a number beyond 64 bits names no user
        }
    }
    return Blocked(blocked);
}

QCoro::Task<std::optional<QMap<qint64, QString>>>
OvUserEndpoints::queryFriendPresence(qint64 uid, QString password, std::optional<QList<qint64>> uids)
{
    OvJson body = OvJson::object();
    // No list leaves "uids" out of the request, while an empty list is sent as []; the server can
    // tell the two apart.
    if (uids) {
        OvJson list = OvJson::array();
        for (qint64 id : *uids)
            list.push_back(id);
        body["uids"] = std::move(list);
    }
    const std::optional<QString> text = co_await m_api.secretPost(QStringLiteral("/friend/presence"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password));
    try {
        const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
        if (!OvApiTransport::isSuccessFlag(reply)) co_return std::nullopt;
        QMap<qint64, QString> presence;
        const OvJson* entries = present(*reply, "presence");
        // A successful reply without a "presence" object gives an empty map; nullopt is kept for
        // refusals and unreadable replies.
        if (!entries || !entries->is_object()) co_return presence;
        for (const auto& [key, value] : entries->items()) {
            bool isId = false;
            const qint64 id = fromStd(key).toLongLong(&isId);
            // Entries whose key is no whole number or whose value is no text are left out, and the
            // others are kept.
            if (isId && value.is_string()) presence.insert(id, fromStd(value.get_ref<const std::string&>()));
        }
        co_return presence;
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "queryFriendPresence parse failed" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<UserProfile>>
OvUserEndpoints::getSelfProfile(std::optional<qint64> uid, std::optional<QString> password, int avatarVersion)
{
    // The options are filled by hand because uid and password may both be missing here.
    OvSecretPostOptions options;
    options.uid = uid;
    options.password = password;
    const std::optional<QString> text =
        co_await m_api.secretPost(QStringLiteral("/auth/query_self"), OvJson::object(), options);
    try {
        const std::optional<OvJson> reply = OvApiTransport::parseJsonMap(text);
        // An empty object is no profile, so it ends like a missing reply, without an error in the
        // log.
        if (!reply || reply->empty()) co_return std::nullopt;
        const OvJson* self = present(*reply, "uid");
        if (!self) co_return std::nullopt;
        // The id for the avatar address comes from the reply, as the uid argument may be empty.
        const QString id = QString::number(integerPart(*self, "uid"));
        // This wait lies inside the try block, so a failure to get the address also gives nullopt
        // and is logged as a parse failure.
        const QString base = co_await m_api.getBaseUrl();
        co_return UserProfile::fromServerJson(*reply, avatarAddress(base, id), avatarVersion);
    } catch (const std::exception& e) {
        qCCritical(lcApi) << "getSelfProfile parse failed" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<bool> OvUserEndpoints::uploadUserAvatar(qint64 uid, QString password, QByteArray picture)
{
    // JSON cannot carry raw bytes, so the picture is sent as Base64, which makes it a third
    // larger: 300,000 bytes become 400,000 characters.
    const OvJson body{{"pic", picture.toBase64().toStdString()}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/avatar/upload_user_avatar"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvUserEndpoints::changePrivacy(qint64 uid, QString password, std::optional<bool> showReadStatus,
                                                 std::optional<bool> showOnlineStatus)
{
    // With neither setting given there is nothing to change, so the result is false and no request
    // is sent.
    if (!showReadStatus && !showOnlineStatus) co_return false;
    OvJson body = OvJson::object();
    // The optional's own test asks whether a value was given, not whether it is true: a given
    // false is sent as false, and a setting that was not given is left out.
    if (showReadStatus) body["show_read_status"] = *showReadStatus;
    if (showOnlineStatus) body["show_online_status"] = *showOnlineStatus;
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/change_privacy"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvUserEndpoints::changePublicEmail(qint64 uid, QString password, bool publicEmail)
{
    const OvJson body{{"public_email", publicEmail}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/change_public_email"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvUserEndpoints::changeEmail(qint64 uid, QString password, QString newEmail)
{
    const OvJson body{{"new_email", toStd(newEmail)}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/change_email"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvUserEndpoints::changeIntroduction(qint64 uid, QString password, QString newIntroduction)
{
    const OvJson body{{"new_introduction", toStd(newIntroduction)}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/change_introduction"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

QCoro::Task<bool> OvUserEndpoints::changeSign(qint64 uid, QString password, QString newSign)
{
    const OvJson body{{"new_sign", toStd(newSign)}};
    co_return OvApiTransport::parseBool(co_await m_api.secretPost(QStringLiteral("/auth/change_sign"), body,
                                                                  OvSecretPostOptions::signedIn(uid, password)));
}

// --- the public forms: the reply's value, or the failure as an error ----------------

QCoro::Task<ApiResult<QList<UserSearchEntry>>> OvUserEndpoints::searchUsers(qint64 uid, QString password,
                                                                            QString keyword)
{
    // searchUsersRaw reports failures by throwing; apiResultOf waits for it and hands back either
    // the list or the error as a value. An empty list therefore means no hits here, not a failed
    // search.
    return apiResultOf(searchUsersRaw(uid, std::move(password), std::move(keyword)));
}
