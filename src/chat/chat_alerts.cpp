/*
 * Decides whether a chat message alerts the user and builds the notification handed to the
 * presenter. messageAlerts() settles the message's own marks first, then falls back to the room's
 * level and a mention search, while shouldSendNotification() reads a separate setting for the
 * room's kind. presentMessageBanner() consults neither, so those checks are up to its caller.
 */
#include "chat/chat_alerts.h"

#include "base/seam_default.h"
#include "chat/chat_model_parts.h"
#include "chat/chat_room_ids.h"
#include "chat/notification_presenter.h"
#include "models/file_message_details.h"
#include "models/notification_records.h"
#include "models/settings_service.h"
#include "session/auth_state.h"

#include <QRegularExpression>

void ChatAlerts::presentMessageBanner(const QString& roomId, const ChatMessage& message)
{
    {
        const qsizetype listed = m_parts.list.indexOf(roomId);
        if (!m_presenter) reportSeamDefault("NotificationPresenter", "present");
        // A room missing from the list shows nothing, since the title and the fallback avatar come
        // from its row.
        if (listed >= 0 && m_presenter) {
            const ChatRoom& room = m_parts.list.at(listed);
            AppNotification notification;
            notification.id = roomId + QLatin1Char(':') + message.id;
            notification.title = room.name;
            notification.body = messagePreviewText(message);
            notification.avatarUrl = message.senderAvatar ? message.senderAvatar : room.avatar;
            notification.route = QStringLiteral("/chat/") + roomId;
            notification.event =
                ChatRoomIds::isGroupRoom(roomId) ? QStringLiteral("message.group") : QStringLiteral("message.private");
            notification.groupKey = roomId;
            notification.roomId = roomId;
            m_presenter->present(notification);
        }
    }
}

bool ChatAlerts::messageAlerts(const QString& roomId, const ChatMessage& message) const
{
    if (message.isMe) return false;
    // A mark carried by the message wins over the room's level, even when it is false.
    if (message.shouldAlert) return *message.shouldAlert;
    const auto uid = AuthState::instance().uid();
    if (!uid) return false;
    const auto& profile = AuthState::instance().profile();
    // Without a profile the name is empty and matches nothing, so only a mention of the uid can
    // count.
    return shouldNotifyMessage(*uid, profile ? profile->username : QString(), message.text,
                               m_parts.preferences.roomNotifyLevel(roomId));
}

bool ChatAlerts::shouldSendNotification(const QString& roomId) const
{
    const QString key = ChatRoomIds::isGroupRoom(roomId) ? QStringLiteral("groupChat") : QStringLiteral("privateChat");
    return SettingsService::instance().getValue<bool>(key, true);
}

bool ChatAlerts::shouldNotifyMessage(qint64 uid, const QString& username, const QString& text, int level)
{
    // Level 2 silences mentions too, and any level other than 0 and 2 needs the name or the uid:
    // for uid 42, "@42".
    if (level == 2) return false;
    if (level == 0) return true;
    return containsMention(text, username) || containsMention(text, QString::number(uid));
}

bool ChatAlerts::containsMention(const QString& text, const QString& name)
{
    if (name.isEmpty()) return false;
    // Escaping keeps a dot in a name literal. For "ann", "hi @ann, look" matches, but "@anna" and
    // "x@ann" do not.
    const QRegularExpression pattern(
        QStringLiteral("(^|\\s)@") + QRegularExpression::escape(name) +
            QStringLiteral("(?=\\s|$|[.,!?\\x{FF0C}\\x{3002}\\x{FF01}\\x{FF1F}:\\x{FF1A};\\x{FF1B}])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}
