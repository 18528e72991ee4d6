#pragma once

#include "base/ov_json.h"
#include "features/conversation/chat_detail_services.h"
#include "features/conversation/chat_search_messages_screen.h"
#include "features/conversation/conversation_attachments.h"
#include "features/conversation/mention_text_field.h"
#include "models/chat_message.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class ChatDetailBanners;
class ChatDetailController;
class ChatDetailEssenceView;
class ChatDetailHeader;
class ChatDetailJumps;
class ChatDetailPinsView;
class ChatDetailSelectionView;
class ChatInputBar;
class FailedMessagesBar;
class MessageListView;
class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class QUrl;
class SyncIndicator;
class TypingIndicator;
class WsConnectionStrip;
struct RoomChange;

// One conversation's view: the header, the banner stack, the message list,
// the typing line, the connection strip, the failed-messages bar and the input
// bar. Its controller holds the room and does the work; the view renders the
// controller's state and forwards the user's acts. It keeps the newest message
// in view until the user scrolls away, asks for older history while the user
// scrolls up, and reports what it shows as read while it is in front.
class ChatDetailScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAppendedKeysMs = 500;

    // routeParam: the route's room id ("U5", "G7" or a bare number).
    ChatDetailScreen(const QString& routeParam, const ChatDetailServices& services, QWidget* parent = nullptr);
    ~ChatDetailScreen() override;

    ChatDetailController* controller() const { return m_controller; }
    ChatDetailHeader* header() const { return m_header; }
    ChatDetailJumps* jumps() const { return m_jumps; }
    ChatDetailPinsView* pinsView() const { return m_pinsView; }
    ChatDetailSelectionView* selectionView() const { return m_selectionView; }
    ChatDetailEssenceView* essenceView() const { return m_essenceView; }
    MessageListView* messageList() const { return m_list; }
    ChatInputBar* inputBar() const { return m_inputBar; }
    FailedMessagesBar* failedBar() const { return m_failedBar; }
    TypingIndicator* typingIndicator() const { return m_typingIndicator; }
    WsConnectionStrip* connectionStrip() const { return m_connectionStrip; }
    SyncIndicator* syncIndicator() const { return m_syncIndicator; }
    ChatDetailBanners* banners() const { return m_banners; }
    // The connection strip, the failed-messages bar and the input bar, hidden while selecting.
    QWidget* composerArea() const { return m_composerArea; }
    ChatSearchMessagesScreen* messageSearch() const { return m_messageSearch; }
    bool showBackToBottom() const { return m_showBackToBottom; }
    QString composerText() const;
    void setComposerText(const QString& text);

    // --- the user's acts ---
    void sendMessage();
    // Sends the clipboard's files, each as its own message; false when it holds none.
    bool pasteFiles();
    // Local files dropped onto the conversation, sent as a paste sends them.
    void sendDroppedFiles(const QList<QUrl>& urls);
    // The own failed messages among the shown rows.
    QList<ChatMessage> failedMessages() const;
    // Replies to the message: the composer shows the quote and takes the focus.
    void startReply(const ChatMessage& message);
    // The header's avatar or name: a group's profile, or the peer's profile.
    void openRoomProfile();
    void startVideoCall();
    // The header's "more": the room's own settings; then the picked message
    // is jumped to and a group's members and essence are loaded again.
    QCoro::Task<> openRoomSettings();
    void forwardMessage(const ChatMessage& message);
    // Asks for a confirmation, then recalls the message on the server and here.
    QCoro::Task<> recallMessage(ChatMessage message);
    void scrollToBottom(bool animated = true);
    QCoro::Task<> loadOlder();
    // Lays the search page over the view (the open one when there is one); a
    // chosen hit closes it and jumps to the message.
    ChatSearchMessagesScreen* openMessageSearch();

    // --- read reports ---
    // Read reports go out only while the window is in front, this view is
    // shown (no other page covers it) and the list is at its newest end.
    bool readReportAllowed() const;
    // A page laid over the conversation (its settings, its search) hides it.
    bool isCoveredByPage() const;
    // Reports the newest incoming message as read when allowed and not yet reported.
    void reportVisibleRead();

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
    void buildBanners();
    void wireRowActions();
    void connectController();
    void initRoom();
    void onNewestPageShown();
    // One turn's change of this room: its rows, its read receipts.
    void onRoomChanged(const RoomChange& change);
    void onScroll();
    void scheduleViewportFill();
    void reportVisibleReadSoon();
    void refreshHeader();
    void refreshLoadingLine();
    void refreshFailedBar();
    void refreshReadState();
    void refreshSyncBand();
    // The composer emptied by the program (not the user's edit): no draft save follows.
    void clearComposerQuietly();

    ChatDetailController* m_controller = nullptr;
    ChatDetailHeader* m_header = nullptr;
    ChatDetailJumps* m_jumps = nullptr;
    ChatDetailPinsView* m_pinsView = nullptr;
    ChatDetailSelectionView* m_selectionView = nullptr;
    ChatDetailEssenceView* m_essenceView = nullptr;

    bool m_showBackToBottom = false;
    bool m_suppressDraftSave = false;
    bool m_composerFocused = false;
    QTimer* m_appendedKeysTimer = nullptr;

    ChatDetailBanners* m_banners = nullptr;
    SyncIndicator* m_syncIndicator = nullptr;
    TypingIndicator* m_typingIndicator = nullptr;
    WsConnectionStrip* m_connectionStrip = nullptr;
    QProgressBar* m_loadingLine = nullptr;
    MessageListView* m_list = nullptr;
    FailedMessagesBar* m_failedBar = nullptr;
    ChatInputBar* m_inputBar = nullptr;
    QWidget* m_composerArea = nullptr;
    QLabel* m_invalid = nullptr;
    QPointer<ChatSearchMessagesScreen> m_messageSearch;
};
