#pragma once

#include "models/user_profile.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class SessionHolder;
class AccountFriendsSection;
class AccountProfileCard;
class AppRouter;
class QStackedLayout;
class QVBoxLayout;
class InboxSummaryCard;
class SettingNavTile;

// The account section ("/account"): the own profile card with the role badge
// and the signature, the menu of the account's pages, "About" and the logout
// row. Without a profile the same route shows the way to sign in or register.
//
// The profile is taken from AuthState when the page is made and refreshed
// quietly from the server whenever the page is shown; the notification and
// ticket counters are followed live.
class AccountScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AccountScreen(SessionHolder& sessions, QWidget* parent = nullptr);

    const std::optional<UserProfile>& profile() const { return m_profile; }
    qint64 ticketUnreadCount() const { return m_ticketUnread; }
    // Announcements, invitations and forum notifications not read yet (none while signed out).
    int unreadCount() const;
    // The badge of a count: nothing for 0, the count up to 99, then "99+".
    static QString badgeText(int count, const QString& overflow);

    bool showsUnauthorizedView() const;
    AccountProfileCard* profileCard() const { return m_card; }
    InboxSummaryCard* inboxCard() const { return m_inbox; }
    // A row of the menu by its object name ("accountMenuHelp", "accountLogout", ...).
    SettingNavTile* menuRow(const QString& objectName) const;
    QWidget* unauthorizedView() const { return m_unauthorized; }

    QCoro::Task<void> updateSignature(QString text);
    QCoro::Task<void> refreshTicketUnread();
    QCoro::Task<void> logout();
    // Reloads the own profile from the server and shows it; nothing is shown
    // while it runs or when it fails.
    QCoro::Task<void> silentRefresh();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void loadUser();
    void showProfile();
    void rebuildMenu();
    void rebuildUnauthorized();
    void onNotificationsChanged();
    void onTicketInboxChanged();
    void push(const QString& location);
    QCoro::Task<void> openTickets();
    AppRouter* router() const;

    SessionHolder& m_sessions;
    std::optional<UserProfile> m_profile;
    qint64 m_ticketUnread = 0;
    bool m_menuStale = false;
    bool m_ticketCheckQueued = false;

    QStackedLayout* m_modes = nullptr;
    QWidget* m_signedIn = nullptr;
    QVBoxLayout* m_content = nullptr;
    AccountProfileCard* m_card = nullptr;
    InboxSummaryCard* m_inbox = nullptr;
    AccountFriendsSection* m_friends = nullptr;
    QWidget* m_menu = nullptr;
    QWidget* m_unauthorized = nullptr;
};
