/*
 * Puts together one room's conversation page and connects its widgets to a controller that it
 * creates and deletes itself. Changes of the room arrive as steps, go into the list model and then
 * decide about scrolling, the failed-messages bar and read reports; the user's acts travel the
 * other way, from widget to controller. Messages are reported as read only while the newest rows
 * can be seen, so several events ask for the report again. Jumps, pins, essence and selection work
 * on both controller and widgets, which fixes the order of construction and teardown. A refused
 * room id gets a reduced page.
 */
#include "features/conversation/chat_detail_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "chat/chat_ws_service.h"
#include "chat/image_gallery.h"
#include "chat/room_change.h"
#include "chat/room_messages.h"
#include "chat/session.h"
#include "features/calls/call_service.h"
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_essence_view.h"
#include "features/conversation/chat_detail_header.h"
#include "features/conversation/chat_detail_jumps.h"
#include "features/conversation/chat_detail_pins_view.h"
#include "features/conversation/chat_detail_selection_view.h"
#include "features/conversation/chat_file_sender.h"
#include "features/conversation/chat_group_controller.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_message_sender.h"
#include "features/conversation/chat_pins_controller.h"
#include "features/conversation/chat_read_reporter.h"
#include "features/conversation/chat_room_settings_screen.h"
#include "features/conversation/chat_selection_controller.h"
#include "features/conversation/chat_typing_state.h"
#include "features/conversation/conversation_keys.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/failed_messages_bar.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/sync_indicator.h"
#include "features/conversation/typing_indicator.h"
#include "features/conversation/ws_connection_strip.h"
#include "models/settings_service.h"
#include "shell/app_foreground_service.h"
#include "shell/feature_flags.h"
#include "shell/route_screen_registry.h"
#include "shell/route_table.h"
#include "storage/clipboard_attachment_service.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_search_field.h"
#include "ui/plain_page_overlay.h"
#include "ui/text_controller.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcChatDetail)

namespace {

// A page laid over the conversation inside it (PlainPageOverlay parents the
// page to the view it covers), shown.
bool isPageOverView(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    // Only a direct child overlay counts, not one nested deeper, and a separate window such as a
    // dialog is not taken for a covering page.
    return widget && !widget->isWindow() && widget->isVisible() &&
           widget->findChild<PlainPageOverlay*>(QString(), Qt::FindDirectChildrenOnly);
}

// The first bytes of a file, enough to recognise an image by its signature.
QByteArray fileHead(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty head, which leaves the choice of message type to
    // work with the name.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(4096);
}

// One regular file among the URLs is enough; folders and web links do not count. sendDroppedFiles
// tests each URL again and skips the rest of a mixed drop.
bool carriesLocalFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) return true;
    }
    return false;
}

} // namespace

ChatDetailScreen::ChatDetailScreen(const QString& routeParam, const ChatDetailServices& services, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chatDetailScreen"));
    setProperty(RouteScreenRegistry::kOwnBackControl, true); // the header's leading button
    // An unusable route parameter becomes an empty id, which the rest of the screen treats as an
    // invalid room.
    const QString roomId = ConversationKeys::roomIdFromRouteParam(routeParam).value_or(QString());
    m_controller = new ChatDetailController(roomId, services, this);
    // Needs the controller, whose services and room id it reads, and runs for a refused id too,
    // since it also builds the page that says so.
    buildUi();
    if (roomId.isEmpty()) {
        qCWarning(lcChatDetail) << "ChatDetail: refused a route room id that is not a room";
        return;
    }
    m_appendedKeysTimer = new QTimer(this);
    m_appendedKeysTimer->setSingleShot(true);
    m_appendedKeysTimer->setInterval(kAppendedKeysMs);
    // The marks of newly arrived rows are dropped together once no further row has been appended
    // for kAppendedKeysMs, as each append starts the timer again.
    connect(m_appendedKeysTimer, &QTimer::timeout, this, [this] { m_list->listModel()->setNewlyAppendedKeys({}); });
    connectController();

    // These parts keep references to the controller and pointers to the widgets, so both have to
    // exist by now; the destructor takes the parts down before either.
    m_jumps = new ChatDetailJumps(*m_controller, m_list, this);
    m_pinsView = new ChatDetailPinsView(*m_controller, m_list, m_banners, this);
    connect(m_pinsView, &ChatDetailPinsView::pinTapped, m_jumps, &ChatDetailJumps::scrollToQuotedMessage);
    m_essenceView = new ChatDetailEssenceView(*m_controller, {this, m_header, m_banners, m_list});
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    m_selectionView = new ChatDetailSelectionView(
        *m_controller, {this, column, m_header, m_header->titleLabel(), m_composerArea, m_list, m_inputBar});
    wireRowActions();

    auto* searchKey = new QShortcut(QKeySequence::Find, this);
    // The shortcut works while the focus is anywhere inside this screen, the composer included,
    // but not from elsewhere in the window.
    searchKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(searchKey, &QShortcut::activated, this, [this] { openMessageSearch(); });
    // Coming back to the foreground makes the visible rows count as seen, so receipts and the read
    // report are caught up. A hidden or covered screen skips this and catches up when it is shown
    // or uncovered.
    connect(&AppForegroundService::instance(), &AppForegroundService::changed, this, [this] {
        if (!AppForegroundService::instance().isForeground() || !isVisible() || isCoveredByPage()) return;
        m_controller->readReporter()->refreshReadReceipt(m_list->listModel()->messages());
        reportVisibleRead();
    });
    // Comes last, so that the connections and parts which answer the opening's signals are in
    // place.
    initRoom();
}

ChatDetailScreen::~ChatDetailScreen()
{
    // The foreground service outlives this screen, and its handler uses the list and the
    // controller. QObject would cut the connection only after this body has run, when the
    // controller is already deleted.
    disconnect(&AppForegroundService::instance(), nullptr, this, nullptr);
    // The parts that work with the controller go first; the widgets' last signals reach no one.
    delete m_selectionView;
    delete m_essenceView;
    delete m_pinsView;
    delete m_jumps;
    // The list and the input field are children and are destroyed after this body. A late scroll
    // or text signal would otherwise reach handlers that use the deleted controller.
    disconnect(m_list, nullptr, this, nullptr);
    disconnect(m_inputBar->field(), nullptr, this, nullptr);
    if (m_controller->isValidRoom()) {
        // The screens around this one may be half taken down already (a closing
        // window deletes its children from the outside in); the draft is written
        // without waking their settings listeners, which no draft concerns.
        const QSignalBlocker quiet(&SettingsService::instance());
        m_controller->saveDraftNow();
    }
    // Deleted by hand and not left to the parent, so that it goes after the parts that refer to it
    // and after the draft is written, but before the child widgets.
    delete m_controller;
}

// --- layout ---------------------------------------------------------------

void ChatDetailScreen::buildUi()
{
    // One column from top to bottom: header, banners, list, typing indicator, composer area. The
    // list alone has a stretch factor and takes the height the others leave.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new ChatDetailHeader(m_controller->services().sessions, this);
    column->addWidget(m_header);
    connect(m_header, &ChatDetailHeader::profileRequested, this, &ChatDetailScreen::openRoomProfile);
    connect(m_header, &ChatDetailHeader::videoCallRequested, this, &ChatDetailScreen::startVideoCall);
    connect(m_header, &ChatDetailHeader::settingsRequested, this, [this] { openRoomSettings(); });

    if (!m_controller->isValidRoom()) {
        m_invalid = new QLabel(AppLocalizations::forContext(this).convInvalidRoom(), this);
        m_invalid->setObjectName(QStringLiteral("invalidRoom"));
        m_invalid->setAlignment(Qt::AlignCenter);
        column->addWidget(m_invalid, 1);
        // The list and the input bar exist, hidden, for an invalid room too, because the
        // destructor reaches for both, and for the bar's field, without testing them.
        m_list = new MessageListView(this);
        m_list->hide();
        m_inputBar = new ChatInputBar(this);
        m_inputBar->hide();
        m_failedBar = new FailedMessagesBar(this);
        refreshHeader();
        return;
    }
    buildBanners();
    column->addWidget(m_banners);

    m_list = new MessageListView(this);
    m_list->setOnRetry([this] { m_controller->loadAndShowMessages(); });
    column->addWidget(m_list, 1);
    connect(m_list, &MessageListView::scrolled, this, &ChatDetailScreen::onScroll);
    // The key is turned into a row when the request arrives, since rows may have moved after the
    // row was drawn. A message that has gone meanwhile gives -1 and nothing is sent again.
    connect(m_list, &MessageListView::resendRequested, this, [this](const QString& key) {
        const int row = m_list->listModel()->rowOfKey(key);
        if (row >= 0) m_controller->resendMessage(m_list->listModel()->messageAt(row));
    });
    connect(m_list, &MessageListView::replyRequested, this, [this](const QString& key) {
        const int row = m_list->listModel()->rowOfKey(key);
        if (row >= 0) startReply(m_list->listModel()->messageAt(row));
    });
    // The present state is set by hand once; later states come with the gallery's signal.
    m_list->setGallery(m_controller->gallery()->state());
    connect(m_controller->gallery().get(), &ImageGallery::changed, this,
            [this] { m_list->setGallery(m_controller->gallery()->state()); });

    m_typingIndicator = new TypingIndicator(this);
    column->addWidget(m_typingIndicator);

    // The connection strip, the failed-messages bar and the input bar: what selection mode stands in for.
    m_composerArea = new QWidget(this);
    m_composerArea->setObjectName(QStringLiteral("chatComposerArea"));
    auto* composer = new QVBoxLayout(m_composerArea);
    composer->setContentsMargins(0, 0, 0, 0);
    composer->setSpacing(0);
    m_connectionStrip = new WsConnectionStrip(m_controller->services().sessions, m_composerArea);
    composer->addWidget(m_connectionStrip);
    m_failedBar = new FailedMessagesBar(m_composerArea);
    m_failedBar->setOnRetryAll([this] { m_controller->retryAll(failedMessages()); });
    composer->addWidget(m_failedBar);

    ChatFileSender* files = m_controller->fileSender();
    m_inputBar = new ChatInputBar(m_composerArea);
    // The connection service is asked for at each call and not captured, because there may be none
    // at the time; the typing notice is then dropped.
    m_inputBar->setOnTyping([sessions = &m_controller->services().sessions](const QString& roomId, bool typing) {
        if (ChatWsService* ws = sessions->ws()) ws->sendTyping(roomId, typing);
    });
    m_inputBar->setRoomId(m_controller->roomId());
    m_inputBar->setOnSend([this] { sendMessage(); });
    m_inputBar->setOnCancelReply([this] { m_controller->clearReply(); });
    // This and the next two callbacks keep the plain pointer, so they rely on the controller's
    // file sender being the same object for as long as the input bar may call them.
    m_inputBar->setOnSendVoice(
        [files](QString path, qint64 durationMs) { return files->sendVoiceMessage(path, durationMs); });
    m_inputBar->setOnSendMedia([files](PickedFile file, MessageType type) { files->sendMediaMessage(file, type); });
    m_inputBar->setOnSendServerFile(
        [files](OvJson info, MessageType type) { return files->sendServerFile(info, type); });
    m_inputBar->setOnPasteFiles([this] { return pasteFiles(); });
    m_inputBar->setOnDropFiles([this](QList<QUrl> urls) { sendDroppedFiles(urls); });
    setAcceptDrops(true); // files dropped onto the conversation are sent as a paste sends them
    composer->addWidget(m_inputBar);
    column->addWidget(m_composerArea);
    // Shows or hides the list, the input bar and the failed-messages bar depending on whether the
    // room is known, so it has to wait until all three are built.
    refreshHeader();
}

void ChatDetailScreen::buildBanners()
{
    // The banner stack: the sync band (always there, it opens itself) and the loading line;
    // the essence bar, the pinned bar and the group's entry hint join it.
    m_banners = new ChatDetailBanners(this);
    m_syncIndicator = new SyncIndicator();
    m_banners->setPart(ChatDetailBanners::syncStatus, m_syncIndicator);
    m_banners->setPartShown(ChatDetailBanners::syncStatus, true);
    m_loadingLine = new QProgressBar();
    m_loadingLine->setObjectName(QStringLiteral("loadingLine"));
    // An empty range from 0 to 0 turns a QProgressBar into a busy line without a percentage.
    // refreshLoadingLine decides when it shows.
    m_loadingLine->setRange(0, 0);
    m_loadingLine->setTextVisible(false);
    m_loadingLine->setFixedHeight(2);
    m_banners->setPart(ChatDetailBanners::loadingBar, m_loadingLine);
}

void ChatDetailScreen::wireRowActions()
{
    MessageListView::RowActions actions;
    // The row actions test this pointer before they touch the screen or the controller captured
    // beside it, as the controller is deleted with the screen.
    QPointer<ChatDetailScreen> self(this);
    ChatDetailController* room = m_controller;
    actions.forward = [self](const ChatMessage& message) {
        if (self) self->forwardMessage(message);
    };
    actions.quoteTap = [self](qint64 mid) {
        if (self) self->m_jumps->scrollToQuotedMessage(mid);
    };
    actions.togglePin = [self, room](const ChatMessage& message) {
        if (self) room->pins()->togglePin(message);
    };
    actions.enterSelection = [self, room](const ChatMessage& message) {
        if (self) room->selection()->enterSelection(message);
    };
    actions.toggleSelection = [self, room](const ChatMessage& message) {
        if (self) room->selection()->toggleSelection(message);
    };
    actions.recall = [self](const ChatMessage& message) {
        if (self) self->recallMessage(message);
    };
    // The one action that answers a question: without the screen the answer is no.
    actions.canRecall = [self, room](const ChatMessage& message) { return self && room->group()->canRecall(message); };
    actions.deleteLocally = [self, room](const ChatMessage& message) {
        if (self) room->group()->deleteLocalMessage(message);
    };
    actions.toggleEssence = [self, room](const ChatMessage& message) {
        if (self) room->group()->toggleEssence(message);
    };
    m_list->setRowActions(std::move(actions));
}

void ChatDetailScreen::connectController()
{
    ChatDetailController* room = m_controller;
    connect(room, &ChatDetailController::roomChanged, this, &ChatDetailScreen::refreshHeader);
    connect(room, &ChatDetailController::presenceChanged, this, &ChatDetailScreen::refreshHeader);
    connect(room, &ChatDetailController::mentionUsersChanged, this,
            [this] { m_inputBar->setMentionUsers(m_controller->mentionUsers()); });
    connect(room, &ChatDetailController::loadingChanged, this, &ChatDetailScreen::refreshLoadingLine);
    connect(room, &ChatDetailController::newestPageShown, this, &ChatDetailScreen::onNewestPageShown);
    // A draft restored after the user has begun to type must not overwrite that text, so it goes
    // into an empty composer only.
    connect(room, &ChatDetailController::draftRestored, this, [this](const QString& text) {
        if (composerText().isEmpty()) setComposerText(text);
    });
    connect(room->readReporter(), &ChatReadReporter::readReportDue, this, [this] {
        reportVisibleRead();
        m_controller->readReporter()->refreshReadReceipt(m_list->listModel()->messages());
    });
    connect(room->readReporter(), &ChatReadReporter::receiptQueryDue, this,
            [this] { m_controller->readReporter()->refreshReadReceipt(m_list->listModel()->messages()); });
    connect(room, &ChatDetailController::readStateChanged, this, &ChatDetailScreen::refreshReadState);
    // One signal feeds two places: the typing statuses go to the indicator, and the placeholders
    // for running uploads go to the list as trailing rows.
    connect(room->typingState(), &ChatTypingState::typingChanged, this, [this] {
        m_typingIndicator->setStatuses(m_controller->typingState()->typingStatuses());
        m_list->setTrailingRows(m_controller->typingState()->uploadPlaceholderMessages());
    });
    connect(room, &ChatDetailController::syncChanged, this, &ChatDetailScreen::refreshSyncBand);
    // The composer is emptied when the sender has taken the text, not when the user presses send.
    // The list then scrolls to the newest row.
    connect(room->sender(), &ChatMessageSender::textTaken, this, [this] {
        clearComposerQuietly();
        scrollToBottom(true);
    });
    // Text that failed to send comes back for editing unless something new has been typed in the
    // meantime.
    connect(room->sender(), &ChatMessageSender::failedTextReturned, this, [this](const QString& text) {
        if (composerText().isEmpty()) setComposerText(text);
    });
    connect(room->fileSender(), &ChatFileSender::ownMessageAdded, this, [this] { scrollToBottom(true); });
    connect(room->roomMessages().get(), &RoomMessages::changed, this, &ChatDetailScreen::onRoomChanged);
    connect(room->roomState(), &ChatRoomState::changed, this,
            [this] { m_inputBar->setReplyingTo(m_controller->replyingTo()); });
    // The second argument tells the controller whether this change may be saved as a draft; it is
    // false while clearComposerQuietly empties the field.
    connect(m_inputBar->field(), &QPlainTextEdit::textChanged, this,
            [this] { m_controller->noteComposerText(composerText(), !m_suppressDraftSave); });
}

void ChatDetailScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme or language switched live: the header takes the new colours and texts.
    if (m_header && (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange))
        refreshHeader();
}

void ChatDetailScreen::resizeEvent(QResizeEvent* event)
{
    // Resizing sends many events, so the header is redrawn only when the layout differs from the
    // one it was last drawn for.
    QWidget::resizeEvent(event);
    // Between the expanded and the compact layout the leading button turns between close and back.
    if (m_header && RouteScreenRegistry::instance().expandedLayout() != m_header->drawnExpanded()) refreshHeader();
}

void ChatDetailScreen::refreshHeader()
{
    // The list and the composer stay hidden until the room is known. This runs again on presence,
    // theme and layout changes, so it must be repeatable without side effects for the user.
    const std::optional<ChatRoom>& room = m_controller->room();
    m_header->render(room, m_controller->roomId());
    if (!m_controller->isValidRoom()) return;
    const bool hasRoom = room.has_value();
    m_list->setVisible(hasRoom);
    m_inputBar->setVisible(hasRoom);
    // The flag limits this to the first time the room is known; a later refresh, for a presence
    // change say, would otherwise pull the focus away from wherever the user has put it.
    if (hasRoom && !m_composerFocused) {
        // An opened conversation takes the keyboard once: typing goes to the composer.
        m_composerFocused = true;
        // Delayed to the next turn of the event loop, as the input bar has only just been made
        // visible. The field is the timer's context, so nothing runs if it is destroyed first.
        QTimer::singleShot(0, m_inputBar->field(), [field = m_inputBar->field()] { field->setFocus(); });
    }
    if (!hasRoom) {
        m_failedBar->setVisible(false);
        return;
    }
    refreshFailedBar();
}

void ChatDetailScreen::refreshLoadingLine()
{
    const bool loading = m_controller->isLoading();
    // The line shows for either kind of load, while the list's placeholder below is told of
    // isLoading() alone and not of older pages.
    if (m_banners) m_banners->setPartShown(ChatDetailBanners::loadingBar, loading || m_controller->isLoadingOlder());
    if (m_list)
        m_list->setPlaceholderState(loading, m_controller->loadError(),
                                    AppLocalizations::forContext(this).convEmptyMessages());
}

void ChatDetailScreen::refreshFailedBar()
{
    m_failedBar->setCount(static_cast<int>(failedMessages().size()));
}

void ChatDetailScreen::refreshReadState()
{
    // While a jump walks through history the read marks stay as they are.
    if (m_controller->isJumpingToMessage()) return;
    m_list->listModel()->setReadState(FeatureFlags::instance().flags().readReceipt,
                                      m_controller->readReporter()->peerReadSeq(),
                                      m_controller->readReporter()->groupReadCounts());
}

void ChatDetailScreen::refreshSyncBand()
{
    if (m_syncIndicator) m_syncIndicator->setState(m_controller->isRoomSyncing(), m_controller->syncHint());
}

QString ChatDetailScreen::composerText() const
{
    return m_inputBar->field()->toPlainText();
}

// setPlainText leaves the cursor at the start, so it is moved to the end for typing to go on after
// the text. The change also passes through textChanged and reaches the controller like typed text.
void ChatDetailScreen::setComposerText(const QString& text)
{
    MentionTextField* field = m_inputBar->field();
    field->setPlainText(text);
    QTextCursor cursor = field->textCursor();
    cursor.movePosition(QTextCursor::End);
    field->setTextCursor(cursor);
}

void ChatDetailScreen::clearComposerQuietly()
{
    // clear() emits textChanged before it returns, so the flag has to stand around the call.
    // Without it, the clearing at the opening or after a send would count as the user deleting the
    // draft.
    m_suppressDraftSave = true;
    m_inputBar->field()->clear();
    m_suppressDraftSave = false;
}

QList<ChatMessage> ChatDetailScreen::failedMessages() const
{
    return ChatMessageSender::failedAmong(m_list->listModel()->messages());
}

// --- the opening and the history ----------------------------------------------

void ChatDetailScreen::initRoom()
{
    // The view goes back to its starting state first. The composer must be empty as well, because
    // a restored draft is put into an empty one only.
    m_showBackToBottom = false;
    m_list->setFollowBottom(true);
    m_appendedKeysTimer->stop();
    m_list->listModel()->setNewlyAppendedKeys({});
    clearComposerQuietly();
    // The opening has two steps with the list filled in between: the messages the room already
    // holds are shown first, so whatever startOpening sets off finds them in the model.
    m_controller->prepareOpening();
    m_list->listModel()->setGroupRoom(m_controller->isGroupRoom());
    m_list->setRoomMessages(m_controller->roomMessages()->messages());
    m_controller->startOpening();
    refreshLoadingLine();
    m_inputBar->setReplyingTo(m_controller->replyingTo());
    refreshSyncBand();
}

void ChatDetailScreen::onNewestPageShown()
{
    m_list->setFollowBottom(true);
    m_list->scrollToNewest(false);
    // The newest page may be too short to fill the view, and a list that cannot scroll would give
    // the user no way to ask for older messages.
    scheduleViewportFill();
    // An empty room has nothing to report as read.
    if (m_list->listModel()->messageRowCount() > 0) reportVisibleRead();
    m_controller->readReporter()->refreshReadReceipt(m_list->listModel()->messages());
}

QCoro::Task<> ChatDetailScreen::loadOlder()
{
    if (!m_controller->mayLoadOlder()) co_return;
    const ChatDetailController::OlderPage page =
        co_await whileAlive(this, m_controller->loadOlderPage("load older messages failed"));
    // Checks the view again only if the page added rows and more are left. Short pages thus follow
    // one another until the list can scroll, and a page that adds nothing ends the chain.
    if (page.more.value_or(false) && page.grew) scheduleViewportFill();
}

void ChatDetailScreen::scheduleViewportFill()
{
    QPointer<ChatDetailScreen> self(this);
    // Waits one turn of the event loop so that the list can lay out the new rows; before that the
    // scroll bar's range would still be the old one.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_controller->mayLoadOlder()) return;
        // A maximum above 0 means the content is taller than the view, and from there scrolling
        // loads the rest.
        if (self->m_list->verticalScrollBar()->maximum() > 0) return;
        self->loadOlder();
    });
}

void ChatDetailScreen::onScroll()
{
    if (!m_list) return;
    // Asked on each scroll; readReportAllowed turns it down while the list is away from the
    // bottom, so reaching the newest rows is what lets the report through.
    reportVisibleRead();
    if (m_pinsView) m_pinsView->updatePinnedPageFromScroll();
    if (!m_controller->room()) return;
    const bool away = !m_list->isNearBottom();
    // The button is told only when the list crosses the line between near the bottom and away from
    // it, not on each scroll step.
    if (away != m_showBackToBottom) {
        m_showBackToBottom = away;
        m_list->setBackToBottomVisible(away);
    }
    // Scrolling before the load of the newest page has started must not fetch older history.
    if (!m_controller->mayLoadOlder() || !m_controller->newestLoadStarted()) return;
    // A jump loads its pages itself, so the scrolling it causes must not start a second load.
    if (m_controller->isJumpingToMessage()) return;
    const QScrollBar* bar = m_list->verticalScrollBar();
    // Older rows lie at the top, where the bar's value nears 0. A list that cannot scroll has a
    // maximum of 0 and passes straight on to loading.
    if (bar->maximum() > 0 && bar->value() > MessageListView::kOlderTrigger) return;
    loadOlder();
}

void ChatDetailScreen::scrollToBottom(bool animated)
{
    m_list->scrollToNewest(animated);
}

void ChatDetailScreen::onRoomChanged(const RoomChange& change)
{
    if (change.hasSteps()) {
        MessageListModel* model = m_list->listModel();
        const int previousCount = model->messageRowCount();
        // The last row's id is noted before the change is applied, for comparison afterwards. An
        // empty list has no last row to ask for and gives no value.
        const std::optional<QString> previousLast =
            previousCount == 0 ? std::nullopt : std::optional<QString>(model->messageAt(previousCount - 1).id);
        // Has to be read before the change: appended rows lengthen the list, and a view that was
        // at the bottom would then look scrolled away.
        const bool nearBottom = m_list->isNearBottom();
        const MessageListModel::Applied applied =
            m_list->applyRoomChange(change, m_controller->roomMessages()->messages());
        m_controller->typingState()->endUploadsDeliveredBy(change, model->messageRowCount());
        if (!applied.appendedKeys.isEmpty()) {
            model->setNewlyAppendedKeys(applied.appendedKeys);
            // Starting a running timer again extends it, so the marks last for the full time after
            // the latest arrival.
            m_appendedKeysTimer->start();
        }
        if (applied.ownRowsChanged) refreshFailedBar();
        // Pages that a jump brings in cause neither scrolling nor reports. Skipping the read state
        // at the end costs nothing, as refreshReadState refuses during a jump as well.
        if (m_controller->isJumpingToMessage()) return;
        const int count = model->messageRowCount();
        // Count and last row are compared separately. Adding 20 older rows to 50 changes the count
        // but not the last id; a last row replaced by another changes the id but not the count.
        const bool countChanged = previousCount != count;
        const bool lastChanged = count > 0 && model->messageAt(count - 1).id != previousLast;
        // Scrolls along only if the user was at the bottom already, so someone reading older
        // messages is not pulled away, and only when the list is not set to follow the bottom
        // itself.
        if ((countChanged || lastChanged) && nearBottom && !m_list->followBottom()) scrollToBottom(true);
        if (countChanged || lastChanged) {
            // The newest row is another one now: it is reported when it is seen.
            if (count > 0 && (!previousLast || *previousLast != model->messageAt(count - 1).id)) reportVisibleRead();
            m_controller->readReporter()->scheduleGroupReceipts();
        }
    }
    // Tested apart from the steps, because a change may carry receipts without touching any row.
    if (change.readReceipts) refreshReadState();
}

// --- read reports -------------------------------------------------------------

bool ChatDetailScreen::isCoveredByPage() const
{
    const QObjectList& kids = children();
    return std::any_of(kids.cbegin(), kids.cend(), [](const QObject* child) { return isPageOverView(child); });
}

// Every condition has to hold: the application in the foreground, the view visible in a window
// that is not minimized, no page on top and the list near its bottom. If one fails, the newest
// rows may not have been seen.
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
    // The show or hide event that leads here is still being handled; one turn later the visibility
    // tests see the settled state.
    QTimer::singleShot(0, this, [self] {
        if (self) self->reportVisibleRead();
    });
}

void ChatDetailScreen::reportVisibleRead()
{
    if (!m_controller->isValidRoom()) return;
    if (!readReportAllowed()) {
        // Held back by a page over the view: its going away lets the report through (see eventFilter).
        for (QObject* child : children()) {
            // Repeated refusals do not pile up filters, as Qt keeps a single entry for the same
            // filter object.
            if (isPageOverView(child)) child->installEventFilter(this);
        }
        return;
    }
    m_controller->readReporter()->reportRead(m_list->listModel()->messages());
}

bool ChatDetailScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A page that covered the view closed: what is visible now counts as seen.
    if (event->type() == QEvent::Hide && watched->parent() == this) reportVisibleReadSoon();
    // The filter just listens; the covering page still gets its event.
    return QWidget::eventFilter(watched, event);
}

void ChatDetailScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Back on top of its route (a covering page went away): catch up on what is visible.
    reportVisibleReadSoon();
}

// --- the user's acts ------------------------------------------------------------

void ChatDetailScreen::sendMessage()
{
    // The field is not cleared here. The sender signals textTaken when it has taken the text, so
    // text it does not take stays in the composer.
    m_controller->sender()->sendText(composerText());
}

void ChatDetailScreen::startReply(const ChatMessage& message)
{
    // If the controller refuses the reply, the focus stays where it is.
    if (!m_controller->startReply(message)) return;
    // The reply is typed right away: the composer takes the focus, also back
    // from the menu that offered Reply once it has closed.
    m_inputBar->field()->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, m_inputBar->field(), [field = QPointer<QWidget>(m_inputBar->field())] {
        if (field && field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
}

void ChatDetailScreen::openRoomProfile()
{
    const std::optional<ChatRoom>& room = m_controller->room();
    const QString& roomId = m_controller->roomId();
    // A room id is a letter followed by the id proper, so anything shorter than two characters
    // names no profile.
    if (!room || roomId.size() < 2) return;
    // Drops the leading letter: "G17" becomes "17" and leads to "/group/17".
    const QString id = roomId.mid(1);
    if (room->type == ChatType::group) {
        // The room's type and the letter of its id have to agree, otherwise no page opens.
        if (!roomId.startsWith(u'G')) return;
        QVariantMap extra;
        extra.insert(QStringLiteral("groupName"), room->name);
        ConversationNavigation::push(QStringLiteral("/group/") + id, extra);
        return;
    }
    if (roomId.startsWith(u'U')) ConversationNavigation::push(QStringLiteral("/user/") + id);
}

void ChatDetailScreen::forwardMessage(const ChatMessage& message)
{
    // Without a server id, or once deleted, a message cannot be forwarded.
    if (!message.mid || message.isDeleted) return;
    ConversationNavigation::push(QStringLiteral("/forward"), QVariant::fromValue(message));
}

void ChatDetailScreen::startVideoCall()
{
    const std::optional<ChatRoom>& room = m_controller->room();
    const QString& roomId = m_controller->roomId();
    // Video calls exist for direct rooms with a user's id only; a group or an unknown room ends
    // here.
    if (!room || room->type != ChatType::direct || !roomId.startsWith(u'U')) return;
    const std::optional<qint64> peer = ChatRoomIds::parseUid(roomId);
    if (!peer) return;
    // The lambda takes what it needs as parameters and captures nothing. The lambda object is gone
    // after this statement while its coroutine may still be waiting; parameters live on in the
    // coroutine, captures would not.
    [](QPointer<ChatDetailScreen> self, CallService* calls, qint64 uid) -> QCoro::Task<void> {
        // Noted before the start, to tell a call placed now from one to the same peer that was
        // already going out.
        const std::optional<QString> before = calls->callId();
        // A QCoro task begins to run when it is called, up to its first wait, so the call state
        // can be read on the next lines before the result is awaited.
        QCoro::Task<bool> starting = calls->startCall(uid);
        // The call is placed (and rings) before its media are ready: the page
        // opens at once and shows "Calling…" while the camera starts.
        bool shown = false;
        if (calls->state() == RtcCallState::outgoing && calls->peerUid() == uid && calls->callId() != before) {
            ConversationNavigation::push(AppRoutes::callPath(uid));
            shown = true;
        }
        const bool started = co_await whileAlive(self, std::move(starting));
        // The page was opened above already and must not be pushed a second time.
        if (shown) co_return;
        // A call that could not start (no camera or microphone, say) still
        // opens the page, which says why; a call already in progress does not.
        const bool failedHere = calls->state() == RtcCallState::failed && calls->lastPeerUid() == uid;
        if (started || failedHere) ConversationNavigation::push(AppRoutes::callPath(uid));
    }(QPointer<ChatDetailScreen>(this), &m_controller->services().calls, *peer);
}

QCoro::Task<> ChatDetailScreen::openRoomSettings()
{
    if (!m_controller->room()) co_return;
    // The settings may stay open for long. If the room generation has changed by the time they
    // close, the result belongs to an earlier opening and is dropped.
    const int generation = m_controller->roomGeneration();
    const std::optional<ChatMessage> picked =
        co_await whileAlive(this, ChatRoomSettingsScreen::open(this, *m_controller->room()));
    if (generation != m_controller->roomGeneration()) co_return;
    // The settings can hand back a message to go to. The jump runs on by itself and is not
    // awaited, so the refreshes below start without it.
    if (picked) m_jumps->jumpToMessage(*picked);
    // The group's members for mentions and its essence messages are loaded anew, so that changes
    // made in the settings show here.
    if (m_controller->roomId().startsWith(u'G')) {
        m_controller->group()->loadMentionUsers();
        m_controller->group()->fetchEssenceMessages();
    }
}

// Takes the message by value, because the dialog keeps this coroutine waiting long after the
// caller's reference may have ended.
QCoro::Task<> ChatDetailScreen::recallMessage(ChatMessage message)
{
    if (!m_controller->group()->canRecall(message)) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {OrvaneDialogAction<bool>{l10n.convCancel(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.convRecallConfirm(), true, true, true}};
    const QString title = l10n.convRecallTitle();
    const QString text = l10n.convRecallText();
    const std::optional<bool> confirmed =
        co_await whileAlive(this, showOrvaneErrorDialog<bool>(this, text, title, options, false));
    // A dialog closed without a choice gives no value and counts as a cancel.
    if (!confirmed || !*confirmed) co_return;
    co_await whileAlive(this, m_controller->group()->recallMessage(message));
}

ChatSearchMessagesScreen* ChatDetailScreen::openMessageSearch()
{
    if (!m_controller->isValidRoom()) return nullptr;
    // One search page at a time: asking again raises the open one and puts the focus back into its
    // field.
    if (m_messageSearch) {
        m_messageSearch->raise();
        m_messageSearch->searchField()->setFocus(Qt::ShortcutFocusReason);
        return m_messageSearch;
    }
    ChatSearchMessagesScreen* search = ChatSearchMessagesScreen::openOver(this, m_controller->roomId());
    m_messageSearch = search;
    const QString roomId = m_controller->roomId();
    const int generation = m_controller->roomGeneration();
    connect(search, &ChatSearchMessagesScreen::messageChosen, this,
            [this, roomId, generation](const ChatMessage& message) {
                // A hit of a room the view has left since is not looked for here.
                if (roomId != m_controller->roomId() || generation != m_controller->roomGeneration()) return;
                // The focus moves to the composer before the jump starts, so the keyboard works
                // there while older pages may still be loading.
                m_inputBar->field()->setFocus(Qt::OtherFocusReason);
                m_jumps->jumpToMessage(message);
            });
    connect(search, &ChatSearchMessagesScreen::dismissed, this, [this] {
        // Once the page is gone: the input takes the keys again.
        QPointer<QWidget> field(m_inputBar->field());
        QTimer::singleShot(0, this, [field] {
            if (field) field->setFocus(Qt::OtherFocusReason);
        });
    });
    return search;
}

// --- files from the clipboard and drops ---------------------------------------------

bool ChatDetailScreen::pasteFiles()
{
    // The result tells the input bar whether files were taken from the clipboard. Plain text, for
    // one, gives false.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return false;
    // Copied files on disk are sent as the files themselves (read block by block);
    // file data the clipboard carries goes through the clipboard reader.
    QList<QUrl> localFiles;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) localFiles << url;
        }
    }
    // Files on disk win over data in the clipboard: if there is one such file, the clipboard
    // reader below is not asked at all.
    if (!localFiles.isEmpty()) {
        sendDroppedFiles(localFiles);
        return true;
    }
    ClipboardAttachmentService& clipboard = ClipboardAttachmentService::instance();
    // The clipboard service is shared, so the connection lasts for this one read; otherwise each
    // paste would add another handler and a refused file would be announced several times.
    const QMetaObject::Connection refused =
        connect(&clipboard, &ClipboardAttachmentService::fileRefused, this, [](const QString&, qint64, qint64 limit) {
            OrvaneSnackbarService::instance().show(ConversationAttachments::fileTooLargeText(limit));
        });
    const QList<ClipboardFileData> files = clipboard._readItem(*data);
    disconnect(refused);
    if (files.isEmpty()) return false;
    for (const ClipboardFileData& file : files) {
        PickedFile picked;
        picked.name = file.name;
        picked.bytes = file.bytes;
        // These files have bytes and a name but no path. The type is judged from the first 4096
        // bytes, the same amount fileHead reads from a file on disk.
        m_controller->fileSender()->sendMediaMessage(
            picked, ConversationAttachments::messageTypeOfLocalFile(file.bytes.left(4096), file.name));
    }
    return true;
}

// Sends each regular file as a message of its own and skips the rest: a file, a folder and a web
// link dropped together make one message. The path is passed on here, not the content.
void ChatDetailScreen::sendDroppedFiles(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (!info.isFile()) continue;
        PickedFile picked;
        picked.path = info.absoluteFilePath();
        picked.name = info.fileName();
        m_controller->fileSender()->sendMediaMessage(
            picked, ConversationAttachments::messageTypeOfLocalFile(fileHead(path), info.fileName()));
    }
}

void ChatDetailScreen::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the later move and drop events only to a widget that accepts the drag here.
    if (m_controller->isValidRoom() && carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ChatDetailScreen::dragMoveEvent(QDragMoveEvent* event)
{
    // The same test answers each move, so the cursor shows throughout whether a drop would be
    // taken.
    if (m_controller->isValidRoom() && carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ChatDetailScreen::dropEvent(QDropEvent* event)
{
    // Tested once more at the drop, since the check looks at the disk and a file may have vanished
    // while it was being dragged.
    if (!m_controller->isValidRoom() || !carriesLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    sendDroppedFiles(event->mimeData()->urls());
}
