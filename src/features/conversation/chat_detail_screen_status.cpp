// The conversation view's read state, typing, presence and status strips:
// read reports of incoming messages, read receipts of own messages, the
// typing line, the peer's online dot and the sync band.
#include "features/conversation/chat_detail_screen.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/message_sync_service.h"
#include "chat/presence_service.h"
#include "chat/room_change.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/sync_indicator.h"
#include "features/conversation/typing_indicator.h"
#include "session/auth_state.h"
#include "shell/app_foreground_service.h"
#include "shell/feature_flags.h"
#include "ui/plain_page_overlay.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChatDetailStatus, "ChatDetailScreen.status")

// --- read reports -------------------------------------------------------------

namespace {

// A page laid over the conversation inside it (PlainPageOverlay parents the
// page to the view it covers), shown.
bool isPageOverView(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && !widget->isWindow() && widget->isVisible() &&
           widget->findChild<PlainPageOverlay*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

bool ChatDetailScreen::isCoveredByPage() const
{
    const QObjectList& kids = children();
    return std::any_of(kids.cbegin(), kids.cend(), [](const QObject* child) { return isPageOverView(child); });
}

bool ChatDetailScreen::readReportAllowed() const
{
    if (!AppForegroundService::instance().isForeground()) return false;
    // A page that covers this one hides it: only the shown view is current.
    if (!isVisible() || !window() || window()->isMinimized() || isCoveredByPage()) return false;
    return m_list && m_list->isNearBottom();
}

void ChatDetailScreen::reportVisibleReadSoon()
{
    QPointer<ChatDetailScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->reportVisibleRead();
    });
}

void ChatDetailScreen::reportVisibleRead()
{
    if (m_roomId.isEmpty()) return;
    if (!readReportAllowed()) {
        // Held back by a page over the view: its going away lets the report through (see eventFilter).
        for (QObject* child : children()) {
            if (isPageOverView(child)) child->installEventFilter(this);
        }
        return;
    }
    const MessageListModel* model = m_list->listModel();
    const int count = model->messageRowCount();
    if (count == 0) return;
    // The newest message of others: own messages after it were written after
    // reading it, so it is what the user has read up to.
    int row = count - 1;
    while (row >= 0 && model->messageAt(row).isMe)
        --row;
    if (row < 0) return;
    const ChatMessage& last = model->messageAt(row);
    if (!last.mid) return;
    if (m_lastReportedReadMid && *m_lastReportedReadMid >= *last.mid) return;
    m_lastReportedReadMid = last.mid;
    clearRoomUnread(*last.mid, last.roomSeq);
}

void ChatDetailScreen::markVisibleMessagesRead(const std::optional<QString>& previousLastId)
{
    const MessageListModel* model = m_list->listModel();
    const int count = model->messageRowCount();
    if (count == 0) return;
    if (previousLastId && *previousLastId == model->messageAt(count - 1).id) return;
    reportVisibleRead();
}

void ChatDetailScreen::clearRoomUnread(qint64 mid, std::optional<qint64> roomSeq)
{
    ChatDataService::instance().clearUnread(m_roomId, roomSeq);
    // Not sent over a connection that is not signed in; the sign-in edge reports again.
    if (m_wsAuthenticated) ChatWsService::instance().sendReadReceipt(m_roomId, mid);
}

// --- read receipts ----------------------------------------------------------

std::optional<qint64> ChatDetailScreen::lastOwnMessageMid() const
{
    const MessageListModel* model = m_list->listModel();
    for (int row = model->messageRowCount() - 1; row >= 0; --row) {
        const ChatMessage& message = model->messageAt(row);
        if (message.isMe && !message.isDeleted && message.mid) return message.mid;
    }
    return std::nullopt;
}

void ChatDetailScreen::refreshReadReceipt()
{
    if (m_roomId.isEmpty() || !FeatureFlags::instance().flags().readReceipt) return;
    const std::optional<qint64> mid = lastOwnMessageMid();
    if (!mid) return;
    if (!m_readReceiptThrottle.shouldQuery(*mid, QDateTime::currentDateTimeUtc())) return;
    [](QPointer<ChatDetailScreen> self, QString roomId, qint64 mid, int generation) -> QCoro::Task<> {
        try {
            co_await ChatDataService::instance().refreshReadReceipt(roomId, mid);
        } catch (const std::exception& e) {
            qCWarning(lcChatDetailStatus) << "read receipt query failed:" << e.what();
        }
        // Finished either way: the next query may go out.
        if (self && self->m_roomGeneration == generation) self->m_readReceiptThrottle.done();
    }(QPointer<ChatDetailScreen>(this), m_roomId, *mid, m_roomGeneration);
}

void ChatDetailScreen::onForegroundChanged()
{
    if (m_roomId.isEmpty() || !AppForegroundService::instance().isForeground() || !isVisible() || isCoveredByPage())
        return;
    refreshReadReceipt();
    reportVisibleRead();
}

void ChatDetailScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Back on top of its route (a covering page went away): catch up on what is visible.
    reportVisibleReadSoon();
}

// --- typing -------------------------------------------------------------------

void ChatDetailScreen::onTypingEvent(const ChatWsEvent& event)
{
    if (m_roomId.isEmpty()) return;
    if (m_typing.onEvent(event, m_roomId, AuthState::instance().uid(), QDateTime::currentDateTimeUtc()))
        refreshTypingLine();
}

void ChatDetailScreen::sweepTyping()
{
    if (m_typing.sweep(QDateTime::currentDateTimeUtc())) refreshTypingLine();
}

void ChatDetailScreen::refreshTypingLine()
{
    if (m_typingIndicator) m_typingIndicator->setStatuses(typingStatuses());
    if (m_list) m_list->setTrailingRows(uploadPlaceholderMessages());
}

QList<TypingStatus> ChatDetailScreen::typingStatuses() const
{
    return m_typing.statuses(QStringLiteral("typing"));
}

QList<TypingStatus> ChatDetailScreen::uploadingStatuses() const
{
    return m_typing.statuses(QStringLiteral("uploading"));
}

QList<ChatMessage> ChatDetailScreen::uploadPlaceholderMessages() const
{
    QList<ChatMessage> placeholders;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const TypingStatus& status : uploadingStatuses()) {
        const QString uid = QString::number(status.uid);
        // Only what is cached: a placeholder never fetches a profile.
        const std::optional<UserProfile> profile = ChatDataService::instance().users().get(QStringLiteral("U") + uid);
        ChatMessage placeholder;
        placeholder.id = QStringLiteral("upload-placeholder-") + uid;
        placeholder.senderUid = status.uid;
        placeholder.status = MessageStatus::sent;
        placeholder.timestamp = now;
        placeholder.isMe = false;
        placeholder.senderName =
            profile && !profile->username.isEmpty() ? profile->username : QStringLiteral("User ") + uid;
        if (profile) placeholder.senderAvatar = profile->avatar();
        placeholder.isUploadPlaceholder = true;
        placeholder.uploadProgress = status.progress.value_or(0.0);
        placeholders << placeholder;
    }
    return placeholders;
}

bool ChatDetailScreen::endUploadsDeliveredBy(const RoomChange& change)
{
    bool ended = false;
    for (const RoomChange::Step& step : change.steps) {
        // Older pages put above the others are history, not the upload's result.
        if (step.kind != RoomChange::Kind::inserted) continue;
        if (step.row == 0 && m_list->listModel()->messageRowCount() > step.messages.size()) continue;
        for (const ChatMessage& message : step.messages) {
            const bool carriesFile = message.type != MessageType::text || message.media.has_value() ||
                                     message.contentType == QLatin1String("file");
            if (message.isMe || !message.senderUid || !carriesFile) continue;
            if (m_typing.remove(*message.senderUid, QStringLiteral("uploading"))) ended = true;
        }
    }
    return ended;
}

// --- presence -----------------------------------------------------------------

void ChatDetailScreen::refreshPresence()
{
    if (m_roomId.isEmpty() || !m_roomId.startsWith(u'U')) return;
    if (m_room && m_room->type != ChatType::direct) return;
    const std::optional<qint64> uid = ChatDataService::parseUid(m_roomId);
    if (!uid) return;
    PresenceService::instance().refreshFriends(QList<qint64>{*uid});
}

// --- sync band ----------------------------------------------------------------

bool ChatDetailScreen::isRoomSyncing() const
{
    return !m_roomId.isEmpty() && MessageSyncService::instance().isSyncingFor(m_roomId);
}

QString ChatDetailScreen::syncHint() const
{
    if (m_roomId.isEmpty()) return {};
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const MessageSyncService& sync = MessageSyncService::instance();
    if (sync.isSyncingFor(m_roomId)) {
        const int count = sync.syncedCountFor(m_roomId);
        if (count < 1) return l10n.convSyncingHistory();
        return l10n.convSyncProgress(QString::number(count), QString::number(sync.batchRoundFor(m_roomId)));
    }
    if (sync.syncJustCompletedFor(m_roomId))
        return l10n.convSyncComplete(QString::number(sync.syncedCountFor(m_roomId)));
    return {};
}

void ChatDetailScreen::refreshSyncBand()
{
    if (m_syncIndicator) m_syncIndicator->setState(isRoomSyncing(), syncHint());
}
