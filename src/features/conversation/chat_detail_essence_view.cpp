/*
 * Keeps the essence bar, the entry hint, the header's essence action and the list's row marks in
 * step with the room and its group controller. Signals from those two lead into two refresh
 * methods that read the current state anew and push it to the widgets, so the essence list is not
 * cached here. A click on the bar or the header action opens the essence page, and its closing
 * starts a fetch.
 */
#include "features/conversation/chat_detail_essence_view.h"

#include "chat/chat_data_service.h"
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_header.h"
#include "features/conversation/chat_detail_notice.h"
#include "features/conversation/chat_group_controller.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/essence_bar.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"

#include <QPointer>
#include <QToolButton>

ChatDetailEssenceView::ChatDetailEssenceView(ChatDetailController& room, const Parts& parts)
    : QObject(parts.view), m_room(room), m_parts(parts)
{
    m_essenceBar = new EssenceBar();
    m_parts.banners->setPart(ChatDetailBanners::essenceBar, m_essenceBar);
    connect(m_essenceBar, &EssenceBar::activated, this, [this] { openEssenceScreen(); });
    connect(m_parts.header, &ChatDetailHeader::essenceRequested, this, [this] { openEssenceScreen(); });

    // The group's entry hint, last in the stack.
    m_enterHintNotice = new ChatDetailNotice();
    m_parts.banners->setPart(ChatDetailBanners::notice, m_enterHintNotice);
    ChatGroupController* group = m_room.group();
    connect(m_enterHintNotice, &ChatDetailNotice::dismissed, group, &ChatGroupController::dismissGroupEnterHint);

    // Nothing is drawn at construction; the first state arrives with one of these signals or a
    // direct call. Both sources are needed, since the refreshes read the room's type as well as
    // the group's data.
    connect(&m_room, &ChatDetailController::roomChanged, this, &ChatDetailEssenceView::refreshEssenceViews);
    connect(&m_room, &ChatDetailController::roomChanged, this, &ChatDetailEssenceView::refreshEnterHint);
    connect(group, &ChatGroupController::essenceChanged, this, &ChatDetailEssenceView::refreshEssenceViews);
    connect(group, &ChatGroupController::enterHintChanged, this, &ChatDetailEssenceView::refreshEnterHint);
}

void ChatDetailEssenceView::refreshEnterHint()
{
    const ChatGroupController* group = m_room.group();
    const bool shown = group->enterHintShown();
    if (shown) m_enterHintNotice->setText(group->groupEnterHint());
    m_parts.banners->setPartShown(ChatDetailBanners::notice, shown);
}

void ChatDetailEssenceView::refreshEssenceViews()
{
    const ChatGroupController* group = m_room.group();
    const std::optional<ChatRoom>& room = m_room.room();
    const bool isGroup = room ? room->type == ChatType::group : m_room.isGroupRoom();
    const QList<qint64>& mids = group->essenceMids();
    // The action needs a loaded room, because openEssenceScreen() returns at once without one; the
    // bar and the marks do not.
    m_parts.header->essenceAction()->setVisible(room && isGroup && group->essenceEnabled());
    m_essenceBar->setCount(static_cast<int>(mids.size()));
    m_parts.banners->setPartShown(ChatDetailBanners::essenceBar, isGroup && group->essenceEnabled() && !mids.isEmpty());
    MessageListModel* model = m_parts.list->listModel();
    // The marks are read, changed in two fields and set back, so the model's other marks survive.
    // As a set, mids 7, 9, 7 mark two messages, while the bar would count 3.
    MessageListModel::RowMarks marks = model->rowMarks();
    marks.essence = QSet<qint64>(mids.cbegin(), mids.cend());
    marks.essenceEnabled = isGroup && group->essenceEnabled();
    model->setRowMarks(marks);
}

QCoro::Task<> ChatDetailEssenceView::openEssenceScreen()
{
    const std::optional<ChatRoom>& room = m_room.room();
    if (!room || room->type != ChatType::group) co_return;
    const std::optional<qint64> gid = m_room.group()->groupId();
    if (!gid) co_return;
    // Taken before the wait: this object may be gone or the room reopened by the time the page
    // closes.
    QPointer<ChatDetailEssenceView> self(this);
    const QString roomId = m_room.roomId();
    const int roomGeneration = m_room.roomGeneration();
    QVariantMap extra;
    extra.insert(QStringLiteral("groupName"), room->name);
    const QString location = QStringLiteral("/group/") + QString::number(*gid) + QStringLiteral("/essence");
    co_await ConversationNavigation::pushForResult(location, extra);
    // self is tested first, as the other two tests read its members. If generation 3 has become 4
    // meanwhile, nothing is fetched.
    if (!self || self->m_room.roomId() != roomId || self->m_room.roomGeneration() != roomGeneration) co_return;
    m_room.group()->fetchEssenceMessages();
}
