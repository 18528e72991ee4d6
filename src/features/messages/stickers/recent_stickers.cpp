/*
 * Keeps two shared sticker lists: the recently used ones, stored as JSON text in the settings, and
 * the packs of the signed-in account, loaded from the API. Recording a use rebuilds the first
 * list, announces it and writes it out. The second is built at creation, on each sign-in change
 * and on refresh, and a generation number lets only the newest build publish its result. Listeners
 * of changed read the new contents back through the accessors.
 */
#include "features/messages/stickers/recent_stickers.h"

#include "api/ov_api_client.h"
#include "models/settings_service.h"
#include "session/auth_state.h"

#include <QLoggingCategory>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcStickers, "StickerProvider")

OvJson RecentStickerItem::toJson() const
{
    OvJson object = OvJson::object();
    object["packId"] = toStd(packId);
    object["packPrefix"] = toStd(packPrefix);
    object["stickerId"] = toStd(stickerId);
    object["stickerSlug"] = toStd(stickerSlug);
    object["fileHash"] = toStd(fileHash);
    object["fileType"] = toStd(fileType);
    // The text carries no zone or offset, so fromJson reads it back as local time.
    const QDateTime local = lastUsed.toLocalTime();
    QString time = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    object["lastUsed"] = toStd(time);
    return object;
}

RecentStickerItem RecentStickerItem::fromJson(const OvJson& object)
{
    if (!object.is_object()) throw std::invalid_argument("recent sticker is not an object");
    // The message of the exception is the key that is missing or not a text.
    const auto text = [&](const char* key) {
        if (!object.contains(key) || !object[key].is_string()) throw std::invalid_argument(key);
        return fromStd(object[key].get<std::string>());
    };
    RecentStickerItem item;
    item.packId = text("packId");
    item.packPrefix = text("packPrefix");
    item.stickerId = text("stickerId");
    item.stickerSlug = text("stickerSlug");
    item.fileHash = text("fileHash");
    item.fileType = text("fileType");
    item.lastUsed = QDateTime::fromString(text("lastUsed"), Qt::ISODateWithMs);
    if (!item.lastUsed.isValid()) throw std::invalid_argument("lastUsed");
    return item;
}

RecentStickers& RecentStickers::instance()
{
    static RecentStickers holder;
    return holder;
}

RecentStickers::RecentStickers() : m_items(loadFromStorage()) {}

QList<RecentStickerItem> RecentStickers::loadFromStorage()
{
    const QString stored = SettingsService::instance().getValue<QString>(kStoreKey, QString());
    if (stored.isEmpty()) return {};
    const std::optional<OvJson> parsed = parseJson(stored);
    if (!parsed || !parsed->is_array()) return {};
    QList<RecentStickerItem> items;
    try {
        for (const OvJson& element : *parsed)
            items.append(RecentStickerItem::fromJson(element));
    } catch (const std::exception&) {
        // One bad entry discards the entries read before it as well.
        return {};
    }
    return items;
}

void RecentStickers::recordUsage(const StickerPack& pack, const StickerItem& sticker)
{
    RecentStickerItem item{pack.id,
                           pack.prefix,
                           sticker.id,
                           sticker.slug,
                           sticker.fileHash,
                           sticker.fileType,
                           QDateTime::currentDateTime()};
    // Starting with the new entry and skipping its older one moves a reused sticker to the front:
    // using B in the list A, B, C gives B, A, C.
    QList<RecentStickerItem> next{item};
    for (const RecentStickerItem& existing : std::as_const(m_items)) {
        if (existing.packId == pack.id && existing.stickerId == sticker.id) continue;
        next.append(existing);
    }
    // A new sticker on a full list makes 31 entries, and the oldest falls off the end.
    if (next.size() > kLimit) next.resize(kLimit);
    m_items = next;
    // Listeners already see the new list here, but the settings still hold the old one. A slot
    // that called refresh directly would bring the old list back.
    Q_EMIT changed();
    OvJson array = OvJson::array();
    for (const RecentStickerItem& entry : std::as_const(m_items))
        array.push_back(entry.toJson());
    SettingsService::instance().setValue(kStoreKey, fromStd(array.dump()));
}

void RecentStickers::refresh()
{
    m_items = loadFromStorage();
    Q_EMIT changed();
}

MyStickerPacks& MyStickerPacks::instance()
{
    static MyStickerPacks holder;
    return holder;
}

MyStickerPacks::MyStickerPacks()
{
    // The task is not awaited; build runs on its own and reports through changed.
    connect(&AuthState::instance(), &AuthState::changed, this, [this] { build(); });
    build();
}

QCoro::Task<void> MyStickerPacks::build()
{
    // Counted up before the sign-in check, so that signing out also outdates a load still under
    // way.
    const quint64 generation = ++m_generation;
    const std::optional<qint64> uid = AuthState::instance().uid();
    const std::optional<QString> password = AuthState::instance().password();
    if (!uid || !password) {
        m_packs.clear();
        // Being signed out counts as loaded with no packs, not as an error.
        m_state = State::data;
        Q_EMIT changed();
        co_return;
    }
    const ApiResult<QList<OwnedStickerPack>> loaded =
        co_await OvApiClient::instance().stickers().getMyStickerPacks(*uid, *password);
    // If build 2 starts while build 1 waits for its reply, build 1 finds the number 2 here and
    // ends without changing anything or sending a signal.
    if (generation != m_generation) co_return;
    if (!loaded.ok()) {
        qCWarning(lcStickers) << "loading the sticker collection failed";
        m_state = State::error;
        m_error = loaded.error().message;
        m_packs.clear();
    } else {
        QList<OwnedStickerPack> packs = *loaded;
        // A stable sort keeps packs with equal order values in the sequence of the reply.
        std::stable_sort(packs.begin(), packs.end(),
                         [](const OwnedStickerPack& a, const OwnedStickerPack& b) { return a.order < b.order; });
        m_packs = packs;
        m_state = State::data;
        m_error.clear();
    }
    Q_EMIT changed();
}

QCoro::Task<void> MyStickerPacks::refresh()
{
    // The old packs stay readable during loading until build replaces or clears them.
    m_state = State::loading;
    Q_EMIT changed();
    co_await build();
}
