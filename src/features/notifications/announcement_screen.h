#pragma once

#include "ui/load_state_body.h"

#include "models/notification_records.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppRouter;
class QLabel;
class QToolButton;
class QVBoxLayout;
class SessionClock;
class SessionHolder;
class SessionTimer;

// The server's announcements, newest first. Administrators create, edit and
// delete them; a bell opens the announcement notifications of the feed, with
// their unread count as a badge. Reloads when the user comes back to it and
// (2 s after the last one) when announcement notifications arrive.
class AnnouncementScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kNameBatch = 5;
    static constexpr std::chrono::milliseconds kReloadDelay{2000};
    static constexpr int kMaxContentWidth = 720;

    struct Entry {
        Announcement announcement;
        std::optional<QString> senderName;
    };

    AnnouncementScreen(AppRouter* router, SessionHolder& sessions, QWidget* parent = nullptr,
                       SessionClock* clock = nullptr);
    ~AnnouncementScreen() override;

    QCoro::Task<void> load(bool showLoading = true);
    const std::optional<QList<Entry>>& entries() const { return m_entries; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    int loadCount() const { return m_loadCount; }

    QToolButton* bellButton() const { return m_bell; }
    QString badgeText() const; // empty when no badge
    QToolButton* addButton() const { return m_add; }
    QWidget* currentBody() const;
    QList<QWidget*> cards() const;

    QCoro::Task<void> showCreateDialog();
    QCoro::Task<void> showEditDialog(Announcement announcement);
    QCoro::Task<void> confirmDelete(Announcement announcement);
    QCoro::Task<void> showNotificationList();

    // "99+" from 100 on.
    static QString badgeFor(int count);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The session feed's announcement notifications; none while signed out.
    QList<NotificationInfo> heldAnnouncements() const;
    void onFeedChanged();
    void onLocationChanged(const QString& location);
    void rebuild();
    QWidget* buildCard(const Entry& entry, bool admin);
    QCoro::Task<QList<Entry>> resolveSenderNames(QList<Announcement> list);
    // The content from the create or edit dialog; none when it was cancelled,
    // left blank (after the snackbar that says so), or the screen closed.
    QCoro::Task<std::optional<QString>> askContent(QString title, QString hint, QIcon icon, QString initialText);
    void placeAddButton();

    QPointer<AppRouter> m_router;
    SessionHolder& m_sessions;
    SessionClock* m_clock;
    std::optional<QList<Entry>> m_entries;
    bool m_loading = true;
    std::optional<QString> m_error;
    QSet<QString> m_seen;
    std::unique_ptr<SessionTimer> m_reloadTimer;
    QString m_lastPath;
    int m_loadCount = 0;

    QToolButton* m_bell = nullptr;
    QLabel* m_badge = nullptr;
    QToolButton* m_add = nullptr;
    LoadStateBody* m_body = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QList<QPointer<QWidget>> m_cards;
};
