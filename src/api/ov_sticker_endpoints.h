#pragma once

#include "api/ov_api_transport.h"
#include "models/api_error.h"
#include "models/sticker_records.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The API's endpoint family of the sticker market, the user's collection and the packs the user created; every request
// goes through the transport.
class OvStickerEndpoints
{
public:
    explicit OvStickerEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // The sticker market, the user's collection, the packs the user created and
    // their stickers, and the lookup of a sticker by its code. Pack and sticker ids
    // travel as text. Encrypted wrappers take the signed-in user's id and password
    // first.

    // The packs the user created. Empty on no reply, a reply that is no object or
    // has no "items". On failure: badReply for a reply that is not JSON or a pack
    // that does not read, unknown when "items" is no list.
    QCoro::Task<ApiResult<QList<StickerPack>>> getCreatedStickerPacks(qint64 uid, QString password);
    // The user's collection in its order. Empty on no reply or a reply that is no
    // list. On failure: badReply for a reply that is not JSON or an entry that
    // does not read.
    QCoro::Task<ApiResult<QList<OwnedStickerPack>>> getMyStickerPacks(qint64 uid, QString password);
    // The first 20 packs of the market in the given order ("usage", "date"),
    // filtered by the search text when it is not empty; the reply object (its
    // "items"). On failure: unknown with "Failed to load sticker market" (a status
    // outside 2xx) or "the reply is not a JSON object", badReply for a body that
    // is not JSON, or the transport's network, timeout or refused error.
    QCoro::Task<ApiResult<OvJson>> getStickerMarket(QString order, QString query);
    // Adds the pack to the collection (owned true) or removes it.
    QCoro::Task<bool> setStickerOwnership(qint64 uid, QString password, QString packId, bool owned);
    QCoro::Task<bool> reorderStickerOwnership(qint64 uid, QString password, QStringList packIds);
    // The reply object; null when there is none.
    QCoro::Task<std::optional<OvJson>> createStickerPack(qint64 uid, QString password, QString name, QString prefix,
                                                         QString description);
    QCoro::Task<bool> reorderStickerItems(qint64 uid, QString password, QString packId, QStringList stickerIds);
    // Null on a status outside 2xx. On failure: the transport's network, timeout
    // or refused error, badReply for a body that is not JSON or a pack that does
    // not read, unknown with "the reply is not a JSON object".
    QCoro::Task<ApiResult<std::optional<StickerPack>>> getStickerPack(QString packId);
    QCoro::Task<bool> deleteStickerItem(qint64 uid, QString password, QString packId, QString stickerId);
    // Registers an uploaded image (its file hash) in the pack under the slug; the
    // reply object, or null when there is none.
    QCoro::Task<std::optional<OvJson>> createStickerItem(qint64 uid, QString password, QString packId, QString slug,
                                                         QString fileHash);
    // Stores a sticker image (its content in base64); the reply object with the
    // stored file's "hash", or null when there is none or its "success" is false.
    QCoro::Task<std::optional<OvJson>> uploadSticker(qint64 uid, QString password, QString fileName,
                                                     QString fileBase64);
    // The same request; the reply object also when the server refused the
    // image ("success" false, with its "error"), so that the reason can be
    // shown. Null when there is no reply object.
    QCoro::Task<std::optional<OvJson>> uploadStickerReply(qint64 uid, QString password, QString fileName,
                                                          QString fileBase64);
    QCoro::Task<bool> deleteStickerPack(qint64 uid, QString password, QString packId);
    // The sticker of a code such as ":cats+wave:". Null on a status outside 2xx;
    // fails as getStickerPack.
    QCoro::Task<ApiResult<std::optional<StickerItem>>> lookupSticker(QString code);

private:
    // The reads above that report failure as a value; these throw it.
    QCoro::Task<QList<StickerPack>> createdStickerPacksOrThrow(qint64 uid, QString password);
    QCoro::Task<QList<OwnedStickerPack>> myStickerPacksOrThrow(qint64 uid, QString password);
    QCoro::Task<OvJson> stickerMarketOrThrow(QString order, QString query);
    QCoro::Task<std::optional<StickerPack>> stickerPackOrThrow(QString packId);
    QCoro::Task<std::optional<StickerItem>> lookupStickerOrThrow(QString code);

    OvApiTransport& m_api;
};
