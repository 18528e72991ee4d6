// Sticker endpoints: the market, the user's collection, created packs and their
// stickers, and the lookup of a sticker by its code.
#include "api/ov_sticker_endpoints.h"
#include "api/api_error_from.h"
#include "api/url_component.h"

#include <QLoggingCategory>

#include <stdexcept>

namespace {

// Turns sticker actions into requests on the shared transport and their replies into records,
// flags or plain JSON objects. Actions tied to a user post a JSON body through secretPost with the
// user's id and password, while the market, single pack and code lookups are plain GET requests.
// Five reads come in pairs: a coroutine that throws does the work, and a public wrapper passes it
// to apiResultOf, which hands back the error as a value.
OvJson textList(const QStringList& values)
{
    OvJson list = OvJson::array();
    for (const QString& value : values)
        list.push_back(toStd(value));
    return list;
}

// The body of a plain reply as a JSON object; throws when it is not one.
OvJson objectBody(const OvHttpReply& reply)
{
    OvJson body = OvJson::parse(reply.body.constBegin(), reply.body.constEnd()); // throws on bad JSON
    // A body such as [] is valid JSON yet is rejected here, because the callers read fields by
    // name.
    if (!body.is_object()) throw std::runtime_error("the reply is not a JSON object");
    return body;
}

bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}
} // namespace

QCoro::Task<ApiResult<QList<StickerPack>>> OvStickerEndpoints::getCreatedStickerPacks(qint64 uid, QString password)
{
    // An exception from the inner coroutine, such as a parse error, arrives here as a failure
    // inside the result, so nothing has to be caught in this method.
    ApiResult<QList<StickerPack>> packs = co_await apiResultOf(createdStickerPacksOrThrow(uid, password));
    co_return packs;
}

QCoro::Task<QList<StickerPack>> OvStickerEndpoints::createdStickerPacksOrThrow(qint64 uid, QString password)
{
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/sticker/created"), OvJson::object(),
                                                                   OvSecretPostOptions::signedIn(uid, password));
    // A missing reply is replaced by an empty object, which has no "items" and so ends as an empty
    // list. Malformed text still throws and becomes a failure.
    const OvJson decoded = OvJson::parse(toStd(reply.value_or(QStringLiteral("{}")))); // throws on bad JSON
    QList<StickerPack> packs;
    if (!decoded.is_object()) co_return packs;
    const auto items = decoded.find("items");
    if (items == decoded.end() || items->is_null()) co_return packs;
    // Absent and null "items" have already returned an empty list; a value of another type, such
    // as 5 or {}, is a failure instead.
    if (!items->is_array()) throw std::runtime_error("\"items\" is not a list");
    for (const OvJson& element : *items) {
        // Elements that are not objects are skipped, so [1, {...}] yields at most one pack. An
        // object that cannot be read as a pack throws and fails the whole list.
        if (element.is_object()) packs.append(StickerPack::fromMap(element));
    }
    co_return packs;
}

QCoro::Task<ApiResult<QList<OwnedStickerPack>>> OvStickerEndpoints::getMyStickerPacks(qint64 uid, QString password)
{
    ApiResult<QList<OwnedStickerPack>> packs = co_await apiResultOf(myStickerPacksOrThrow(uid, password));
    co_return packs;
}

QCoro::Task<QList<OwnedStickerPack>> OvStickerEndpoints::myStickerPacksOrThrow(qint64 uid, QString password)
{
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/sticker/mine"), OvJson::object(),
                                                                   OvSecretPostOptions::signedIn(uid, password));
    const OvJson decoded = OvJson::parse(toStd(reply.value_or(QStringLiteral("[]")))); // throws on bad JSON
    QList<OwnedStickerPack> packs;
    // Valid JSON of another shape, such as {}, counts as an empty collection and not as a failure.
    if (!decoded.is_array()) co_return packs;
    for (const OvJson& element : decoded) {
        if (element.is_object()) packs.append(OwnedStickerPack::fromMap(element));
    }
    co_return packs;
}

QCoro::Task<ApiResult<OvJson>> OvStickerEndpoints::getStickerMarket(QString order, QString query)
{
    ApiResult<OvJson> market = co_await apiResultOf(stickerMarketOrThrow(order, query));
    co_return market;
}

QCoro::Task<OvJson> OvStickerEndpoints::stickerMarketOrThrow(QString order, QString query)
{
    const QString baseUrl = co_await m_api.getBaseUrl();
    // Values fully percent-encoded: a "+" in the search text must not read as a space.
    QString parameters = QStringLiteral("offset=0&limit=20&order=") + encodeComponent(order);
    // Without a search text the parameter is left out altogether instead of being sent empty.
    if (!query.isEmpty()) parameters += QStringLiteral("&query=") + encodeComponent(query);
    QUrl url(baseUrl + QStringLiteral("/sticker/market"));
    // The values are encoded already, so strict mode takes the text as it stands instead of
    // repairing it. Order "usage" with the search "a+b" gives
    // offset=0&limit=20&order=usage&query=a%2Bb.
    url.setQuery(parameters, QUrl::StrictMode);
    const OvHttpReply reply = co_await m_api.getRequest(url);
    // The market has no null result to return, so a status outside 2xx has to be thrown to reach
    // the caller as a failure.
    if (!isSuccessStatus(reply.statusCode)) throw std::runtime_error("Failed to load sticker market");
    co_return objectBody(reply);
}

QCoro::Task<bool> OvStickerEndpoints::setStickerOwnership(qint64 uid, QString password, QString packId, bool owned)
{
    OvJson body = OvJson::object();
    body["pack_id"] = toStd(packId);
    // This is the wanted state, not a toggle: sending true twice asks for the same thing twice.
    body["owned"] = owned;
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/sticker/ownership"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    // The reply is reduced to yes or no here, so a reason the server gives for refusing does not
    // reach the caller.
    co_return OvApiTransport::isSuccessFlag(OvApiTransport::parseJsonMap(reply));
}

QCoro::Task<bool> OvStickerEndpoints::reorderStickerOwnership(qint64 uid, QString password, QStringList packIds)
{
    OvJson body = OvJson::object();
    // The order of the array is the whole message: no positions are sent, so the caller must pass
    // the ids in the order they are to have.
    body["pack_ids"] = textList(packIds);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/sticker/ownership/reorder"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::isSuccessFlag(OvApiTransport::parseJsonMap(reply));
}

QCoro::Task<std::optional<OvJson>> OvStickerEndpoints::createStickerPack(qint64 uid, QString password, QString name,
                                                                         QString prefix, QString description)
{
    OvJson body = OvJson::object();
    body["name"] = toStd(name);
    body["prefix"] = toStd(prefix);
    body["description"] = toStd(description);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/sticker/pack/create"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    // A value here means that a reply object came back, not that the pack was created; the caller
    // has to look inside it.
    co_return OvApiTransport::parseJsonMap(reply);
}

QCoro::Task<bool> OvStickerEndpoints::reorderStickerItems(qint64 uid, QString password, QString packId,
                                                          QStringList stickerIds)
{
    OvJson body = OvJson::object();
    body["pack_id"] = toStd(packId);
    // As with packs, the new order is carried by the array alone; the pack id beside it says whose
    // stickers are meant.
    body["sticker_ids"] = textList(stickerIds);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/sticker/item/reorder"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::isSuccessFlag(OvApiTransport::parseJsonMap(reply));
}

QCoro::Task<ApiResult<std::optional<StickerPack>>> OvStickerEndpoints::getStickerPack(QString packId)
{
    // The result has two layers: a thrown error becomes a failure, while a success may still hold
    // null when the server answered without a pack.
    ApiResult<std::optional<StickerPack>> pack = co_await apiResultOf(stickerPackOrThrow(packId));
    co_return pack;
}

QCoro::Task<std::optional<StickerPack>> OvStickerEndpoints::stickerPackOrThrow(QString packId)
{
    const QString baseUrl = co_await m_api.getBaseUrl();
    // The id is encoded before it joins the path, so a slash or question mark in it cannot change
    // which address is requested.
    const QUrl url(baseUrl + QStringLiteral("/sticker/pack/") + encodeComponent(packId));
    const OvHttpReply reply = co_await m_api.getRequest(url);
    // A 404 and a 500 both end as null. Failures are left to what throws: the transport, a body
    // that is no JSON object, or a pack that does not read.
    if (!isSuccessStatus(reply.statusCode)) co_return std::nullopt;
    co_return StickerPack::fromMap(objectBody(reply));
}

QCoro::Task<bool> OvStickerEndpoints::deleteStickerItem(qint64 uid, QString password, QString packId, QString stickerId)
{
    OvJson body = OvJson::object();
    body["pack_id"] = toStd(packId);
    body["sticker_id"] = toStd(stickerId);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/sticker/item/delete"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::isSuccessFlag(OvApiTransport::parseJsonMap(reply));
}

QCoro::Task<std::optional<OvJson>> OvStickerEndpoints::createStickerItem(qint64 uid, QString password, QString packId,
                                                                         QString slug, QString fileHash)
{
    OvJson body = OvJson::object();
    body["pack_id"] = toStd(packId);
    body["slug"] = toStd(slug);
    // The caller supplies no name, size or mode; they are still sent, as null and zeros.
    body["name"] = nullptr;
    // This hash comes from the reply to an upload, so the image has to be uploaded before its
    // sticker can be created.
    body["file_hash"] = toStd(fileHash);
    body["size"] = 0;
    body["mode"] = 0;
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/sticker/item/create"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::parseJsonMap(reply);
}

QCoro::Task<std::optional<OvJson>> OvStickerEndpoints::uploadStickerReply(qint64 uid, QString password,
                                                                          QString fileName, QString fileBase64)
{
    OvJson body = OvJson::object();
    body["filename"] = toStd(fileName);
    // The content goes out as received; encoding the image to base64 is the caller's part.
    body["file_b64"] = toStd(fileBase64);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/sticker/upload"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::parseJsonMap(reply);
}

QCoro::Task<std::optional<OvJson>> OvStickerEndpoints::uploadSticker(qint64 uid, QString password, QString fileName,
                                                                     QString fileBase64)
{
    std::optional<OvJson> object =
        co_await uploadStickerReply(uid, std::move(password), std::move(fileName), std::move(fileBase64));
    // Has to come before the lookup below, which dereferences the optional.
    if (!object) co_return std::nullopt;
    // Only an explicit false refuses: a reply without "success" carries the hash.
    const auto success = object->find("success");
    // {"success": false} gives null, while {"hash": "x"} and {"success": 0} are passed on. The
    // type test comes before get<bool>, which throws on a value that is not a boolean.
    if (success != object->end() && success->is_boolean() && !success->get<bool>()) co_return std::nullopt;
    co_return object;
}

QCoro::Task<bool> OvStickerEndpoints::deleteStickerPack(qint64 uid, QString password, QString packId)
{
    OvJson body = OvJson::object();
    body["pack_id"] = toStd(packId);
    const std::optional<QString> reply = co_await m_api.secretPost(QStringLiteral("/sticker/pack/delete"), body,
                                                                   OvSecretPostOptions::signedIn(uid, password));
    co_return OvApiTransport::isSuccessFlag(OvApiTransport::parseJsonMap(reply));
}

QCoro::Task<ApiResult<std::optional<StickerItem>>> OvStickerEndpoints::lookupSticker(QString code)
{
    ApiResult<std::optional<StickerItem>> item = co_await apiResultOf(lookupStickerOrThrow(code));
    co_return item;
}

QCoro::Task<std::optional<StickerItem>> OvStickerEndpoints::lookupStickerOrThrow(QString code)
{
    const QString baseUrl = co_await m_api.getBaseUrl();
    // A code such as ":cats+wave:" holds characters with a meaning of their own in addresses, so
    // it is encoded; its plus sign travels as %2B.
    const QUrl url(baseUrl + QStringLiteral("/sticker/lookup/") + encodeComponent(code));
    const OvHttpReply reply = co_await m_api.getRequest(url);
    // As with a single pack, a status outside 2xx is a success holding null, so callers must check
    // for both a failure and an absent sticker.
    if (!isSuccessStatus(reply.statusCode)) co_return std::nullopt;
    co_return StickerItem::fromMap(objectBody(reply));
}
