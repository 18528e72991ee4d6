/*
 * Shows the rooms of ChatDataService in a list view, and puts a skeleton or an empty-state widget
 * in its place while there are none. Deliveries enter through onChanges, which either lets refresh
 * hand the model the whole room list again or has single rooms redrawn. Clicks and the context
 * menu go the other way: they navigate, fold the pinned section, or start a coroutine that changes
 * the chat data. Those coroutines touch no row themselves, so what they change shows up here
 * through onChanges.
 */
#include "features/conversation/chat_list_widget.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "chat/session.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/room_list_model.h"
#include "features/conversation/room_tile_delegate.h"
#include "models/settings_service.h"
#include "ui/empty_state.h"
#include "ui/list_skeleton.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"

#include <QListView>
#include <QMenu>
#include <QVBoxLayout>

ChatListWidget::ChatListWidget(const SessionHolder& sessions, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatListWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_model = new RoomListModel(this);
    // The stored fold state is set before the first rooms arrive, so the section opens as it was
    // left; with nothing stored it is unfolded.
    m_model->setPinnedExpanded(SettingsService::instance().getValue(QStringLiteral("chatPinnedSectionExpanded"), true));
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("chatList"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new RoomTileDelegate(sessions, m_model, m_view));
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With uniform sizes the view would measure one row and use its height for the section header
    // and the rooms alike.
    m_view->setUniformItemSizes(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_view);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(m_view, &QListView::customContextMenuRequested, this, &ChatListWidget::showMenu);
    connect(&ChatDataService::instance(), &ChatDataService::delivered, this, &ChatListWidget::onChanges);
    // The online dots of private rooms.
    connect(&sessions, &SessionHolder::presenceChanged, m_view->viewport(), qOverload<>(&QWidget::update));
    // Comes last because refresh fills the model, may hide the view and may add a placeholder to
    // the layout.
    refresh();
}

void ChatListWidget::refreshSelection()
{
    m_model->setSelectedRoomId(ConversationNavigation::roomIdOfLocation(ConversationNavigation::currentLocation()));
}

void ChatListWidget::onChanges(const ChatChanges& changes)
{
    constexpr RoomChangeFlags moving = RoomChangeFlag::order | RoomChangeFlag::pinned;
    constexpr RoomChangeFlags shown = RoomChangeFlag::name | RoomChangeFlag::avatar | RoomChangeFlag::lastMessage |
                                      RoomChangeFlag::unread | RoomChangeFlag::pinned;
    // These changes can move rows or swap the placeholder, so the whole list is read again. A
    // delivery with only the unread flag for one room passes by and redraws that room; with the
    // order flag added it ends here.
    if (changes.entities & (EntityChangeFlag::roomList | EntityChangeFlag::loading) || changes.anyRoom(moving)) {
        refresh();
        return;
    }
    // A room whose flags are all outside the shown set is left alone, which saves a repaint.
    QList<QString> redrawn;
    for (auto it = changes.rooms.cbegin(); it != changes.rooms.cend(); ++it) {
        if (it.value() & shown) redrawn.append(it.key());
    }
    if (!redrawn.isEmpty()) m_model->updateRooms(ChatDataService::instance().list().rooms(), redrawn);
}

// Safe to repeat: the rooms and the selection are set on each call, but the placeholder is rebuilt
// only when its kind changes. An empty kind means there are rooms and the view itself shows.
void ChatListWidget::refresh()
{
    ChatDataService& data = ChatDataService::instance();
    m_model->setRooms(data.list().rooms());
    refreshSelection();
    const QString kind = !data.list().rooms().isEmpty() ? QString()
                         : data.list().isLoading()      ? QStringLiteral("loading")
                                                        : QStringLiteral("empty");
    // The second half matters when the placeholder was destroyed from elsewhere: the QPointer is
    // then null and a new one is built although the kind is the same.
    if (kind == m_placeholderKind && (kind.isEmpty() || m_placeholder)) return;
    m_placeholderKind = kind;
    // Deleting also takes the old widget out of the layout and nulls the QPointer; on the first
    // call it is null and nothing happens.
    delete m_placeholder;
    if (kind.isEmpty()) {
        m_view->show();
        return;
    }
    if (kind == u"loading") {
        m_placeholder = new ListSkeleton(10, this);
    } else {
        EmptyState::Params params;
        params.title = AppLocalizations::forContext(this).convNoChats();
        params.fill = true;
        m_placeholder = new EmptyState(params, this);
    }
    m_placeholder->setObjectName(QStringLiteral("chatListPlaceholder_") + kind);
    m_view->hide();
    layout()->addWidget(m_placeholder);
}

void ChatListWidget::openRow(int row)
{
    if (m_model->isHeader(row)) {
        const bool expanded = !m_model->pinnedExpanded();
        m_model->setPinnedExpanded(expanded);
        SettingsService::instance().setValue(QStringLiteral("chatPinnedSectionExpanded"), expanded);
        return;
    }
    if (const ChatRoom* room = m_model->roomAt(row)) {
        // The id is copied so that nothing after the navigation reads through the room pointer,
        // which belongs to the model.
        const QString id = room->id;
        ConversationNavigation::go(QStringLiteral("/chat/") + id);
        m_model->setSelectedRoomId(id);
    }
}

void ChatListWidget::showMenu(const QPoint& pos)
{
    // Off the rows indexAt gives an invalid index with row -1; where the model finds no room, such
    // as on the header, no menu opens.
    const ChatRoom* room = m_model->roomAt(m_view->indexAt(pos).row());
    if (!room) return;
    // exec runs its own event loop, in which a delivery can replace the rooms, so the actions
    // capture the id and not the pointer.
    const QString id = room->id;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QMenu menu(this);
    menu.addAction(room->isPinned ? l10n.convUnpinChat() : l10n.convPinChat(), this, [this, id] { togglePin(id); });
    menu.addAction(l10n.convClearLocalData(), this, [this, id] { clearLocalData(id); });
    menu.exec(m_view->viewport()->mapToGlobal(pos));
}

QCoro::Task<> ChatListWidget::togglePin(QString roomId)
{
    bool pinned = false;
    // The pin state is read again by id, since it may have changed after the menu was built.
    for (const ChatRoom& room : ChatDataService::instance().list().rooms()) {
        if (room.id == roomId) pinned = room.isPinned;
    }
    const bool next = !pinned;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    try {
        const bool ok =
            co_await whileAlive(this, ChatDataService::instance().preferences().updateRoomPinState(roomId, next));
        if (ok)
            OrvaneSnackbarService::instance().showSuccess(next ? l10n.convChatPinned() : l10n.convChatUnpinned());
        else
            OrvaneSnackbarService::instance().showError(l10n.convOperationFailed());
    } catch (const std::exception& e) {
        OrvaneSnackbarService::instance().showError(l10n.convOperationFailedWith(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> ChatListWidget::clearLocalData(QString roomId)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    try {
        OrvaneDialogOptions<bool> options;
        options.actions = {OrvaneDialogAction<bool>{l10n.convCancel(), false},
                           OrvaneDialogAction<bool>{l10n.convClear(), true, true, true}};
        const QString message = l10n.convClearLocalDataText();
        const QString title = l10n.convClearLocalData();
        const std::optional<bool> confirmed =
            co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, message, title, options));
        // A dialog closed without an answer and a cancel both end here, before any data is
        // touched.
        if (!confirmed || !*confirmed) co_return;
        // The room's data is cleared to the end even if the list goes meanwhile.
        co_await whileAlive(this, ChatDataService::instance().history().clearRoomLocalData(roomId));
        OrvaneSnackbarService::instance().showSuccess(l10n.convLocalDataCleared());
    } catch (const std::exception& e) {
        OrvaneSnackbarService::instance().showError(l10n.convOperationFailedWith(QString::fromUtf8(e.what())));
    }
}
