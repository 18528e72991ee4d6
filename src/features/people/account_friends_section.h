#pragma once

#include "models/chat_room.h"
#include "models/user_profile.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QHBoxLayout;
class QStackedWidget;
class SessionHolder;

// The people block of the account page: a "Friends" card with the friends
// (online ones first) and a "Blocked" card with the users the signed-in user
// blocked. Each card opens a sheet with the full list; the blocked sheet can
// unblock. Friends come from the conversation model and the current
// session's presence; the blocked list and those users' profiles from the server.
class AccountFriendsSection : public QWidget
{
    Q_OBJECT
public:
    // How many blocked users' profiles are looked up at the same time.
    static constexpr int kProfileLookups = 8;

    explicit AccountFriendsSection(const SessionHolder& sessions, QWidget* parent = nullptr);

    // The friends in the order shown: online ones first, each group in contact order.
    QList<Contact> orderedFriends() const;
    int onlineCount() const;
    const QList<qint64>& blockedUids() const { return m_blocked; }
    bool isLoadingBlocked() const { return m_loadingBlocked; }
    bool blockedLoadFailed() const { return m_blockedFailed; }
    // "U" + uid without a profile (or without a name in it).
    QString nameFor(qint64 uid) const;
    std::optional<UserProfile> cachedProfile(qint64 uid) const { return m_profiles.value(uid); }

    QWidget* friendsCard() const { return m_friendsCard; }
    QWidget* blockedCard() const { return m_blockedCard; }
    // The card's subtitle and its empty text.
    QLabel* friendsSubtitle() const { return m_friendsSubtitle; }
    QLabel* blockedSubtitle() const { return m_blockedSubtitle; }
    QLabel* blockedEmptyLabel() const { return m_blockedEmpty; }
    // The names on the tiles of a card's strip, in order.
    QStringList friendTileNames() const;
    QStringList blockedTileNames() const;

    // The room id of a contact without its first "U", as an integer; -1 when that fails.
    static qint64 uidOf(const Contact& contact);

    QCoro::Task<> loadBlocked();
    // Answers the server's result; on success the uid leaves the blocked list.
    QCoro::Task<bool> unblock(qint64 uid);
    // The sheets; null when there is no window to show them over.
    QWidget* showFriendsSheet();
    QWidget* showBlockedSheet();

Q_SIGNALS:
    void blockedLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensureFriends();
    void rebuild();
    void openProfile(qint64 uid);
    static QCoro::Task<bool> unblockFor(QPointer<AccountFriendsSection> self, qint64 uid);

    const SessionHolder& m_sessions;
    QList<qint64> m_blocked;
    QHash<qint64, std::optional<UserProfile>> m_profiles;
    bool m_loadingBlocked = false;
    bool m_blockedFailed = false;
    bool m_friendsRequested = false;
    bool m_started = false;

    QWidget* m_friendsCard = nullptr;
    QWidget* m_blockedCard = nullptr;
    QLabel* m_friendsSubtitle = nullptr;
    QLabel* m_blockedSubtitle = nullptr;
    QStackedWidget* m_friendsBody = nullptr;
    QStackedWidget* m_blockedBody = nullptr;
    QHBoxLayout* m_friendsStrip = nullptr;
    QHBoxLayout* m_blockedStrip = nullptr;
    QLabel* m_friendsEmpty = nullptr;
    QLabel* m_blockedEmpty = nullptr;
    QWidget* m_blockedSpinner = nullptr;
};
