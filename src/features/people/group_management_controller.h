#pragma once

#include "base/ov_json.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AuthState;
class ChatDataService;
class OvApiClient;

// What the group management page talks to; filled where the page is built.
struct GroupManagementServices {
    AuthState& auth;
    OvApiClient& api;
    ChatDataService& chatData;
};

// The state of one group's administration and the calls that change it: the
// group's settings, members with their roles and join requests as last loaded,
// the signed-in user's role among them, and the member, settings, request,
// invitation, avatar, leave and dissolve calls. What the page offers follows the
// role as the server lists it; the server checks every call again. Texts are
// the view's: the controller reports outcomes as notices.
class GroupManagementController : public QObject
{
    Q_OBJECT
public:
    enum class Notice {
        operationFailed,
        introductionUpdated,
        hintUpdated,
        userNotFound,
        inviteFailed,
        invitePending,
        invited,
        avatarDenied,
        cannotRead,
        uploadFailed,
        avatarUpdated,
        dissolveFailed,
        dissolved,
    };
    Q_ENUM(Notice)

    GroupManagementController(GroupManagementServices services, qint64 groupId, QObject* parent = nullptr);
    ~GroupManagementController() override;

    qint64 groupId() const { return m_groupId; }
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    std::optional<int> myRole() const { return m_myRole; }
    bool isOwner() const;
    // An administrator or the owner.
    bool isManager() const;
    qint64 myUid() const;
    const std::optional<OvJson>& settings() const { return m_settings; }
    const QList<OvJson>& members() const { return m_members; }
    const QList<OvJson>& requests() const { return m_requests; }
    // The members other than the user: who the group may be handed to.
    QList<OvJson> newOwnerCandidates() const;
    int avatarVersion() const { return m_avatarVersion; }
    bool isSaving(const QString& key) const { return m_savingKeys.contains(key); }
    const QSet<QString>& savingKeys() const { return m_savingKeys; }
    // "{baseUrl}/avatar/get_avatar/group/{gid}?v={avatarVersion}"; empty before the base URL is known.
    QString groupAvatarUrl() const;
    // "{baseUrl}/avatar/get_avatar/user/{uid}?v={avatarVersion}"; none before the base URL is known.
    std::optional<QString> memberAvatarUrl(qint64 uid) const;
    // An invitation into a group that reviews joins, by someone who does not
    // manage it, carries a note for the managers.
    bool invitationNeedsNote() const;

    // Loads or reloads; a silent load keeps the page's state until it ends.
    QCoro::Task<> load(bool silent = false);
    QCoro::Task<> toggleAdmin(qint64 uid, bool isAdmin);
    QCoro::Task<> removeMember(qint64 uid);
    QCoro::Task<> transferOwner(qint64 uid);
    // True when the user has left: the group's room is gone from the list.
    QCoro::Task<bool> leaveGroup();
    // True when the group is dissolved and its room gone from the list.
    QCoro::Task<bool> dissolveGroup();
    // Shown at once, sent, and taken back when the server refuses; ignored
    // while the same setting is being saved.
    QCoro::Task<> toggleSetting(QString key, bool value);
    // The introduction ("introduction") or the join hint ("enter_hint").
    QCoro::Task<> saveSettingText(QString key, QString text);
    QCoro::Task<> handleRequest(qint64 rid, bool approved);
    // The user a typed uid or username names; none (and a notice) when nobody.
    QCoro::Task<std::optional<qint64>> findInvitee(QString text);
    QCoro::Task<> invite(qint64 uid, QString note);
    // Reads the picture at path and makes it the group's avatar.
    QCoro::Task<> uploadAvatar(QString path);
    // The page is gone: answers still on their way are dropped.
    void close() { m_closed = true; }

Q_SIGNALS:
    // The state shown changed (a load began or ended, a setting is saving, a new avatar).
    void changed();
    // A load ended (visible or silent), whatever its outcome.
    void loadFinished();
    void noticeRaised(GroupManagementController::Notice notice);

private:
    struct Caller {
        qint64 uid = 0;
        QString password;
    };
    Caller caller() const;
    QCoro::Task<> reloadOrSay(bool ok);
    QCoro::Task<bool> forgetGroup();

    GroupManagementServices m_services;
    const qint64 m_groupId;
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
};
