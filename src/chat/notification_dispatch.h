#pragma once

#include "models/notification_records.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class FeedConversationList;
class NotificationPresenter;

// Where a server notification reaches beyond the feed: who shows it (the
// presenter), the conversation list that a friend or group event updates, and
// the listeners of a group's essence messages. Runs on the user-interface thread.
class NotificationDispatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Who shows what the feed brings in; nobody when null.
    void setPresenter(NotificationPresenter* presenter) { m_presenter = presenter; }
    NotificationPresenter* presenter() const { return m_presenter; }
    // The conversation list a friend or group notification updates; when null
    // nothing is updated and every room notifies ("all").
    void setConversationList(FeedConversationList* conversations) { m_conversations = conversations; }
    FeedConversationList* conversationList() const { return m_conversations; }

    // A first load is coming: what it brings is not shown as banners.
    void suppressInAppBanners();
    // Shows a pushed notification; an avatar path is taken relative to baseUrl.
    void present(const NotificationInfo& n, const std::optional<QString>& baseUrl);
    // Shows each unread punishment of the list urgently, once per polling run.
    void presentPunishments(const QList<NotificationInfo>& list);
    // A new polling run: punishments already shown are shown again.
    void forgetPresentedPunishments() { m_presentedPunishments.clear(); }

    // Tells the essence listeners about a fetched essence event.
    void publishEssence(const NotificationInfo& n);
    // The same for a pushed one; true when the group's notification level keeps
    // the notification out of the feed.
    bool publishPushedEssence(const NotificationInfo& n);
    // What a fetched friend or group event changes in the conversation list.
    void applyCatchUpSideEffects(const NotificationInfo& n);
    void addFriendToContacts(qint64 uid);
    void reloadContactsAndRooms();

Q_SIGNALS:
    // Group ids whose essence messages changed.
    void essenceChanged(qint64 gid);

private:
    NotificationPresenter* m_presenter = nullptr;
    FeedConversationList* m_conversations = nullptr;
    QSet<QString> m_presentedPunishments;
};
