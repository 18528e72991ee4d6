#pragma once

#include "models/notification_records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;
class AppRouter;
class InlineLoadingIndicator;
class QToolButton;
class QVBoxLayout;
class SessionHolder;
class SheetScaffold;

// The body of the invitations sheet: friend requests, group invitations, join
// requests and join approvals from the notification feed, answered in place.
// It holds nothing of its own and rebuilds whenever the feed of the signed-in
// session changes (it is empty while signed out).
class InviteSheet : public QWidget
{
    Q_OBJECT
public:
    // What a row offers for its event.
    struct Actions {
        bool accept = false;
        bool reject = false;
        std::optional<qint64> openGid; // "Open Group" leads there
    };
    static Actions actionsFor(const NotificationInfo& notification);
    // "2025-03-07 09:05" in local time; the year as a plain number.
    static QString formatTime(const QDateTime& time);

    explicit InviteSheet(SessionHolder& sessions, QWidget* parent = nullptr);

    // Opens the sheet over context's window and, when the sheet was left
    // through one of its links, goes there once it is closed.
    static QCoro::Task<> open(QWidget* context, SessionHolder& sessions);
    // The sheet as the kit's bottom sheet; its links close it with the location
    // to go to ("go:/chat/G5") or to push ("push:/friends/requests").
    static SheetScaffold* build(const AppLocalizations& l10n, SessionHolder& sessions);

    QCoro::Task<> refresh();
    QCoro::Task<> answerFriend(NotificationInfo notification, bool accept);
    QCoro::Task<> answerJoinRequest(NotificationInfo notification, bool approve);
    void openGroup(qint64 gid);
    void openFriendRequests();

    QToolButton* refreshButton() const { return m_refresh; }
    InlineLoadingIndicator* refreshSpinner() const { return m_refreshSpinner; }
    // The body shown: "loading", "empty" or "list".
    QString bodyKind() const { return m_bodyKind; }

Q_SIGNALS:
    // An answer settled (tests wait for it).
    void answerSettled();

private:
    void rebuild();
    QWidget* rowFor(const NotificationInfo& notification, QWidget* parent);
    void closeWith(const QString& location);

    SessionHolder& m_sessions;
    QToolButton* m_refresh = nullptr;
    InlineLoadingIndicator* m_refreshSpinner = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QString m_bodyKind;
};
