#pragma once

#include "features/people/group_management_controller.h"

#include <QList>
#include <QPointer>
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
class LoadStateBody;
class PlainPageOverlay;
class QVBoxLayout;
class RoutePageCompleter;

// The administration page of one group, the view of a
// GroupManagementController: its avatar, settings, members with their roles,
// join requests, and the transfer, leave and dissolve actions, each asked
// about first where it cannot be undone. It has no route: the conversation
// settings lay it over the window.
class GroupManagementScreen : public QWidget
{
    Q_OBJECT
public:
    GroupManagementScreen(GroupManagementServices services, qint64 groupId, QString groupName,
                          QWidget* parent = nullptr);
    ~GroupManagementScreen() override;

    // Shows the page over context's window and waits for it to close.
    static QCoro::Task<> open(QWidget* context, qint64 groupId, QString groupName);

    GroupManagementController& controller() const { return *m_controller; }
    qint64 groupId() const { return m_controller->groupId(); }
    // Leaves the page.
    void leave();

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

    // What the page's controls run; each ends with actionFinished().
    QCoro::Task<> toggleAdmin(qint64 uid, bool isAdmin);
    QCoro::Task<> removeMember(qint64 uid);
    // Asks first.
    QCoro::Task<> transferOwner(qint64 uid);
    QCoro::Task<> chooseNewOwner();
    QCoro::Task<> leaveGroup();
    QCoro::Task<> dissolveGroup();
    // Ignored (and unfinished) while the same setting is being saved.
    QCoro::Task<> toggleSetting(QString key, bool value);
    QCoro::Task<> editIntroduction();
    QCoro::Task<> editEnterHint();
    QCoro::Task<> handleRequest(qint64 rid, bool approved);
    QCoro::Task<> inviteMember();
    QCoro::Task<> uploadAvatar();

Q_SIGNALS:
    // An action's server call and the reload it started have ended (or it was called off).
    void actionFinished();

private:
    void render();
    void clearList();
    void buildList();
    void showSnack(const QString& text);
    void showNotice(GroupManagementController::Notice notice);
    QCoro::Task<> editSettingText(QString key);
    QCoro::Task<> openProfile(qint64 uid);
    QCoro::Task<> leaveToChatList();

    GroupManagementController* m_controller;
    QString m_groupName;
    QPointer<PlainPageOverlay> m_overlay;
    std::shared_ptr<RoutePageCompleter> m_completer;
    bool m_closed = false;

    LoadStateBody* m_body = nullptr;
    ErrorState* m_errorState = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_list = nullptr;
    GroupAvatarHeader* m_avatarHeader = nullptr;
    GroupSettingsSection* m_settingsSection = nullptr;
    KitButton* m_inviteButton = nullptr;
    QWidget* m_transferRow = nullptr;
    QWidget* m_dissolveRow = nullptr;
    QWidget* m_leaveRow = nullptr;
};
