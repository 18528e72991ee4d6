#pragma once

#include "base/ov_json.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ErrorState;
class GroupAvatarHeader;
class GroupJoinRequestTile;
class GroupMemberTile;
class GroupSettingsSection;
class KitButton;
class PlainPageOverlay;
class QStackedWidget;
class QVBoxLayout;
class RoutePageCompleter;

// The administration page of one group: its avatar, settings, members with
// their roles, join requests, and the transfer, leave and dissolve actions.
// It has no route: the conversation settings lay it over the window. What the
// page offers follows the signed-in user's role as the server lists it; the
// server checks every action again.
class GroupManagementScreen : public QWidget
{
    Q_OBJECT
public:
    GroupManagementScreen(qint64 groupId, QString groupName, QWidget* parent = nullptr);
    ~GroupManagementScreen() override;

    // Shows the page over context's window and waits for it to close.
    static QCoro::Task<> open(QWidget* context, qint64 groupId, QString groupName);

    qint64 groupId() const { return m_groupId; }
    // Leaves the page.
    void leave();

    // The page's state, as last loaded.
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    std::optional<int> myRole() const { return m_myRole; }
    const std::optional<OvJson>& settings() const { return m_settings; }
    const QList<OvJson>& members() const { return m_members; }
    const QList<OvJson>& requests() const { return m_requests; }
    int avatarVersion() const { return m_avatarVersion; }
    bool isSaving(const QString& key) const { return m_savingKeys.contains(key); }
    // "{baseUrl}/avatar/get_avatar/group/{gid}?v={avatarVersion}"; empty before the base URL is known.
    QString groupAvatarUrl() const;
    // "{baseUrl}/avatar/get_avatar/user/{uid}?v={avatarVersion}"; none before the base URL is known.
    std::optional<QString> memberAvatarUrl(qint64 uid) const;

    // The views of the loaded page (for the page's tests).
    QList<GroupMemberTile*> memberTiles() const;
    QList<GroupJoinRequestTile*> requestTiles() const;
    GroupSettingsSection* settingsSection() const { return m_settingsSection; }
    GroupAvatarHeader* avatarHeader() const { return m_avatarHeader; }
    KitButton* inviteButton() const { return m_inviteButton; }
    QWidget* transferRow() const { return m_transferRow; }
    QWidget* dissolveRow() const { return m_dissolveRow; }
    QWidget* leaveRow() const { return m_leaveRow; }
    ErrorState* errorState() const { return m_errorState; }

    // Loads or reloads the page; a silent load keeps the page on screen.
    QCoro::Task<> load(bool silent = false);

    // Member actions.
    QCoro::Task<> toggleAdmin(qint64 uid, bool isAdmin);
    QCoro::Task<> removeMember(qint64 uid);
    QCoro::Task<> transferOwner(qint64 uid);
    QCoro::Task<> chooseNewOwner();
    // Page actions.
    QCoro::Task<> leaveGroup();
    QCoro::Task<> dissolveGroup();

    // Settings, requests, invitations and the avatar.
    QCoro::Task<> toggleSetting(QString key, bool value);
    QCoro::Task<> editIntroduction();
    QCoro::Task<> editEnterHint();
    QCoro::Task<> handleRequest(qint64 rid, bool approved);
    QCoro::Task<> inviteMember();
    QCoro::Task<> uploadAvatar();

Q_SIGNALS:
    // A load ended (visible or silent), whatever its outcome.
    void loadFinished();
    // An action's server call and the reload it started have ended.
    void actionFinished();

private:
    void rebuild();
    void clearList();
    void buildList();
    void showSnack(const QString& text);
    QCoro::Task<> editSettingText(QString key);
    QCoro::Task<> openProfile(qint64 uid);
    QCoro::Task<> leaveToChatList();
    // The group is gone for this user: its room leaves the list, done (if any)
    // is told, and the page goes to the chat list.
    QCoro::Task<> forgetGroupAndLeave(std::optional<QString> done);

    qint64 m_groupId = 0;
    QString m_groupName;
    QPointer<PlainPageOverlay> m_overlay;
    std::shared_ptr<RoutePageCompleter> m_completer;
    bool m_closed = false;

    std::optional<OvJson> m_settings;
    QList<OvJson> m_members;
    QList<OvJson> m_requests;
    bool m_loading = true;
    bool m_loadFailed = false;
    std::optional<int> m_myRole;
    std::optional<QString> m_baseUrl;
    int m_avatarVersion = 0;
    QSet<QString> m_savingKeys;

    QStackedWidget* m_body = nullptr;
    QWidget* m_loadingPage = nullptr;
    ErrorState* m_errorState = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_list = nullptr;
    GroupAvatarHeader* m_avatarHeader = nullptr;
    GroupSettingsSection* m_settingsSection = nullptr;
    KitButton* m_inviteButton = nullptr;
    QWidget* m_transferRow = nullptr;
    QWidget* m_dissolveRow = nullptr;
    QWidget* m_leaveRow = nullptr;
};
