/*
 * Keeps the typing and uploading entries of one conversation in a TypingTracker and tells
 * listeners when they change. Socket events and a one-second sweep feed the tracker, and
 * typingChanged is emitted only when a tracker call reports a change. Upload entries are also
 * turned into placeholder messages, which disappear once endUploadsDeliveredBy() sees the peer's
 * file arrive.
 */
#include "features/conversation/chat_typing_state.h"

#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/room_change.h"
#include "chat/session.h"
#include "features/conversation/chat_room_context.h"
#include "session/auth_state.h"

#include <QDateTime>
#include <QTimer>

ChatTypingState::ChatTypingState(ChatRoomContext& room, QObject* parent) : QObject(parent), m_room(room)
{
    // Without a room there is nothing to follow: no event connection is made and m_sweepTimer
    // stays null.
    if (m_room.roomId.isEmpty()) return;
    connect(&m_room.services.sessions, &SessionHolder::wsEventReceived, this, &ChatTypingState::onEvent);
    m_sweepTimer = new QTimer(this);
    m_sweepTimer->setInterval(1000);
    connect(m_sweepTimer, &QTimer::timeout, this, [this] {
        // Entries can run out without any event arriving, so the sweep has to announce that
        // itself.
        if (m_typing.sweep(QDateTime::currentDateTimeUtc())) Q_EMIT typingChanged();
    });
    m_sweepTimer->start();
}

void ChatTypingState::reset()
{
    if (m_typing.clear()) Q_EMIT typingChanged();
}

void ChatTypingState::onEvent(const ChatWsEvent& event)
{
    if (m_typing.onEvent(event, m_room.roomId, m_room.services.auth.uid(), QDateTime::currentDateTimeUtc()))
        Q_EMIT typingChanged();
}

QList<TypingStatus> ChatTypingState::typingStatuses() const
{
    return m_typing.statuses(QStringLiteral("typing"));
}

QList<TypingStatus> ChatTypingState::uploadingStatuses() const
{
    return m_typing.statuses(QStringLiteral("uploading"));
}

QList<ChatMessage> ChatTypingState::uploadPlaceholderMessages() const
{
    QList<ChatMessage> placeholders;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const TypingStatus& status : uploadingStatuses()) {
        const QString uid = QString::number(status.uid);
        // Only what is cached: a placeholder never fetches a profile.
        const std::optional<UserProfile> profile = m_room.services.data.users().get(QStringLiteral("U") + uid);
        ChatMessage placeholder;
        // Built from the uid alone, so repeated calls give the same peer the same id: uid 7 gives
        // "upload-placeholder-7".
        placeholder.id = QStringLiteral("upload-placeholder-") + uid;
        placeholder.senderUid = status.uid;
        placeholder.status = MessageStatus::sent;
        placeholder.timestamp = now;
        placeholder.isMe = false;
        placeholder.senderName =
            profile && !profile->username.isEmpty() ? profile->username : QStringLiteral("User ") + uid;
        if (profile) placeholder.senderAvatar = profile->avatar();
        placeholder.isUploadPlaceholder = true;
        // An upload that has reported no progress yet shows as 0.
        placeholder.uploadProgress = status.progress.value_or(0.0);
        placeholders << placeholder;
    }
    return placeholders;
}

bool ChatTypingState::endUploadsDeliveredBy(const RoomChange& change, int shownRowCount)
{
    bool ended = false;
    for (const RoomChange::Step& step : change.steps) {
        // Older pages put above the others are history, not the upload's result.
        if (step.kind != RoomChange::Kind::inserted) continue;
        // shownRowCount includes the inserted rows. With 70 rows shown, 20 inserted at row 0 are
        // an older page and are skipped; with 20 shown, they filled an empty list and are
        // examined.
        if (step.row == 0 && shownRowCount > step.messages.size()) continue;
        for (const ChatMessage& message : step.messages) {
            // Any one of the three signs is enough, so a message of type text still counts when it
            // has media or the content type "file".
            const bool carriesFile = message.type != MessageType::text || message.media.has_value() ||
                                     message.contentType == QLatin1String("file");
            if (message.isMe || !message.senderUid || !carriesFile) continue;
            if (m_typing.remove(*message.senderUid, QStringLiteral("uploading"))) ended = true;
        }
    }
    // One signal after the loops, however many uploads ended.
    if (ended) Q_EMIT typingChanged();
    return ended;
}
