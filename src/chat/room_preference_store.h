#pragma once

#include "api/ov_message_records.h"
#include "base/ov_json.h"
#include "chat/chat_room_preference.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Every conversation's own preference (pinned, notification level, alias,
// description) for the signed-in user on the current server. The server keeps
// them; a copy lives in the preferences store under "chat_room_prefs_" and the
// scope key, so each server and user has its own. Changes go to the server
// first and are applied here only once it accepts them.
//
// The conversation model owns one of these: it hands in the preferences of the
// conversation list, and it is told through the local-apply handler whenever a
// room's preference changed here, to rename the room and its contact, set its
// pin, clear its unread count when asked and resort.
class RoomPreferenceStore
{
public:
    using LocalApplyHandler =
        std::function<void(const QString& roomId, const ChatRoomPreference& preference, bool clearUnread)>;

    static constexpr const char* kKeyPrefix = "chat_room_prefs_";

    // base64url (with "=" padding) of the UTF-8 base URL, ":" and the uid in decimal.
    static QString scopeKey(const QString& baseUrl, qint64 uid);

    void setLocalApplyHandler(LocalApplyHandler handler) { m_localApply = std::move(handler); }

    // The stored preference, or the default.
    ChatRoomPreference getRoomPreference(const QString& roomId) const;
    // The trimmed alias when it is not empty, else fallbackName.
    QString displayNameForRoom(const QString& roomId, const QString& fallbackName) const;
    int roomNotifyLevel(const QString& roomId) const;
    const QMap<QString, ChatRoomPreference>& roomPreferences() const { return m_roomPreferences; }

    // Sends the given fields to the server; true once it accepted them and
    // they were applied here. False (nothing changed) without a signed-in user
    // or password, on a refusal or lost connection, or when the session
    // changed meanwhile.
    QCoro::Task<bool> updateRoomPreference(QString roomId, OvChatPreferenceUpdate update);
    QCoro::Task<bool> updateRoomPinState(QString roomId, bool pinned);
    // The data of a "PREFERENCES.UPDATED" event of scope "room".
    QCoro::Task<> applyRemoteRoomPreference(OvJson data);

    // The conversation list's values for a room: the given fields overwrite
    // the stored ones (saved by the next saveRoomPreferences).
    void mergeListedPreference(const QString& roomId, const OvChatPreferenceUpdate& listed);
    // A removed room loses its preference (saved at once).
    QCoro::Task<> removeRoomPreference(QString roomId);
    QCoro::Task<> saveRoomPreferences() { co_await _saveRoomPreferences(); }
    QCoro::Task<> ensureLoaded() { co_await _ensureRoomPreferencesLoaded(); }

    // Sign-out or server change: forget the loaded scope and the map; any
    // change still on its way is dropped.
    void reset();

    QCoro::Task<> _ensureRoomPreferencesLoaded();
    QCoro::Task<> _saveRoomPreferences();
    QCoro::Task<> _applyRoomPreferenceLocally(QString roomId, ChatRoomPreference preference, bool clearUnread);

private:
    QMap<QString, ChatRoomPreference> m_roomPreferences;
    std::optional<qint64> m_prefsUid;
    std::optional<QString> m_prefsScopeKey;
    std::optional<QString> m_prefsSavedJson;
    quint64 m_generation = 0;
    LocalApplyHandler m_localApply;
};
