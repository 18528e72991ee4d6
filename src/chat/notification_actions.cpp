/*
 * Carries out the user's read, delete and answer actions as coroutines that call the server and
 * keep the inbox in step with it. Marking one entry or a category ends in markCategoryRead, and
 * accepting or rejecting a friend ends in handleFriendResponse. Reading and answering change the
 * inbox only after the server agreed, while deleting takes the entry out first and puts it back on
 * failure. After a wait the code checks that this object still exists before it touches its
 * members. Accepted requests go on to the dispatch, which updates the conversation list.
 */
#include "chat/notification_actions.h"

#include "api/ov_api_client.h"
#include "chat/notification_dispatch.h"
#include "chat/notification_inbox.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>

#include <utility>

Q_LOGGING_CATEGORY(lcNotificationActions, "NotificationActions")

namespace {

// Seconds with a fraction, the form applyRead() stores as the read time: 1500 ms becomes 1.5.
double actionNowSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// Both references are kept for the life of this object, so the inbox and the dispatch must outlive
// it.
NotificationActions::NotificationActions(NotificationInbox& inbox, NotificationDispatch& dispatch, QObject* parent)
    : QObject(parent), m_inbox(inbox), m_dispatch(dispatch)
{}

// ---------------------------------------------------------------- read marks

QCoro::Task<bool> NotificationActions::markCategoryRead(QList<NotificationInfo> list)
{
    using Scope = NotificationInbox::Scope;
    const auto creds = NotificationInbox::credentials();
    const QList<qint64> ids = NotificationInbox::unreadNotificationIds(list);
    // False also means there was nothing to mark: a list whose entries are all read, or have no
    // positive id, sends no request.
    if (!creds || ids.isEmpty()) co_return false;
    // The object can be destroyed while the coroutine waits. The guard turns null then, and the
    // members must not be used any more.
    QPointer<NotificationActions> self(this);
    auto& api = OvApiClient::instance();
    const QString baseUrl = co_await api.transport().getBaseUrl();
    if (!self) co_return false;
    const Scope scope{creds->uid, baseUrl};
    // The list was taken from the inbox's scope; if that is no longer this account on this server,
    // the ids must not be sent.
    if (!m_inbox.isCurrentScope(scope)) co_return false;
    const bool ok = co_await api.notifications().markNotificationsRead(creds->uid, creds->password, ids);
    if (!self || !ok) co_return false;
    // The account or the server may have changed during the request, so the base URL is read again
    // and compared before the inbox is edited. The server already has the marks, so the result
    // stays true either way.
    const QString baseUrlAfter = co_await api.transport().getBaseUrl();
    if (!self) co_return true;
    if (NotificationInbox::credentials() == creds && m_inbox.isCurrentScope(scope) && baseUrlAfter == baseUrl) {
        m_inbox.applyRead(ids, actionNowSeconds());
        // applyRead() only subtracts the held entries it changed; the server's own count then
        // replaces that figure. refreshUnreadCount() sends no signal, hence the changed() after
        // it.
        co_await m_inbox.refreshUnreadCount(scope);
        if (!self) co_return true;
        Q_EMIT m_inbox.changed();
    }
    co_return true;
}

QCoro::Task<bool> NotificationActions::markReadFor(NotificationInfo notification)
{
    // A list of one takes the same path as a category, so an entry that is already read returns
    // false without a request.
    QList<NotificationInfo> one{std::move(notification)};
    co_return co_await markCategoryRead(std::move(one));
}

QCoro::Task<bool> NotificationActions::markForumRead()
{
    co_return co_await markCategoryRead(m_inbox.forumNotifications());
}

QCoro::Task<bool> NotificationActions::markInviteRead()
{
    co_return co_await markCategoryRead(m_inbox.inviteNotifications());
}

QCoro::Task<bool> NotificationActions::markFriendRead()
{
    co_return co_await markCategoryRead(m_inbox.friendNotifications());
}

QCoro::Task<bool> NotificationActions::markSystemRead()
{
    co_return co_await markCategoryRead(m_inbox.systemNotifications());
}

QCoro::Task<bool> NotificationActions::markAnnouncementRead()
{
    co_return co_await markCategoryRead(m_inbox.announcementNotifications());
}

// ---------------------------------------------------------------- delete

QCoro::Task<bool> NotificationActions::deleteFor(NotificationInfo notification)
{
    const auto creds = NotificationInbox::credentials();
    if (!creds || notification.id <= 0 || notification.locked) co_return false;
    // Remembered before the wait, so that restore() can tell whether the inbox still belongs to
    // the same account and server.
    const std::optional<NotificationInbox::Scope> scope = m_inbox.scope();
    // The entry leaves the view at once, before the server answers. The copy returned here is what
    // a failed delete puts back.
    const std::optional<NotificationInfo> removed = m_inbox.takeById(notification.id);
    if (!removed) co_return false;

    QPointer<NotificationActions> self(this);
    const QList<qint64> ids{notification.id};
    const bool ok =
        co_await OvApiClient::instance().notifications().deleteNotificationsByIds(creds->uid, creds->password, ids);
    if (!self) co_return ok;
    if (!ok) {
        // The server still holds it, and a catch-up would not bring it back:
        // put the entry and its unread mark back in this scope.
        m_inbox.restore(*removed, scope);
        co_await m_inbox.fetchNotifications();
        if (self) Q_EMIT m_inbox.changed();
    }
    co_return ok;
}

// ---------------------------------------------------------------- answers

QCoro::Task<bool> NotificationActions::acceptFriendRequest(NotificationInfo notification)
{
    co_return co_await handleFriendResponse(std::move(notification), QStringLiteral("allow"));
}

QCoro::Task<bool> NotificationActions::rejectFriendRequest(NotificationInfo notification)
{
    co_return co_await handleFriendResponse(std::move(notification), QStringLiteral("reject"));
}

QCoro::Task<bool> NotificationActions::handleFriendResponse(NotificationInfo notification, QString stat)
{
    const auto creds = NotificationInbox::credentials();
    const auto sender = notification.senderUid();
    if (!creds || !sender) co_return false;
    QPointer<NotificationActions> self(this);
    auto& api = OvApiClient::instance();
    const bool ok = co_await api.users().dealFriendShip(creds->uid, creds->password, *sender, stat);
    qCInfo(lcNotificationActions).noquote()
        << QStringLiteral("NotificationService._handleFriendResponse: stat=%1, senderUid=%2, "
                          "success=%3")
               .arg(stat)
               .arg(*sender)
               .arg(ok ? u"true" : u"false");
    // After a failed answer the entry stays in the inbox, so the user can answer again.
    if (!self || !ok) co_return ok;
    if (notification.id > 0) {
        const QList<qint64> ids{notification.id};
        // Not awaited: the answer to the friend request is already given, and the result does not
        // depend on this mark.
        api.notifications().markNotificationsRead(creds->uid, creds->password, ids);
    }
    // Besides removing this entry, it hides other friend events of the same sender from the inbox
    // views.
    m_inbox.dropAnsweredFriend(*sender, notification.identityKey());
    if (stat == u"allow") {
        qCInfo(lcNotificationActions).noquote()
            << QStringLiteral("NotificationService._handleFriendResponse: calling addFriendToContacts(%1)")
                   .arg(*sender);
        m_dispatch.addFriendToContacts(*sender);
    }
    co_return ok;
}

QCoro::Task<bool> NotificationActions::handleGroupJoinRequest(NotificationInfo notification, bool approve)
{
    const auto creds = NotificationInbox::credentials();
    const auto rid = notification.groupRequestRid();
    if (!creds || !rid) co_return false;
    QPointer<NotificationActions> self(this);
    const bool ok =
        co_await OvApiClient::instance().groups().handleJoinRequest(creds->uid, creds->password, *rid, approve);
    if (!self || !ok) co_return ok;
    m_inbox.dropHandledInvitation(notification.identityKey());
    // A rejection changes nothing in the contacts or rooms, so only an approval reloads them.
    if (approve) m_dispatch.reloadContactsAndRooms();
    co_return ok;
}
