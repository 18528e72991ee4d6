#pragma once

#include "features/tickets/ticket_detail_screen.h"
#include "features/tickets/ticket_filters.h"
#include "models/ticket_records.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class SessionHolder;
class QAbstractButton;
class LoadStateBody;
class QLabel;
class QToolButton;
class QVBoxLayout;
class TicketListTile;

// The support tickets: in own mode ("/tickets") the tickets the signed-in user
// filed, with their unread replies and a button that files a new one; in queue
// mode ("/admin/tickets") the staff queue, widened to all tickets, sorted by
// priority or time and filtered by type, priority and creator. A row opens the
// ticket's thread. The list reloads silently every 60 s, when the ticket
// counters change, and when the user comes back from the thread, the compose
// sheet or the filter sheet.
class TicketsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{60000};

    TicketsScreen(SessionHolder& sessions, bool queueMode, QWidget* parent = nullptr);
    ~TicketsScreen() override;

    bool queueMode() const { return m_queueMode; }
    bool isLoading() const { return m_loading; }
    const QList<SupportTicket>& tickets() const { return m_tickets; }
    bool scopeAll() const { return m_scopeAll; }
    QString sort() const { return m_sort; }
    const TicketFilters& filters() const { return m_filters; }
    // The name shown for a user: the server's name trimmed, else the cached one, else "Unknown user".
    QString displayName(qint64 uid, const std::optional<QString>& name) const;

    // --- what is shown ---
    QList<TicketListTile*> tiles() const;
    TicketListTile* tileFor(qint64 ticketId) const;
    bool showsEmptyState() const;
    bool showsNoAccess() const;
    QToolButton* refreshButton() const { return m_refresh; }
    QAbstractButton* scopeButton(bool all) const { return all ? m_scopeAllButton : m_scopeQueueButton; }
    QAbstractButton* sortButton(const QString& sort) const;
    QToolButton* filterButton() const { return m_filterButton; }
    // Empty while the badge is hidden.
    QString filterBadgeText() const;
    QToolButton* composeButton() const { return m_compose; }
    TicketDetailScreen* openThread() const { return m_thread; }
    const QTimer& refreshTimer() const { return m_refreshTimer; }

    // --- actions ---
    // silent: no progress indicator and no failure text.
    QCoro::Task<void> load(bool silent = false);
    QCoro::Task<void> openDetail(SupportTicket ticket);
    QCoro::Task<void> openCompose();
    QCoro::Task<void> openFilters();
    void setScopeAll(bool all);
    void setSort(const QString& sort);
    // What the 60-second timer and a counter notification run: a silent load
    // unless a visible one is running.
    void refreshTick();

Q_SIGNALS:
    // A load has ended (its answer applied, or dropped for a newer one).
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildQueueBar();
    void showState();
    void rebuildList();
    void syncQueueControls();
    QCoro::Task<void> resolveNames();
    void placeComposeButton();

    SessionHolder& m_sessions;
    const bool m_queueMode;
    QList<SupportTicket> m_tickets;
    bool m_loading = true;
    bool m_scopeAll = false;
    QString m_sort = QStringLiteral("priority");
    TicketFilters m_filters;
    QHash<qint64, QString> m_names;
    QTimer m_refreshTimer;
    quint64 m_loadSeq = 0;
    bool m_closed = false;

    QToolButton* m_refresh = nullptr;
    QAbstractButton* m_scopeQueueButton = nullptr;
    QAbstractButton* m_scopeAllButton = nullptr;
    QAbstractButton* m_sortPriorityButton = nullptr;
    QAbstractButton* m_sortTimeButton = nullptr;
    QToolButton* m_filterButton = nullptr;
    QLabel* m_filterBadge = nullptr;
    QToolButton* m_compose = nullptr;
    LoadStateBody* m_body = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPointer<TicketDetailScreen> m_thread;
};
