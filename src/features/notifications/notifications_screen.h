/*
 * Shows the notification feed as tiles under filter chips, together with a summary label, a footer
 * and separate widgets for the empty and error states. The current filter sits in one field, and a
 * pair of private rebuild methods renews the content, one of them taking the list to show. The
 * actions on entries are coroutines that take the notification by value, so each keeps its own
 * record while suspended, even if the list changes meanwhile.
 */
#pragma once

#include "ui/load_state_body.h"

#include "models/notification_records.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AppRouter;
class EmptyState;
class ErrorState;
class KitButton;
class NotificationListTile;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SessionHolder;

// The filters of the notifications screen, in chip order.
enum class NotificationFilter { all, system, forum, friends, group };

// The notification feed as a list with category filters: opens the place a
// notification points to, marks notifications read and deletes them. It shows
// the signed-in session's feed (nothing while signed out).
class NotificationsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPagingDistance = 320;

    NotificationsScreen(AppRouter* router, SessionHolder& sessions, QWidget* parent = nullptr);

    NotificationFilter filter() const { return m_filter; }
    void setFilter(NotificationFilter filter);
    QList<NotificationInfo> selectedList() const;

    // Looks the button up by the filter's integer value, so all is 0 and group is 4; a filter
    // without an entry gives null.
    QAbstractButton* chip(NotificationFilter filter) const { return m_chips.value(int(filter)); }
    KitButton* markAllReadButton() const { return m_markAll; }
    QToolButton* refreshButton() const { return m_refresh; }
    QLabel* summaryLabel() const { return m_summary; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* currentBody() const;
    QList<NotificationListTile*> tiles() const;
    QLabel* footerLabel() const { return m_footerText; }

    // The actions of one entry.
    QCoro::Task<void> openNotification(NotificationInfo notification);
    QCoro::Task<bool> deleteNotification(NotificationInfo notification);
    QCoro::Task<void> markAllRead();
    QCoro::Task<void> showEntrySheet(NotificationInfo notification);

private:
    void rebuild();
    void rebuildList(const QList<NotificationInfo>& list);
    void onScrolled();
    void goBack();
    AppRouter* router() const;
    QString chipLabel(NotificationFilter filter, qsizetype count) const;

    // Reads as null once the router has been destroyed, whereas the session holder below is a
    // plain reference and has to outlive this screen.
    QPointer<AppRouter> m_router;
    SessionHolder& m_sessions;
    NotificationFilter m_filter = NotificationFilter::all;
    bool m_marking = false;

    KitButton* m_markAll = nullptr;
    QToolButton* m_refresh = nullptr;
    QLabel* m_summary = nullptr;
    QHash<int, QAbstractButton*> m_chips;
    LoadStateBody* m_body = nullptr;
    ErrorState* m_errorState = nullptr;
    EmptyState* m_emptyState = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_footer = nullptr;
    QLabel* m_footerText = nullptr;
    QWidget* m_footerSpinner = nullptr;
    // An entry turns null when its tile is deleted, so a reader has to check each one.
    QList<QPointer<NotificationListTile>> m_tiles;
};
