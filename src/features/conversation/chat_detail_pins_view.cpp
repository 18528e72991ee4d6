/*
 * Keeps the one-pin bar, the pin marks on the list's rows and the sheet of all pins in step with
 * the pins controller. A changed set of pins refreshes marks and bar, while changed contents or
 * room state refresh the bar alone. The current page is stored in the pins controller: scrolling
 * computes it here, and the bar reads it back when it is drawn. A tap in the bar or the sheet
 * leaves as the same signal, so this code does not scroll the list itself.
 */
#include "features/conversation/chat_detail_pins_view.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_group_controller.h"
#include "features/conversation/chat_pins_controller.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/pinned_messages_bar.h"
#include "features/conversation/pinned_messages_sheet.h"
#include "features/conversation/pinned_page_rule.h"
#include "session/auth_state.h"
#include "ui/sheet_scaffold.h"

#include <QScrollBar>

#include <algorithm>

ChatDetailPinsView::ChatDetailPinsView(ChatDetailController& room, MessageListView* list, ChatDetailBanners* banners,
                                       QWidget* view)
    : QObject(view), m_room(room), m_list(list), m_banners(banners), m_view(view)
{
    m_pinnedBar = new PinnedMessagesBar();
    m_banners->setPart(ChatDetailBanners::pinnedBar, m_pinnedBar);
    connect(m_pinnedBar, &PinnedMessagesBar::tapped, this, &ChatDetailPinsView::pinTapped);
    connect(m_pinnedBar, &PinnedMessagesBar::viewAllRequested, this, &ChatDetailPinsView::showPinnedMessagesSheet);
    connect(m_room.roomState(), &ChatRoomState::changed, this, &ChatDetailPinsView::refreshPinnedBar);
    ChatPinsController* pins = m_room.pins();
    connect(pins, &ChatPinsController::pinsChanged, this, [this] {
        m_pinIndexByMid.clear();
        m_pinIndexStale = true;
        refreshPinnedMarks();
        refreshPinnedBar();
    });
    connect(pins, &ChatPinsController::contentsChanged, this, &ChatDetailPinsView::refreshPinnedBar);
    // Newly loaded pins are matched to the scroll position at once, without waiting for the user
    // to scroll.
    connect(pins, &ChatPinsController::pinsLoaded, this, &ChatDetailPinsView::updatePinnedPageFromScroll);
    // The role decides whether the rows offer pin management, so the marks are redone when it
    // becomes known, and the pins are fetched then as well.
    connect(m_room.group(), &ChatGroupController::groupRoleKnown, this, [this] {
        refreshPinnedMarks();
        m_room.pins()->fetchPinnedMessages();
    });
    // Rows that come, go or change move the pins' rows; a pin not found yet may be loaded now.
    MessageListModel* model = m_list->listModel();
    // Row changes merely mark the map as stale; it is rebuilt at the next scroll that needs it, so
    // a burst of changes costs one pass. The bar is redrawn only if it is visible and still lacks
    // its message.
    const auto rowsMoved = [this] {
        m_pinIndexStale = true;
        if (m_pinnedBar->isVisibleTo(m_view) && !m_pinnedBar->content().hasMessage) refreshPinnedBar();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(model, &QAbstractItemModel::modelReset, this, rowsMoved);
    connect(model, &QAbstractItemModel::layoutChanged, this, rowsMoved);
    connect(model, &QAbstractItemModel::dataChanged, this, rowsMoved);
}

// Null before the first opening and again once the sheet is destroyed, because the QPointer clears
// itself.
SheetScaffold* ChatDetailPinsView::pinnedSheet() const
{
    return m_pinnedSheet.data();
}

// Needs at least two pins, two rows and a list that can scroll; otherwise there is no choice of
// page to make and the current one stays.
void ChatDetailPinsView::updatePinnedPageFromScroll()
{
    const QList<PinnedMessage>& pins = m_room.pins()->pinnedMessages();
    if (!m_room.roomState() || pins.size() <= 1) return;
    const MessageListModel* model = m_list->listModel();
    const int count = model->rowCount();
    const int maxExtent = m_list->verticalScrollBar()->maximum();
    if (maxExtent <= 0 || count <= 1) return;
    if (m_pinIndexStale) {
        m_pinIndexByMid.clear();
        // Maps all rows that have a server id, not just the pinned ones, so a change of pins alone
        // would not make the rows wrong. Rows without an id are left out.
        for (int row = 0; row < count; ++row) {
            if (const std::optional<qint64>& mid = model->messageAt(row).mid) m_pinIndexByMid.insert(*mid, row);
        }
        m_pinIndexStale = false;
    }
    const std::optional<int> page =
        PinnedPageRule::pageForOffset(pins, m_pinIndexByMid, count, maxExtent, m_list->distanceFromBottom());
    // No page from the rule leaves the current one alone, and an equal page is not stored again,
    // since this runs on each scroll.
    if (page && *page != m_room.pins()->pinCurrentPage()) m_room.pins()->setPinCurrentPage(*page);
}

void ChatDetailPinsView::refreshPinnedMarks()
{
    MessageListModel* model = m_list->listModel();
    // Starts from the model's present marks so that whatever else they hold survives; the pinned
    // set is emptied and rebuilt, which also drops marks of removed pins.
    MessageListModel::RowMarks marks = model->rowMarks();
    marks.pinned.clear();
    for (const PinnedMessage& pin : m_room.pins()->pinnedMessages())
        marks.pinned.insert(pin.messageId);
    marks.canManage = m_room.group()->isGroupAdmin();
    model->setRowMarks(marks);
}

void ChatDetailPinsView::refreshPinnedBar()
{
    ChatPinsController* pins = m_room.pins();
    const QList<PinnedMessage>& pinned = pins->pinnedMessages();
    const bool shown = m_room.isGroupRoom() && !pinned.isEmpty();
    m_banners->setPartShown(ChatDetailBanners::pinnedBar, shown);
    if (!shown) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(m_view);
    const int count = int(pinned.size());
    // The stored page can lie past the end after pins were removed: with 2 pins left and page 4
    // stored, index 1 is used and the label counts 2 of 2. The list is not empty here, so the
    // upper bound is at least 0.
    const int page = std::clamp(pins->pinCurrentPage(), 0, count - 1);
    const PinnedMessage pin = pinned.at(page);

    std::optional<ChatMessage> message;
    if (const auto it = pins->pinnedContents().constFind(pin.messageId); it != pins->pinnedContents().constEnd()) {
        message = *it;
    } else {
        // Found once in the loaded rows, then kept: the rows are searched at most once per pin.
        for (const ChatMessage& row : m_list->listModel()->messages()) {
            if (row.mid == pin.messageId) {
                message = row;
                pins->rememberContent(row);
                break;
            }
        }
    }

    PinnedMessagesBar::Content content;
    content.messageId = pin.messageId;
    if (count > 1) content.pageLabel = l10n.convPinnedPage(QString::number(page + 1), QString::number(count));
    if (message) {
        content.hasMessage = true;
        // The sender's name comes from the message if it is not blank, else from the user cache
        // for someone else's message, or from the signed-in profile for one's own. If none has it,
        // the sender stays empty.
        if (message->senderName && !message->senderName->trimmed().isEmpty()) {
            content.sender = *message->senderName;
        } else if (!message->isMe) {
            // The cache is keyed by room-style ids: sender 42 is looked up as "U42".
            const QString key =
                QStringLiteral("U") + (message->senderUid ? QString::number(*message->senderUid) : QString());
            if (const std::optional<UserProfile> user = m_room.services().data.users().get(key))
                content.sender = user->username;
        } else if (const std::optional<UserProfile>& profile = m_room.services().auth.profile()) {
            content.sender = profile->username;
        }
        content.text = message->text;
        content.hasMedia = message->media.has_value();
        if (message->media && message->media->fileName) content.attachmentName = *message->media->fileName;
    }
    m_pinnedBar->setContent(content);
}

void ChatDetailPinsView::showPinnedMessagesSheet()
{
    if (!m_room.isGroupRoom()) return;
    // The callbacks are handed to the sheet, which may outlive this object, so they hold a
    // QPointer and do nothing once it is gone.
    QPointer<ChatDetailPinsView> self(this);
    PinnedMessagesSheet::Params params;
    params.roomId = m_room.roomId();
    params.pins = m_room.pins()->pinnedMessages();
    params.canUnpin = m_room.group()->isGroupAdmin();
    // Without admin rights onUnpin is left unset.
    if (params.canUnpin) {
        params.onUnpin = [self](qint64 pinId) {
            if (self) self->m_room.pins()->unpinFromSheet(pinId);
        };
    }
    params.onJump = [self](qint64 messageId) {
        if (self) Q_EMIT self->pinTapped(messageId);
    };
    m_pinnedSheet = PinnedMessagesSheet::open(m_view, std::move(params));
}
