#pragma once

#include "features/conversation/chat_room_context.h"
#include "features/conversation/mention_text_field.h"
#include "models/chat_message.h"
#include "models/chat_room.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ChatFileSender;
class ChatGroupController;
class ChatMessageSender;
class ChatPinsController;
class ChatReadReporter;
class ChatRoomState;
class ChatSelectionController;
class ChatTypingState;
class ImageGallery;
class QTimer;
class RoomMessages;
struct ChatChanges;
struct ChatWsEvent;
struct RoomChange;

// One conversation without its widgets: the room and its header data, the
// opening (newest page, entry sync, draft), older history pages, the draft,
// the reply target, presence and the sync band. Sending, read reports, typing,
// pins, the group's members and essence and the selection are parts it owns. The view renders its state and forwards
// the user's acts.
class ChatDetailController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDraftSaveMs = 400;
    static constexpr int kWeakNetworkMs = 30000;

    // roomId: a checked room id ("U5", "G7"), or empty when the route named no room.
    ChatDetailController(QString roomId, const ChatDetailServices& services, QObject* parent = nullptr);
    ~ChatDetailController() override;

    const ChatDetailServices& services() const { return m_context.services; }
    const QString& roomId() const { return m_context.roomId; }
    bool isValidRoom() const { return !m_context.roomId.isEmpty(); }
    bool isGroupRoom() const { return m_context.isGroupRoom(); }
    const std::optional<ChatRoom>& room() const { return m_context.room; }
    int roomGeneration() const { return m_context.generation; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingOlder() const { return m_isLoadingOlder; }
    bool hasMore() const { return m_hasMore; }
    // The newest history page of this opening has arrived.
    bool newestPageLoaded() const { return m_newestLoaded; }
    bool newestLoadStarted() const { return m_newestLoadStarted; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    const QList<MentionUser>& mentionUsers() const { return m_mentionUsers; }
    bool wsAuthenticated() const { return m_context.wsAuthenticated; }
    const std::shared_ptr<RoomMessages>& roomMessages() const { return m_roomMessages; }
    ChatRoomState* roomState() const { return m_context.roomState.get(); }
    const std::shared_ptr<ImageGallery>& gallery() const { return m_gallery; }
    bool isJumpingToMessage() const;

    ChatMessageSender* sender() const { return m_sender; }
    ChatFileSender* fileSender() const { return m_fileSender; }
    ChatPinsController* pins() const { return m_pins; }
    ChatGroupController* group() const { return m_group; }
    ChatSelectionController* selection() const { return m_selection; }
    ChatReadReporter* readReporter() const { return m_readReporter; }
    ChatTypingState* typingState() const { return m_typingState; }

    // --- opening ---
    // Resets this opening and delivers the changes still on their way; the view then takes the room's rows.
    void prepareOpening();
    // The room's header data, the newest page, the entry sync and the weak-network resync.
    void startOpening();
    QCoro::Task<> loadAndShowMessages();
    // One older page of this room, with hasMore kept.
    struct OlderPage {
        bool failed = false;      // the load threw (logged with the caller's text)
        std::optional<bool> more; // the page's "more"; none when failed or the opening moved on meanwhile
        bool grew = false;        // the room's list has more messages than before
    };
    bool mayLoadOlder() const { return !m_isLoading && !m_isLoadingOlder && m_hasMore; }
    QCoro::Task<OlderPage> loadOlderPage(const char* failureLog);

    // --- the draft (the composer's text as the view last reported it) ---
    // The composer's text changed; a user's edit is saved a moment later.
    void noteComposerText(const QString& text, bool edited);
    void saveDraftNow();
    // The text was sent: no draft is kept for it.
    void clearDraft();

    // --- reply ---
    std::optional<ChatMessage> replyingTo() const;
    // False when the message cannot be replied to (no server id, recalled).
    bool startReply(const ChatMessage& message);
    void clearReply();

    // --- resends ---
    // Sends a failed own message again (text, or a file by its hash or uploaded again).
    QCoro::Task<> resendMessage(ChatMessage message);
    // Sends the failed messages again, one after the other.
    QCoro::Task<> retryAll(QList<ChatMessage> failed);

    // --- the sync band ---
    bool isRoomSyncing() const;
    // The sync band's text; empty when there is none.
    QString syncHint() const;

Q_SIGNALS:
    void roomChanged();
    void mentionUsersChanged();
    void loadingChanged();
    // The newest page is in: the view goes to the bottom and reports what it shows.
    void newestPageShown();
    // A draft was found for the empty composer.
    void draftRestored(const QString& text);
    // The peers' read positions changed.
    void readStateChanged();
    void syncChanged();
    void presenceChanged();

private:
    void loadChatRoom();
    void refreshRoom();
    void fetchProfile(qint64 uid, bool fromRefresh);
    void applyRoom(const ChatRoom& room);
    QCoro::Task<> syncRoomIfNeeded(QString roomId);
    QCoro::Task<> restoreDraft(QString roomId);
    void onWsStateChanged();
    // The one subscription to the chat data's deliveries: acts only on what touches this room.
    void onChatDataDelivered(const ChatChanges& changes);

    ChatRoomContext m_context;
    std::shared_ptr<RoomMessages> m_roomMessages;
    std::shared_ptr<ImageGallery> m_gallery;

    QList<MentionUser> m_mentionUsers;
    bool m_isLoadingOlder = false;
    bool m_isLoading = false;
    bool m_hasMore = true;
    bool m_newestLoadStarted = false;
    bool m_newestLoaded = false;
    std::optional<QString> m_loadError;

    QTimer* m_draftSaveTimer = nullptr;
    QTimer* m_weakNetworkTimer = nullptr;

    ChatMessageSender* m_sender = nullptr;
    ChatFileSender* m_fileSender = nullptr;
    ChatPinsController* m_pins = nullptr;
    ChatGroupController* m_group = nullptr;
    ChatSelectionController* m_selection = nullptr;
    ChatReadReporter* m_readReporter = nullptr;
    ChatTypingState* m_typingState = nullptr;
};
