#pragma once

#include "base/ov_json.h"
#include "chat/read_receipt_throttle.h"
#include "chat/typing_tracker.h"
#include "features/conversation/chat_search_messages_screen.h"
#include "features/conversation/conversation_attachments.h"
#include "features/conversation/mention_text_field.h"
#include "models/chat_message.h"
#include "models/chat_room.h"
#include "models/pinned_message.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AppLocalizations;
class ChatDetailBanners;
class ChatDetailNotice;
class ChatInputBar;
class ChatRoomState;
class EssenceBar;
class FailedMessagesBar;
class ImageGallery;
class MessageListView;
class PinnedMessagesBar;
class QLabel;
class QProgressBar;
class QTimer;
class QUrl;
class QVariantAnimation;
class QToolButton;
class QShortcut;
class RoomMessages;
class SheetScaffold;
class RoomSelectionMode;
class SyncIndicator;
class TypingIndicator;
class WsConnectionStrip;
struct ChatAckError;
struct ChatWsEvent;
struct OvSendMessageOptions;
struct RoomChange;

// One conversation: header, message list, failed-messages bar and input bar.
// Opens the room (newest page, entry sync, draft), pages older history while
// the user scrolls up, keeps the newest message in view until the user
// scrolls away, and sends text with an optimistic message, a socket send
// watched by an acknowledgement timer and one HTTP fallback.
class ChatDetailScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDraftSaveMs = 400;
    static constexpr int kAppendedKeysMs = 500;
    static constexpr int kWeakNetworkMs = 30000;

    // routeParam: the route's room id ("U5", "G7" or a bare number).
    explicit ChatDetailScreen(const QString& routeParam, QWidget* parent = nullptr);
    ~ChatDetailScreen() override;

    // The acknowledgement wait before the HTTP fallback (15 s; tests shorten it).
    static std::chrono::milliseconds ackTimeout();
    static void setAckTimeout(std::chrono::milliseconds timeout);

    // Empty when the route parameter names no room.
    const QString& roomId() const { return m_roomId; }
    bool isValidRoom() const { return !m_roomId.isEmpty(); }
    const std::optional<ChatRoom>& room() const { return m_room; }
    int roomGeneration() const { return m_roomGeneration; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingOlder() const { return m_isLoadingOlder; }
    bool hasMore() const { return m_hasMore; }
    // The newest history page of this opening has arrived.
    bool newestPageLoaded() const { return m_newestLoaded; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    bool showBackToBottom() const { return m_showBackToBottom; }
    const QList<MentionUser>& mentionUsers() const { return m_mentionUsers; }
    bool hasAckTimer(const QString& clientMid) const { return m_ackTimers.contains(clientMid); }
    const QSet<QString>& ackFallbackSent() const { return m_ackFallbackSent; }

    MessageListView* messageList() const { return m_list; }
    ChatInputBar* inputBar() const { return m_inputBar; }
    FailedMessagesBar* failedBar() const { return m_failedBar; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* avatarLabel() const { return m_avatar; }
    QToolButton* leadingButton() const { return m_leading; }
    QToolButton* videoCallButton() const { return m_videoCall; }
    QToolButton* moreButton() const { return m_more; }
    QString composerText() const;
    void setComposerText(const QString& text);

    // --- operations of the view (public for the layout and for tests) ---
    void sendMessage();
    QCoro::Task<> sendMessageAsync();
    QCoro::Task<> resendMessage(ChatMessage message);
    QCoro::Task<> retryAllFailed();
    // A finished recording (path in the program's recording folder, duration in ms) as an audio message.
    QCoro::Task<> sendVoiceMessage(QString path, qint64 durationMs);
    // A local file or pasted data as a file message: the input bar's pickers and paste, and drops.
    QCoro::Task<> sendMediaMessage(PickedFile file, MessageType type);
    // A file already on the server (a record of the user's file list), sent by its hash.
    QCoro::Task<> sendServerFile(OvJson info, MessageType type);
    // Sends the clipboard's files, each as its own message; false when it holds none.
    bool pasteFiles();
    // Local files dropped onto the conversation, sent as a paste sends them.
    void sendDroppedFiles(const QList<QUrl>& urls);
    // Sends a file message by the hash of an uploaded file.
    QCoro::Task<> dispatchFileSend(QString clientMid, QString hash, qint64 quote,
                                   std::optional<qint64> durationMs = std::nullopt, qint64 forwarded = -1);
    // Uploads a failed message's file again (bytes in memory, or a file picked or recorded in this run).
    QCoro::Task<> reuploadFailedMedia(ChatMessage message, QString clientMid, qint64 forwarded, qint64 quote);
    QList<ChatMessage> failedMessages() const;
    void startReply(const ChatMessage& message);
    void clearReplyAction();
    // The header's avatar or name: a group's profile, or the peer's profile.
    void openRoomProfile();
    void startVideoCall();
    // The header's "more": the room's own settings; then the picked message
    // is jumped to and a group's members and essence are loaded again.
    QCoro::Task<> openRoomSettings();
    void forwardMessage(const ChatMessage& message);
    void scrollToBottom(bool animated = true);
    QCoro::Task<> loadAndShowMessages();
    QCoro::Task<> loadOlder();
    // Leaves the view at once (close): the draft is saved immediately.
    void saveDraftNow();

    // The text shown for a server acknowledgement error code.
    static QString ackErrorText(const QString& code);

    // --- read state, typing, presence and the status strips ---------------
    // Read reports go out only while the window is in front, this view is
    // shown (no other page covers it) and the list is at its newest end.
    bool readReportAllowed() const;
    // A page laid over the conversation (its settings, its search) hides it.
    bool isCoveredByPage() const;
    // Reports the newest incoming message as read when allowed and not yet reported.
    void reportVisibleRead();
    // Asks the server who has read the newest own message (throttled).
    void refreshReadReceipt();
    std::optional<qint64> lastReportedReadMid() const { return m_lastReportedReadMid; }
    const TypingTracker& typing() const { return m_typing; }
    // The "typing" entries the typing line names, in arrival order.
    QList<TypingStatus> typingStatuses() const;
    // The peers' "uploading" entries, in arrival order, and the placeholder
    // messages shown for them below the room's messages.
    QList<TypingStatus> uploadingStatuses() const;
    QList<ChatMessage> uploadPlaceholderMessages() const;
    bool isRoomSyncing() const;
    // The sync band's text; empty when there is none.
    QString syncHint() const;
    // The header shows the peer of a private room as online.
    bool peerOnlineShown() const { return m_peerOnlineShown; }
    TypingIndicator* typingIndicator() const { return m_typingIndicator; }
    WsConnectionStrip* connectionStrip() const { return m_connectionStrip; }
    SyncIndicator* syncIndicator() const { return m_syncIndicator; }
    ChatDetailBanners* banners() const { return m_banners; }

    // The quote a reply carries, as the list shows it.
    static QuotedMessagePreview quoteOf(const ChatMessage& target);

    // --- jump to a message ------------------------------------------------
    static constexpr int kJumpMaxPages = 30;
    static constexpr int kFlashMs = 1600;
    static constexpr int kBlinkMs = 420;
    static constexpr int kBlinks = 3;
    static constexpr double kJumpAlignment = 0.35;
    static constexpr int kQuoteScrollMs = 250;
    // A tapped quote, a pin: brings the message into view when it is loaded
    // (animated) and highlights it; nothing scrolls when it is not loaded.
    void scrollToQuotedMessage(qint64 mid);
    // A found message: loads older pages (at most 30) until it is there, then
    // brings it into view and highlights it; "No matching messages found" when
    // the history ends without it.
    QCoro::Task<> jumpToMessage(ChatMessage message);
    // The row of the message (by server id, else local id, else client id); -1 when absent.
    int indexOfMessage(const ChatMessage& message) const;
    void flashMessage(std::optional<qint64> mid);
    std::optional<qint64> flashMid() const;
    bool isJumpingToMessage() const;
    // --- recall, local delete, members and essence ---
    // The message can be recalled for everyone: an own message with a server
    // id, any such message for a site administrator, and in a group any such
    // message for the group's owner and admins.
    bool canRecall(const ChatMessage& message) const;
    // Asks for a confirmation, then recalls the message on the server and here.
    QCoro::Task<> recallMessage(ChatMessage message);
    // An own message the server does not have yet (pending or failed).
    bool canDeleteLocally(const ChatMessage& message) const;
    // Removes an unsent own message from this device; nothing goes to the server.
    void deleteLocalMessage(const ChatMessage& message);
    // A group's members: mention candidates, cached member profiles, the entry hint and the own role.
    QCoro::Task<> loadMentionUsers();
    bool isGroupAdmin() const { return m_isGroupAdmin; }
    const QString& groupEnterHint() const { return m_groupEnterHint; }
    bool showGroupEnterHint() const { return m_showGroupEnterHint; }
    // The entry hint's notice in the banner stack; its close button dismisses the hint.
    ChatDetailNotice* enterHintNotice() const { return m_enterHintNotice; }
    // Hides the entry hint and remembers its text for the group, so later
    // openings show it again only once the group's hint text changes.
    void dismissGroupEnterHint();
    // The group's essence message ids and switch.
    QCoro::Task<> fetchEssenceMessages();
    QCoro::Task<> toggleEssence(ChatMessage message);
    void showEssenceOperationFailed();
    // Opens the group's essence page and reloads the essence list when it closes.
    QCoro::Task<> openEssenceScreen();
    const QList<qint64>& essenceMids() const { return m_essenceMids; }
    bool essenceEnabled() const { return m_essenceEnabled; }
    EssenceBar* essenceBar() const { return m_essenceBar; }
    QToolButton* essenceAction() const { return m_essenceAction; }

    // --- pinned messages ---
    // Loads the group's pins; a second call for the same room while one runs is dropped.
    QCoro::Task<> fetchPinnedMessages();
    // Finds the message of each pin, one after the other (memory, store, server history).
    QCoro::Task<> resolvePinnedContents(QList<PinnedMessage> pins);
    // Shows the pin nearest the scroll position (PinnedPageRule).
    void updatePinnedPageFromScroll();
    // Pins the message, or unpins it when it is pinned; the server decides who may.
    QCoro::Task<> togglePin(ChatMessage message);
    void showPinnedMessagesSheet();
    // The sheet's unpin: the pins are loaded again when the server agreed.
    QCoro::Task<> unpinFromSheet(qint64 pinId);
    const QList<PinnedMessage>& pinnedMessages() const { return m_pinnedMessages; }
    const QHash<qint64, ChatMessage>& pinnedContents() const { return m_pinnedContents; }
    bool pinnedFetchRunning() const { return m_pinnedFetchRoom.has_value(); }
    // The index of the shown pin in pinnedMessages() (kept by the room's state, clamped when shown).
    int pinCurrentPage() const;
    void setPinCurrentPage(int page);
    PinnedMessagesBar* pinnedBar() const { return m_pinnedBar; }
    // The sheet of all pins while it is open.
    SheetScaffold* pinnedSheet() const;
    // Tests that run without the group's member load: the role as if it had been loaded.
    void setGroupAdminForTests(bool admin);
    // --- selection, copy and merged forward ---
    // One conversation a merged forward can go to.
    struct MergeForwardTarget {
        QString id; // the room id
        QString name;
    };
    static constexpr int kMaxMergedMessages = 100;
    // Selection mode with this message the only one selected (its "Select multiple" action).
    void enterSelection(const ChatMessage& message);
    // A tap on a row in selection mode; selection mode stays on when nothing is left.
    void toggleSelection(const ChatMessage& message);
    void exitSelection();
    bool isSelectionMode() const;
    // The selected messages still in the room's list, oldest first.
    QList<ChatMessage> selectedMessages() const;
    // The selection as text on the clipboard, one line per message.
    QCoro::Task<> copySelectedMessages();
    // Picks a conversation and sends the selection there as one merged message.
    QCoro::Task<> mergeForwardSelected();
    // Sends the selection as one merged message into this conversation.
    QCoro::Task<> redirectToCurrentChat();
    // The merged forward itself; true only when the server took it.
    QCoro::Task<bool> redirectSelected(QString recipientId, QString displayName);
    // The target picker sheet; none when it closed without a choice.
    QCoro::Task<std::optional<MergeForwardTarget>> pickMergeForwardTarget();
    // The picker's rows: friends, then groups, each room once.
    static QList<MergeForwardTarget> mergeForwardCandidates();
    // The copied lines of messages (deleted and blank ones give none).
    static QStringList copyLinesOf(const QList<ChatMessage>& messages, const AppLocalizations& l10n);
    RoomSelectionMode* selectionBar() const { return m_selectionBar; }
    QToolButton* exitSelectionButton() const { return m_exitSelection; }
    QLabel* selectionTitleLabel() const { return m_selectionTitle; }
    // The connection strip, the failed-messages bar and the input bar, hidden while selecting.
    QWidget* composerArea() const { return m_composerArea; }

    // --- in-conversation search (Ctrl+F) ---
    // Lays the search page over the view (the open one when there is one); a
    // chosen hit closes it and jumps to the message.
    ChatSearchMessagesScreen* openMessageSearch();
    ChatSearchMessagesScreen* messageSearch() const { return m_messageSearch; }

Q_SIGNALS:
    void roomChanged();
    // The own role in the group is known (members loaded) or a group message
    // was recalled: what depends on it (the pinned messages) loads again.
    void groupRoleKnown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildUi();
    void initRoom();
    void loadChatRoom();
    void refreshRoom();
    void fetchProfile(qint64 uid, bool fromRefresh);
    void applyRoom(const ChatRoom& room);
    void startRealMessaging();
    void initMessageSync();
    QCoro::Task<> syncRoomIfNeeded(QString roomId);
    QCoro::Task<> restoreDraft(QString roomId);
    void scheduleDraftSave();
    // One turn's change of this room: its rows, its read receipts.
    void onRoomChanged(const RoomChange& change);
    void refreshReadState();
    void markVisibleMessagesRead(const std::optional<QString>& previousLastId);
    void clearRoomUnread(qint64 mid, std::optional<qint64> roomSeq = std::nullopt);
    std::optional<qint64> lastOwnMessageMid() const;
    void onForegroundChanged();
    // Catches up on what became visible (a covering page went away).
    void reportVisibleReadSoon();
    void onTypingEvent(const ChatWsEvent& event);
    void sweepTyping();
    void refreshTypingLine();
    // A file message of a peer that arrived at the bottom ends that peer's upload; true when one ended.
    bool endUploadsDeliveredBy(const RoomChange& change);
    void refreshPresence();
    void refreshSyncBand();
    void onScroll();
    void scheduleViewportFill();
    void onWsStateChanged();
    void onChatDataChanged();
    void refreshHeader();
    void refreshLoadingLine();
    void refreshFailedBar();
    void refreshReplyPreview();
    std::optional<ChatMessage> replyingTo() const;
    QList<ChatMessage> currentMessages() const;

    // --- recall, local delete, members and essence ---
    void setupManage();
    void setupSearch();
    void resetManageState();
    void onGroupRoleKnown();
    void onEssenceChanged(qint64 gid);
    void refreshEnterHint();
    // The essence bar, the header's essence action and the list's essence marks.
    void refreshEssenceViews();
    std::optional<qint64> groupIdOfRoom() const;
    // The signed-in user's credentials and this group room's id: what every group request carries.
    struct GroupRequest {
        qint64 uid = 0;
        QString password;
        qint64 gid = 0;
    };
    std::optional<GroupRequest> groupRequest() const;

    // Sending.
    void restoreFailedDraft(const QString& text);
    void updateMessageStatus(const QString& clientMid, MessageStatus status, std::optional<qint64> mid = std::nullopt,
                             std::optional<QString> ackError = std::nullopt);
    void failMessage(const QString& clientMid, const QString& code);
    void showSendFailedSnackBar();
    void armAckTimer(const QString& clientMid, const QString& content, const QString& contentType, qint64 forwarded,
                     qint64 quote, std::optional<QString> fileHash = std::nullopt,
                     std::optional<qint64> durationMs = std::nullopt);
    void cancelAckTimer(const QString& clientMid);
    // Sends over HTTP and settles the message with the answer.
    QCoro::Task<> postMessage(QString content, OvSendMessageOptions options);
    QCoro::Task<> wsAckFallback(QString clientMid, QString content, QString contentType, qint64 forwarded, qint64 quote,
                                std::optional<QString> fileHash, std::optional<qint64> durationMs);
    void onAckError(const ChatAckError& error);
    QCoro::Task<bool> sendOverSocket(QString text, QString clientMid, qint64 quote);
    void updateMessageMedia(const QString& clientMid, const MessageMedia& media);
    // Points the message's media at the server's copy of an uploaded file and sends it.
    QCoro::Task<> sendUploaded(QString clientMid, MessageMedia media, QString hash, qint64 quote,
                               qint64 forwarded = -1);
    // An own media message, pending, shown before its upload starts.
    static ChatMessage pendingMediaMessage(const QString& clientMid, qint64 uid, MessageType type, const QString& text,
                                           const MessageMedia& media, const std::optional<ChatMessage>& reply);
    // Own upload progress of this room goes to the peer as an "uploading" signal, at most once a second.
    void forwardUploadProgress();
    void watchUploadProgress();
    void settleVoiceFiles();
    // One older page of this room into the list, with the loading line and hasMore kept.
    struct OlderPage {
        bool failed = false;      // the load threw (logged with the caller's text)
        std::optional<bool> more; // the page's "more"; none when failed or the view moved on meanwhile
        bool grew = false;        // the room's list has more messages than before
    };
    QCoro::Task<OlderPage> loadOlderPage(const char* failureLog);
    // Jumps.
    void setJumpingToMessage(bool jumping);
    QCoro::Task<bool> waitForOngoingMessageLoad();
    void scrollToMessageIndex(int index);
    void showJumpMessageNotFound();

    // Selection: the bar, the header's selection row and what they hide.
    void buildSelectionUi();
    void refreshSelection();

    QString m_roomId;
    std::shared_ptr<RoomMessages> m_roomMessages;
    std::shared_ptr<ChatRoomState> m_roomState;
    std::shared_ptr<ImageGallery> m_gallery; // the room's pictures, handed to the list

    std::optional<ChatRoom> m_room;
    QList<MentionUser> m_mentionUsers;
    bool m_wsAuthenticated = false;
    bool m_isLoadingOlder = false;
    bool m_isLoading = false;
    bool m_hasMore = true;
    bool m_newestLoadStarted = false;
    bool m_newestLoaded = false;
    std::optional<QString> m_loadError;
    bool m_showBackToBottom = false;
    bool m_suppressDraftSave = false;
    int m_roomGeneration = 0;
    QHash<QString, QTimer*> m_ackTimers;
    QSet<QString> m_ackFallbackSent;
    QHash<QString, QString> m_voiceFiles; // client message id to its recording, until the send is confirmed
    QMetaObject::Connection m_voiceWatch;
    QMetaObject::Connection m_uploadProgressSub;
    std::optional<qint64> m_lastUploadProgressAt; // ms since the epoch
    QHash<QString, double> m_uploadProgress;

    QTimer* m_draftSaveTimer = nullptr;
    QTimer* m_appendedKeysTimer = nullptr;
    QTimer* m_weakNetworkTimer = nullptr;
    QTimer* m_flashTimer = nullptr;
    QVariantAnimation* m_flashBlink = nullptr;
    int m_jumpGeneration = 0;

    // Read reports, receipts, typing and presence.
    std::optional<qint64> m_lastReportedReadMid;
    ReadReceiptThrottle m_readReceiptThrottle;
    TypingTracker m_typing;
    QTimer* m_typingSweepTimer = nullptr;
    QTimer* m_groupReceiptTimer = nullptr;
    bool m_peerOnlineShown = false;
    ChatDetailBanners* m_banners = nullptr;
    SyncIndicator* m_syncIndicator = nullptr;
    TypingIndicator* m_typingIndicator = nullptr;
    WsConnectionStrip* m_connectionStrip = nullptr;

    // Widgets.
    QWidget* m_header = nullptr;
    QToolButton* m_leading = nullptr;
    QLabel* m_avatar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_videoCall = nullptr;
    QToolButton* m_more = nullptr;
    QProgressBar* m_loadingLine = nullptr;
    MessageListView* m_list = nullptr;
    FailedMessagesBar* m_failedBar = nullptr;
    ChatInputBar* m_inputBar = nullptr;
    bool m_composerFocused = false;
    bool m_headerExpanded = false; // the layout the header was drawn for
    QLabel* m_invalid = nullptr;

    // --- recall, local delete, members and essence ---
    QString m_groupEnterHint;
    bool m_showGroupEnterHint = true;
    bool m_enterHintDismissed = false; // closed by the user in this opening: stays hidden
    bool m_isGroupAdmin = false;
    QList<qint64> m_essenceMids;
    bool m_essenceEnabled = true;
    std::optional<QString> m_essenceFetchRoom; // the room whose essence query is in flight
    bool m_essenceRefetch = false;             // a refresh asked for while that query ran
    int m_essenceGeneration = 0;               // bumped by every change made here to m_essenceMids
    int m_membersGeneration = 0;               // the newest members load
    EssenceBar* m_essenceBar = nullptr;
    ChatDetailNotice* m_enterHintNotice = nullptr;
    QToolButton* m_essenceAction = nullptr;
    // --- pinned messages ---
    void initPinnedMessages();
    void resetPinnedMessages();
    void refreshPinnedBar();
    void refreshPinnedMarks();
    QList<PinnedMessage> m_pinnedMessages;       // in the server's order
    QHash<qint64, ChatMessage> m_pinnedContents; // message id to its message
    std::optional<QString> m_pinnedFetchRoom;    // the room of the fetch under way
    int m_pinnedFetchGeneration = -1;            // and the opening it belongs to
    QHash<qint64, int> m_pinIndexByMid;          // mid to row, for the scroll rule
    bool m_pinIndexStale = true;
    QSet<qint64> m_pinRecallRefetched; // recalled pins asked about again in this opening
    PinnedMessagesBar* m_pinnedBar = nullptr;
    QPointer<SheetScaffold> m_pinnedSheet;
    // Selection.
    RoomSelectionMode* m_selectionBar = nullptr;
    QWidget* m_selectionHeader = nullptr;
    QToolButton* m_exitSelection = nullptr;
    QLabel* m_selectionTitle = nullptr;
    QWidget* m_composerArea = nullptr;
    QShortcut* m_exitSelectionKey = nullptr;
    QShortcut* m_searchKey = nullptr;
    QPointer<ChatSearchMessagesScreen> m_messageSearch;
};
