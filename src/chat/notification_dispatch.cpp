/*
 * Passes notifications on to the presenter, the conversation list and the essence listeners.
 * Presenter and list are optional pointers that are tested before use, so without them the calls
 * do nothing beyond a report in some places. Fetched entries come through publishEssence and
 * applyCatchUpSideEffects, pushed essence events through publishPushedEssence.
 */
#include "chat/notification_dispatch.h"

#include "base/seam_default.h"
#include "chat/feed_conversation_list.h"
#include "chat/notification_presenter.h"

namespace {

bool isEssenceEvent(const QString& event)
{
    return event == u"group.essence.add" || event == u"group.essence.remove";
}

} // namespace

void NotificationDispatch::suppressInAppBanners()
{
    if (m_presenter) m_presenter->suppressInAppBanners();
}

void NotificationDispatch::present(const NotificationInfo& n, const std::optional<QString>& baseUrl)
{
    if (!m_presenter) {
        reportSeamDefault("NotificationPresenter", "present");
        return;
    }
    AppNotification app = AppNotification::fromNotificationInfo(n);
    // Only a path with a leading slash gets the base URL in front; other avatar URLs, or a missing
    // base URL, leave it as it is.
    if (app.avatarUrl && app.avatarUrl->startsWith(u'/') && baseUrl) {
        app = app.copyWith(*baseUrl + *app.avatarUrl);
    }
    m_presenter->present(app);
}

void NotificationDispatch::presentPunishments(const QList<NotificationInfo>& list)
{
    for (const auto& n : list) {
        if (!n.event.startsWith(u"punishment.") || n.readAt) continue;
        const QString key = n.identityKey();
        // The key is remembered across calls, so polling the same unread punishment again does not
        // show it twice.
        if (m_presentedPunishments.contains(key)) continue;
        m_presentedPunishments.insert(key);
        if (m_presenter) m_presenter->presentUrgent(AppNotification::fromNotificationInfo(n));
    }
}

void NotificationDispatch::publishEssence(const NotificationInfo& n)
{
    if (!isEssenceEvent(n.event)) return;
    if (const auto gid = n.groupEventGid()) Q_EMIT essenceChanged(*gid);
}

bool NotificationDispatch::publishPushedEssence(const NotificationInfo& n)
{
    if (!isEssenceEvent(n.event)) return false;
    const auto gid = n.groupEventGid();
    if (!gid) return false;
    Q_EMIT essenceChanged(*gid);
    // Group 12 is room "G12" in the conversation list. Without a list the level counts as 0, so
    // the result is false and the notification stays in the feed.
    const int level = m_conversations ? m_conversations->roomNotifyLevel(u'G' + QString::number(*gid)) : 0;
    return level != 0;
}

void NotificationDispatch::applyCatchUpSideEffects(const NotificationInfo& n)
{
    if (!m_conversations) reportSeamDefault("FeedConversationList", "applyCatchUpSideEffects");
    if (n.event == u"friend.accepted") {
        if (const auto sender = n.senderUid(); sender && m_conversations) m_conversations->addFriendToContacts(*sender);
    } else if (n.event == u"friend.request" || n.event == u"group.invited" || n.event == u"group.join.approved") {
        if (m_conversations) m_conversations->loadContactsAndRooms();
    } else if (n.event == u"group.left" || n.event == u"group.member.removed" || n.event == u"group.deleted") {
        // The room is removed first, by its id, and the reload follows even when the event names
        // no group.
        if (const auto gid = n.groupEventGid(); gid && m_conversations)
            m_conversations->removeRoom(u'G' + QString::number(*gid));
        if (m_conversations) m_conversations->loadContactsAndRooms();
    }
}

void NotificationDispatch::addFriendToContacts(qint64 uid)
{
    if (m_conversations) m_conversations->addFriendToContacts(uid);
}

void NotificationDispatch::reloadContactsAndRooms()
{
    if (m_conversations) m_conversations->loadContactsAndRooms();
}
