// The pinned messages of a group conversation: the bar above the list, the
// shown pin following the scroll position, pin and unpin from the message
// actions, and the sheet of all pins.
#include "features/conversation/chat_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "chat/room_messages.h"
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/pinned_messages_bar.h"
#include "features/conversation/pinned_messages_sheet.h"
#include "features/conversation/pinned_page_rule.h"
#include "session/auth_state.h"
#include "ui/sheet_scaffold.h"

#include <QLoggingCategory>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

// Shows a group's pins one at a time in a bar and keeps it in step with the server, the loaded
// rows and the scroll position. fetchPinnedMessages replaces the list and picks the page, then
// resolvePinnedContents looks up the messages behind the pins, and refreshPinnedBar draws from
// list, page and content cache. The page lives in the room state, whose changed signal redraws the
// bar. The coroutines note the room id and generation before they wait and drop their result if
// either differs afterwards. initPinnedMessages needs the banners and the room state to exist, or
// nothing gets connected.
Q_LOGGING_CATEGORY(lcChatPins, "ChatDetailScreen.pins")

void ChatDetailScreen::initPinnedMessages()
{
    if (!m_banners || !m_roomState) return;
    m_pinnedBar = new PinnedMessagesBar();
    m_banners->setPart(ChatDetailBanners::pinnedBar, m_pinnedBar);
    connect(m_pinnedBar, &PinnedMessagesBar::tapped, this, &ChatDetailScreen::scrollToQuotedMessage);
    connect(m_pinnedBar, &PinnedMessagesBar::viewAllRequested, this, &ChatDetailScreen::showPinnedMessagesSheet);
    connect(m_roomState.get(), &ChatRoomState::changed, this, &ChatDetailScreen::refreshPinnedBar);
    // The row marks carry whether the user may manage pins, so they are set again once the role is
    // known. The fetch starts here too; a repeated signal is absorbed by the check for a fetch
    // under way.
    connect(this, &ChatDetailScreen::groupRoleKnown, this, [this] {
        refreshPinnedMarks();
        fetchPinnedMessages();
    });
    // Rows that come, go or change move the pins' rows; a pin not found yet may be loaded now.
    MessageListModel* model = m_list->listModel();
    // The row map is only marked stale, so a burst of model signals costs no rescans;
    // updatePinnedPageFromScroll rebuilds it when it next needs it. isVisibleTo also holds while
    // the screen itself is hidden, as it asks only whether the bar would show along with it.
    const auto rowsMoved = [this] {
        m_pinIndexStale = true;
        if (m_pinnedBar && m_pinnedBar->isVisibleTo(this) && !m_pinnedBar->content().hasMessage) refreshPinnedBar();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(model, &QAbstractItemModel::modelReset, this, rowsMoved);
    connect(model, &QAbstractItemModel::layoutChanged, this, rowsMoved);
    // A change inside a row counts as well, since a row's mid is optional and can be filled in
    // while the row stays where it is.
    connect(model, &QAbstractItemModel::dataChanged, this, rowsMoved);
}

// Drops what belongs to one opening of a room, including the note of a fetch under way, which
// would otherwise turn the next fetch away. The two refreshes come last because they read the
// list: emptied, it clears the pinned marks and hides the bar.
void ChatDetailScreen::resetPinnedMessages()
{
    m_pinnedMessages.clear();
    m_pinnedContents.clear();
    m_pinnedFetchRoom.reset();
    m_pinnedFetchGeneration = -1;
    m_pinRecallRefetched.clear();
    m_pinIndexByMid.clear();
    m_pinIndexStale = true;
    refreshPinnedMarks();
    refreshPinnedBar();
}

// Emits the same signal as a role that becomes known, so the marks and the fetch follow the normal
// path.
void ChatDetailScreen::setGroupAdminForTests(bool admin)
{
    m_isGroupAdmin = admin;
    Q_EMIT groupRoleKnown();
}

SheetScaffold* ChatDetailScreen::pinnedSheet() const
{
    return m_pinnedSheet.data();
}

// The index can lie past the end of the list, because togglePin shortens the list without touching
// it. Users of the value check its range or clamp it.
int ChatDetailScreen::pinCurrentPage() const
{
    return m_roomState ? m_roomState->state().pinnedCurrentPage : 0;
}

void ChatDetailScreen::setPinCurrentPage(int page)
{
    if (m_roomState) m_roomState->setPinnedPage(page);
}

// Loads the pins of the room open at the time of the call. A second call for the same room and
// generation returns while the first is waiting; a call for another opening goes ahead. A failure
// takes the same path as an empty answer, so it replaces the old list as well.
QCoro::Task<> ChatDetailScreen::fetchPinnedMessages()
{
    const QString roomId = m_roomId;
    const int generation = m_roomGeneration;
    if (m_pinnedFetchRoom == roomId && m_pinnedFetchGeneration == generation) co_return;
    const std::optional<GroupRequest> target = groupRequest();
    if (!target) co_return;
    QPointer<ChatDetailScreen> self(this);
    // Noted only when a request is really about to go out. Set before the groupRequest check, it
    // would stay behind after an early return and block later fetches of this opening.
    m_pinnedFetchRoom = roomId;
    m_pinnedFetchGeneration = generation;
    QList<PinnedMessage> pins;
    try {
        pins =
            co_await OvApiClient::instance().messages().getPinnedMessages(target->uid, target->password, target->gid);
    } catch (const std::exception& e) {
        // A failed fetch reads as no pins: the bar hides until a later one succeeds.
        qCWarning(lcChatPins) << "pinned messages fetch failed:" << e.what();
    }
    // The screen can be destroyed during the wait, so this comes before any use of a member.
    if (!self) co_return;
    // Another opening may have noted its own fetch meanwhile, and that note must stay. The
    // clearing comes before the check for a changed room, so that an outdated fetch also takes its
    // own note back.
    if (self->m_pinnedFetchRoom == roomId && self->m_pinnedFetchGeneration == generation) {
        self->m_pinnedFetchRoom.reset();
        self->m_pinnedFetchGeneration = -1;
    }
    if (self->m_roomGeneration != generation || self->m_roomId != roomId) co_return;

    // The pin shown now stays shown when the new list still has it; else the newest pin.
    std::optional<qint64> keep;
    // Read before the list is replaced, since the index means something only together with the old
    // list.
    const int current = self->pinCurrentPage();
    if (current >= 0 && current < self->m_pinnedMessages.size()) keep = self->m_pinnedMessages.at(current).messageId;
    self->m_pinnedMessages = pins;
    int page = 0;
    if (!pins.isEmpty()) {
        // With 12 shown, a new list of 12, 13, 14 gives page 0, while 11, 13, 14 no longer has it
        // and gives page 2, the last. An empty list leaves page 0.
        page = int(pins.size()) - 1;
        if (keep) {
            const auto found = std::find_if(pins.cbegin(), pins.cend(),
                                            [&](const PinnedMessage& pin) { return pin.messageId == *keep; });
            if (found != pins.cend()) page = int(found - pins.cbegin());
        }
    }
    self->setPinCurrentPage(page);
    self->refreshPinnedMarks();
    self->refreshPinnedBar();
    // Put off to the event loop, so the bar shown just now can take its place in the layout before
    // the scroll range is read. The room may change in between, hence the second look at the
    // generation.
    QTimer::singleShot(0, self, [self, generation] {
        if (self && self->m_roomGeneration == generation) self->updatePinnedPageFromScroll();
    });
    // Not awaited: the bar already stands without its message and fills in as lookups succeed.
    self->resolvePinnedContents(pins);
}

// Looks the pins up one after another and redraws after each hit. A lookup that fails or finds
// nothing caches nothing, so a later fetch tries that pin again.
QCoro::Task<> ChatDetailScreen::resolvePinnedContents(QList<PinnedMessage> pins)
{
    QPointer<ChatDetailScreen> self(this);
    const QString roomId = m_roomId;
    const int generation = m_roomGeneration;
    for (const PinnedMessage& pin : std::as_const(pins)) {
        if (self->m_pinnedContents.contains(pin.messageId)) continue;
        std::optional<ChatMessage> message;
        try {
            message = co_await ChatDataService::instance().findMessageByMid(roomId, pin.messageId);
        } catch (const std::exception& e) {
            qCWarning(lcChatPins) << "pinned message lookup failed:" << e.what();
        }
        if (!self || self->m_roomGeneration != generation || self->m_roomId != roomId) co_return;
        // While this waited, refreshPinnedBar may have cached the same message from the loaded
        // rows; that entry is kept.
        if (!message || self->m_pinnedContents.contains(pin.messageId)) continue;
        if (message->isDeleted) {
            // A recalled pin: the server is asked for its list again, once per pin and opening,
            // so a server that keeps listing it does not start a loop.
            const bool stillPinned =
                std::any_of(self->m_pinnedMessages.cbegin(), self->m_pinnedMessages.cend(),
                            [&](const PinnedMessage& listed) { return listed.messageId == pin.messageId; });
            // A pin taken off the list during the lookup needs no new fetch. The note is made
            // before fetching, because that fetch leads back here and may meet the same recalled
            // message.
            if (stillPinned && !self->m_pinRecallRefetched.contains(pin.messageId)) {
                self->m_pinRecallRefetched.insert(pin.messageId);
                self->fetchPinnedMessages();
            }
            continue;
        }
        self->m_pinnedContents.insert(pin.messageId, *message);
        self->refreshPinnedBar();
    }
}

// Moves the page to the pin that fits the scroll position. With fewer than two pins there is
// nothing to choose, and a list too short to scroll keeps its page.
void ChatDetailScreen::updatePinnedPageFromScroll()
{
    if (!m_list || !m_roomState || m_pinnedMessages.size() <= 1) return;
    const MessageListModel* model = m_list->listModel();
    const int count = model->rowCount();
    const int maxExtent = m_list->verticalScrollBar()->maximum();
    if (maxExtent <= 0 || count <= 1) return;
    if (m_pinIndexStale) {
        m_pinIndexByMid.clear();
        for (int row = 0; row < count; ++row) {
            // Rows without a server id are left out, so the map can be smaller than the row count.
            if (const std::optional<qint64>& mid = model->messageAt(row).mid) m_pinIndexByMid.insert(*mid, row);
        }
        m_pinIndexStale = false;
    }
    const std::optional<int> page = PinnedPageRule::pageForOffset(m_pinnedMessages, m_pinIndexByMid, count, maxExtent,
                                                                  m_list->distanceFromBottom());
    // No answer from the rule keeps the present page, and an equal page is not written back.
    if (page && *page != pinCurrentPage()) setPinCurrentPage(*page);
}

void ChatDetailScreen::refreshPinnedMarks()
{
    if (!m_list) return;
    MessageListModel* model = m_list->listModel();
    // Works on a copy of the present marks, so whatever else they hold goes back unchanged.
    MessageListModel::RowMarks marks = model->rowMarks();
    marks.pinned.clear();
    for (const PinnedMessage& pin : std::as_const(m_pinnedMessages))
        marks.pinned.insert(pin.messageId);
    marks.canManage = isGroupAdmin();
    model->setRowMarks(marks);
}

// Redraws the bar from present state alone, so it can be called after any change. It hides the bar
// outside groups and when no pin is left.
void ChatDetailScreen::refreshPinnedBar()
{
    if (!m_pinnedBar || !m_banners) return;
    const bool shown = ChatDataService::isGroupRoom(m_roomId) && !m_pinnedMessages.isEmpty();
    m_banners->setPartShown(ChatDetailBanners::pinnedBar, shown);
    if (!shown) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const int count = int(m_pinnedMessages.size());
    // The count is at least 1 here, which the clamp's upper bound relies on. Example: page 2 of
    // three pins, one unpinned, gives clamp(2, 0, 1) = 1, and the label gets 2 and 2.
    const int page = std::clamp(pinCurrentPage(), 0, count - 1);
    const PinnedMessage& pin = m_pinnedMessages.at(page);

    std::optional<ChatMessage> message;
    if (const auto it = m_pinnedContents.constFind(pin.messageId); it != m_pinnedContents.constEnd()) {
        message = *it;
    } else {
        // Found once in the loaded rows, then kept: the rows are searched at most once per pin.
        for (const ChatMessage& row : m_list->listModel()->messages()) {
            if (row.mid == pin.messageId) {
                message = row;
                m_pinnedContents.insert(pin.messageId, row);
                break;
            }
        }
    }

    PinnedMessagesBar::Content content;
    content.messageId = pin.messageId;
    if (count > 1) content.pageLabel = l10n.convPinnedPage(QString::number(page + 1), QString::number(count));
    if (message) {
        // Once set, row changes no longer redraw the bar through initPinnedMessages.
        content.hasMessage = true;
        if (message->senderName && !message->senderName->trimmed().isEmpty()) {
            content.sender = *message->senderName;
        } else if (!message->isMe) {
            // User profiles are looked up under "U" plus the uid, so uid 42 gives "U42". If no
            // profile is found, the sender stays empty.
            const QString key =
                QStringLiteral("U") + (message->senderUid ? QString::number(*message->senderUid) : QString());
            if (const std::optional<UserProfile> user = ChatDataService::instance().users().get(key))
                content.sender = user->username;
        } else if (const std::optional<UserProfile>& profile = AuthState::instance().profile()) {
            content.sender = profile->username;
        }
        content.text = message->text;
        content.hasMedia = message->media.has_value();
        if (message->media && message->media->fileName) content.attachmentName = *message->media->fileName;
    }
    m_pinnedBar->setContent(content);
}

// Pins the message if the list lacks it, else unpins it. A message without a server id is ignored.
// A new pin is followed by a fetch, since its pinId comes from the server; an unpin is applied to
// the local list directly.
QCoro::Task<> ChatDetailScreen::togglePin(ChatMessage message)
{
    const QString roomId = m_roomId;
    const int generation = m_roomGeneration;
    const std::optional<GroupRequest> target = groupRequest();
    if (!target || !message.mid) co_return;
    QPointer<ChatDetailScreen> self(this);
    const qint64 mid = *message.mid;
    const auto existing = std::find_if(m_pinnedMessages.cbegin(), m_pinnedMessages.cend(),
                                       [&](const PinnedMessage& pin) { return pin.messageId == mid; });
    bool confirmed = false;
    if (existing == m_pinnedMessages.cend()) {
        try {
            confirmed =
                co_await OvApiClient::instance().messages().pinMessage(target->uid, target->password, target->gid, mid);
        } catch (const std::exception& e) {
            qCWarning(lcChatPins) << "pin failed:" << e.what();
        }
        // An exception leaves confirmed false, so a failed call ends here with the list unchanged.
        if (!confirmed || !self || self->m_roomGeneration != generation || self->m_roomId != roomId) co_return;
        self->fetchPinnedMessages();
        co_return;
    }
    // Copied out before the wait: a fetch finishing meanwhile replaces the list and leaves the
    // iterator dangling.
    const qint64 pinId = existing->pinId;
    try {
        confirmed =
            co_await OvApiClient::instance().messages().unpinMessage(target->uid, target->password, target->gid, pinId);
    } catch (const std::exception& e) {
        qCWarning(lcChatPins) << "unpin failed:" << e.what();
    }
    if (!confirmed || !self || self->m_roomGeneration != generation || self->m_roomId != roomId) co_return;
    // The shown index stays as it is: the bar clamps it into the shorter list.
    self->m_pinnedMessages.removeIf([pinId](const PinnedMessage& pin) { return pin.pinId == pinId; });
    self->refreshPinnedMarks();
    self->refreshPinnedBar();
}

// Takes the pin's own id, not the message id. The list is fetched again after success, which keeps
// the shown pin if it is still there.
QCoro::Task<> ChatDetailScreen::unpinFromSheet(qint64 pinId)
{
    const QString roomId = m_roomId;
    const int generation = m_roomGeneration;
    const std::optional<GroupRequest> target = groupRequest();
    if (!target) co_return;
    QPointer<ChatDetailScreen> self(this);
    bool confirmed = false;
    try {
        confirmed =
            co_await OvApiClient::instance().messages().unpinMessage(target->uid, target->password, target->gid, pinId);
    } catch (const std::exception& e) {
        qCWarning(lcChatPins) << "unpin failed:" << e.what();
    }
    if (!confirmed || !self || self->m_roomGeneration != generation || self->m_roomId != roomId) co_return;
    self->fetchPinnedMessages();
}

void ChatDetailScreen::showPinnedMessagesSheet()
{
    if (!ChatDataService::isGroupRoom(m_roomId)) return;
    QPointer<ChatDetailScreen> self(this);
    PinnedMessagesSheet::Params params;
    params.roomId = m_roomId;
    // The sheet gets a copy of the list as it is now.
    params.pins = m_pinnedMessages;
    params.canUnpin = isGroupAdmin();
    // Without admin rights onUnpin stays unset.
    if (params.canUnpin) {
        params.onUnpin = [self](qint64 pinId) {
            if (self) self->unpinFromSheet(pinId);
        };
    }
    // The callbacks run later, from the sheet, so they hold the screen weakly and do nothing once
    // it is gone.
    params.onJump = [self](qint64 messageId) {
        if (self) self->scrollToQuotedMessage(messageId);
    };
    m_pinnedSheet = PinnedMessagesSheet::open(this, std::move(params));
}
