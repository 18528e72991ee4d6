#include "chat/room_preference_store.h"

#include "api/ov_api_client.h"
#include "models/chat_room.h"
#include "models/settings_service.h"
#include "session/auth_state.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcRoomPreferences, "RoomPreferenceStore")

namespace {

std::optional<qint64> signedInUid()
{
    return AuthState::instance().uid();
}

} // namespace

QString RoomPreferenceStore::scopeKey(const QString& baseUrl, qint64 uid)
{
    return QString::fromLatin1(baseUrl.toUtf8().toBase64(QByteArray::Base64UrlEncoding)) + QLatin1Char(':') +
           QString::number(uid);
}

ChatRoomPreference RoomPreferenceStore::getRoomPreference(const QString& roomId) const
{
    return m_roomPreferences.value(roomId);
}

QString RoomPreferenceStore::displayNameForRoom(const QString& roomId, const QString& fallbackName) const
{
    const QString alias = getRoomPreference(roomId).alias.trimmed();
    return alias.isEmpty() ? fallbackName : alias;
}

int RoomPreferenceStore::roomNotifyLevel(const QString& roomId) const
{
    return getRoomPreference(roomId).notifyLevel;
}

QCoro::Task<> RoomPreferenceStore::_ensureRoomPreferencesLoaded()
{
    const std::optional<qint64> uid = signedInUid();
    if (!uid) {
        m_roomPreferences.clear();
        m_prefsUid.reset();
        m_prefsScopeKey.reset();
        m_prefsSavedJson.reset();
        co_return;
    }
    const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
    if (signedInUid() != uid) co_return;
    const QString key = scopeKey(baseUrl, *uid);
    if (m_prefsUid == uid && m_prefsScopeKey == key) co_return;

    SettingsService& settings = SettingsService::instance();
    settings.init();
    const QString text = settings.getValue<QString>(QLatin1String(kKeyPrefix) + key, QString());
    QMap<QString, ChatRoomPreference> read;
    if (!text.isEmpty()) {
        try {
            const OvJson decoded = OvJson::parse(text.toStdString());
            if (!decoded.is_object())
                throw OvJson::type_error::create(302, "stored preferences are not an object", &decoded);
            for (const auto& [room, value] : decoded.items()) {
                if (!value.is_object()) continue;
                read.insert(fromStd(room), ChatRoomPreference::fromJson(value));
            }
        } catch (const std::exception& error) {
            qCWarning(lcRoomPreferences).noquote()
                << "ChatDataService load room preferences failed" << QString::fromUtf8(error.what());
        }
    }
    if (signedInUid() != uid) co_return;
    m_roomPreferences = read;
    m_prefsUid = uid;
    m_prefsScopeKey = key;
    m_prefsSavedJson = text;
}

QCoro::Task<> RoomPreferenceStore::_saveRoomPreferences()
{
    if (!m_prefsScopeKey) co_return;
    OvJson object = OvJson::object();
    for (auto it = m_roomPreferences.cbegin(); it != m_roomPreferences.cend(); ++it)
        object[toStd(it.key())] = it.value().toJson();
    const QString text = dumpJson(object);
    if (text == m_prefsSavedJson) co_return;
    if (SettingsService::instance().setValue(QLatin1String(kKeyPrefix) + *m_prefsScopeKey, text))
        m_prefsSavedJson = text;
}

QCoro::Task<> RoomPreferenceStore::_applyRoomPreferenceLocally(QString roomId, ChatRoomPreference preference,
                                                               bool clearUnread)
{
    m_roomPreferences.insert(roomId, preference);
    co_await _saveRoomPreferences();
    if (m_localApply) m_localApply(roomId, preference, clearUnread);
}

QCoro::Task<bool> RoomPreferenceStore::updateRoomPreference(QString roomId, OvChatPreferenceUpdate update)
{
    const std::optional<qint64> uid = signedInUid();
    const std::optional<QString> password = AuthState::instance().password();
    if (!uid) co_return false;
    const quint64 generation = m_generation;

    co_await _ensureRoomPreferencesLoaded();
    if (generation != m_generation || signedInUid() != uid) co_return false;

    std::optional<int> level;
    if (update.notifyLevel) level = int(*update.notifyLevel);
    const ChatRoomPreference next =
        getRoomPreference(roomId).copyWith(update.alias, update.description, update.isPinned, level);
    if (!password) co_return false;

    const bool accepted =
        co_await OvApiClient::instance().messages().updateChatPreference(*uid, *password, roomId, update);
    if (!accepted || generation != m_generation || signedInUid() != uid) co_return false;
    const bool clearUnread = update.notifyLevel && *update.notifyLevel != 0;
    co_await _applyRoomPreferenceLocally(roomId, next, clearUnread);
    co_return true;
}

QCoro::Task<bool> RoomPreferenceStore::updateRoomPinState(QString roomId, bool pinned)
{
    OvChatPreferenceUpdate update;
    update.isPinned = pinned;
    const bool result = co_await updateRoomPreference(roomId, update);
    co_return result;
}

QCoro::Task<> RoomPreferenceStore::applyRemoteRoomPreference(OvJson data)
{
    if (!data.is_object()) co_return;
    QString roomId;
    if (const auto it = data.find("room_id"); it != data.end()) {
        if (it->is_string())
            roomId = fromStd(it->get<std::string>());
        else if (it->is_number_integer())
            roomId = QString::number(it->get<qint64>());
    }
    if (roomId.isEmpty()) co_return;
    // The id becomes a key of the stored preferences and of the room list.
    if (!isWellFormedRoomId(roomId)) {
        qCWarning(lcRoomPreferences) << "RoomPreferenceStore: ignored a preference update for a malformed room id";
        co_return;
    }
    const std::optional<qint64> uid = signedInUid();
    if (!uid) co_return;
    const quint64 generation = m_generation;

    co_await _ensureRoomPreferencesLoaded();
    if (generation != m_generation || signedInUid() != uid) co_return;

    ChatRoomPreference next = getRoomPreference(roomId);
    if (const std::optional<QString> alias = jsonString(data, "alias")) next.alias = *alias;
    if (const std::optional<QString> description = jsonString(data, "description")) next.description = *description;
    if (const auto it = data.find("is_pinned"); it != data.end() && it->is_boolean()) next.isPinned = it->get<bool>();
    if (const auto it = data.find("notify_level"); it != data.end() && it->is_number()) {
        const double level = it->get<double>();
        if (std::isfinite(level)) next.notifyLevel = int(std::trunc(level));
    }
    co_await _applyRoomPreferenceLocally(roomId, next, next.notifyLevel != 0);
}

void RoomPreferenceStore::mergeListedPreference(const QString& roomId, const OvChatPreferenceUpdate& listed)
{
    if (!listed.isPinned && !listed.notifyLevel && !listed.alias && !listed.description) return;
    std::optional<int> level;
    if (listed.notifyLevel) level = int(*listed.notifyLevel);
    m_roomPreferences.insert(
        roomId, getRoomPreference(roomId).copyWith(listed.alias, listed.description, listed.isPinned, level));
}

QCoro::Task<> RoomPreferenceStore::removeRoomPreference(QString roomId)
{
    m_roomPreferences.remove(roomId);
    co_await _saveRoomPreferences();
}

void RoomPreferenceStore::reset()
{
    ++m_generation;
    m_roomPreferences.clear();
    m_prefsUid.reset();
    m_prefsScopeKey.reset();
    m_prefsSavedJson.reset();
}
