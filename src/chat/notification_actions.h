#pragma once

#include "models/notification_records.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class NotificationDispatch;
class NotificationInbox;

// What the user does to held notifications: marks them read (one, or a whole
// category), deletes one, and answers friend requests and group join requests.
// Each goes to the server and then changes the inbox. Runs on the
// user-interface thread.
class NotificationActions : public QObject
{
    Q_OBJECT
public:
    NotificationActions(NotificationInbox& inbox, NotificationDispatch& dispatch, QObject* parent = nullptr);

    // --- read marks --------------------------------------------------------
    QCoro::Task<bool> markReadFor(NotificationInfo notification);
    QCoro::Task<bool> markForumRead();
    QCoro::Task<bool> markInviteRead();
    QCoro::Task<bool> markFriendRead();
    QCoro::Task<bool> markSystemRead();
    QCoro::Task<bool> markAnnouncementRead();

    // --- delete and answers ------------------------------------------------
    QCoro::Task<bool> deleteFor(NotificationInfo notification);
    QCoro::Task<bool> acceptFriendRequest(NotificationInfo notification);
    QCoro::Task<bool> rejectFriendRequest(NotificationInfo notification);
    QCoro::Task<bool> handleGroupJoinRequest(NotificationInfo notification, bool approve);

private:
    QCoro::Task<bool> markCategoryRead(QList<NotificationInfo> list);
    QCoro::Task<bool> handleFriendResponse(NotificationInfo notification, QString stat);

    NotificationInbox& m_inbox;
    NotificationDispatch& m_dispatch;
};
