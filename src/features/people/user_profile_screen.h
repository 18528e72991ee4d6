#pragma once

#include "ui/load_state_body.h"

#include "models/user_profile.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class KitButton;
class QAction;
class QLabel;
class QToolButton;
class QVBoxLayout;

// One user's public profile and what the signed-in user can do about that
// person: send a friend request, open the private conversation, block or
// unblock. Reads the profile and the relationship from the server each time
// it is created (and on "Retry"); keeps nothing between visits.
class UserProfileScreen : public QWidget
{
    Q_OBJECT
public:
    using State = LoadStateBody::State;
    // What the action row offers.
    enum class Actions { none, addFriend, blockedByPeer, sendMessage };

    explicit UserProfileScreen(const QString& userId, QWidget* parent = nullptr);

    State state() const;
    Actions actions() const;
    const std::optional<UserProfile>& profile() const { return m_profile; }
    std::optional<bool> isFriend() const { return m_isFriend; }
    std::optional<bool> blockedByMe() const { return m_blockedByMe; }
    std::optional<bool> blockedByPeer() const { return m_blockedByPeer; }
    bool isOwnProfile() const;
    bool isBusy() const { return m_busy; }

    // The header's menu button (absent on the own profile) and its one entry.
    QToolButton* menuButton() const { return m_menuButton; }
    QAction* blockAction() const { return m_blockAction; }
    KitButton* actionButton() const { return m_actionButton; }
    KitButton* retryButton() const { return m_retry; }
    QLabel* joinedLabel() const { return m_joined; }
    QWidget* emailRow() const { return m_emailRow; }
    QWidget* signCard() const { return m_signCard; }
    QWidget* introductionCard() const { return m_introCard; }

    QCoro::Task<> loadProfile();
    QCoro::Task<> addFriend();
    QCoro::Task<> blockUser();
    QCoro::Task<> unblockUser();

    // The creation time as shown: a positive number of seconds as a local
    // "yyyy-MM-dd HH:mm:ss", "—" for one that is not positive, other text unchanged.
    static QString formatJoined(const QString& text);

Q_SIGNALS:
    // A load, a request, a block or an unblock finished (also when it failed).
    void settled();

private:
    void showState();
    void rebuildLoaded();
    void refreshActions();
    void refreshMenu();
    void copyText(const QString& text, const QString& confirmation);
    QWidget* detailRow(QWidget* parent, const QString& label, const QString& value, bool copyable,
                       const QString& confirmation);

    QString m_userId;
    std::optional<UserProfile> m_profile;
    bool m_loading = true;
    bool m_failed = false;
    bool m_busy = false;
    bool m_requestSent = false; // a friend request from this page waits for its answer
    std::optional<bool> m_isFriend;
    std::optional<bool> m_blockedByMe;
    std::optional<bool> m_blockedByPeer;

    LoadStateBody* m_body = nullptr;
    QVBoxLayout* m_loadedColumn = nullptr;
    QWidget* m_actionRow = nullptr;
    KitButton* m_actionButton = nullptr;
    KitButton* m_retry = nullptr;
    QToolButton* m_shareButton = nullptr;
    QToolButton* m_menuButton = nullptr;
    QAction* m_blockAction = nullptr;
    QLabel* m_joined = nullptr;
    QWidget* m_emailRow = nullptr;
    QWidget* m_signCard = nullptr;
    QWidget* m_introCard = nullptr;
};
