/*
 * Keeps one group's settings, members, join requests and the user's own role, and sends the calls
 * that change them. load() fills this state from the server and has to run first: isOwner() and
 * isManager() answer false until it has set m_myRole, and dissolveGroup() and uploadAvatar()
 * depend on them. Outcomes leave as notices, state changes as changed(). The object may be
 * destroyed or closed during any co_await, so a coroutine that goes on to use members tests its
 * QPointer first and m_closed second.
 */
#include "features/people/group_management_controller.h"

#include "api/ov_api_client.h"
#include "chat/chat_data_service.h"
#include "features/people/group_management_calls.h"
#include "features/people/group_member_roles.h"
#include "session/auth_state.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPixmapCache>
#include <QPointer>

#include <exception>

// The category is defined here once; other files that log to it only declare it, as a second
// definition would clash at link time.
Q_LOGGING_CATEGORY(lcGroupManagement, "GroupManagementController")

namespace {

// The largest picture read for a group avatar; the server refuses larger ones anyway.
constexpr qint64 kGroupAvatarReadLimit = 32 * 1024 * 1024;

} // namespace

GroupManagementController::GroupManagementController(GroupManagementServices services, qint64 groupId, QObject* parent)
    : QObject(parent), m_services(services), m_groupId(groupId)
{}

GroupManagementController::~GroupManagementController() = default;

// Read afresh for each call and returned by value, so a coroutine keeps its own copy while
// suspended. Signed out, it gives uid 0 and an empty password.
GroupManagementController::Caller GroupManagementController::caller() const
{
    return {m_services.auth.uid().value_or(0), m_services.auth.password().value_or(QString())};
}

qint64 GroupManagementController::myUid() const
{
    return m_services.auth.uid().value_or(0);
}

// An empty role compares unequal to the constant, so this is false before the first load and for a
// user not in the list.
bool GroupManagementController::isOwner() const
{
    return m_myRole == GroupRoles::kOwner;
}

// Depends on the role numbers rising with power: the owner's must not lie below kAdmin.
bool GroupManagementController::isManager() const
{
    return m_myRole && *m_myRole >= GroupRoles::kAdmin;
}

// Keeps the order of m_members. Signed out, myUid() is 0, so a member is left out only if its uid
// is 0.
QList<OvJson> GroupManagementController::newOwnerCandidates() const
{
    const qint64 me = myUid();
    QList<OvJson> candidates;
    for (const OvJson& member : m_members) {
        if (GroupRoles::memberUid(member) != me) candidates.append(member);
    }
    return candidates;
}

// The version makes the address new after an upload: group 7 goes from "group/7?v=0" to
// "group/7?v=1", so a picture stored under the old address is not reused.
QString GroupManagementController::groupAvatarUrl() const
{
    if (!m_baseUrl) return {};
    return QStringLiteral("%1/avatar/get_avatar/group/%2?v=%3").arg(*m_baseUrl).arg(m_groupId).arg(m_avatarVersion);
}

std::optional<QString> GroupManagementController::memberAvatarUrl(qint64 uid) const
{
    if (!m_baseUrl) return std::nullopt;
    return QStringLiteral("%1/avatar/get_avatar/user/%2?v=%3").arg(*m_baseUrl).arg(uid).arg(m_avatarVersion);
}

// A user without a known role counts as no manager and is asked for the note when reviews are on.
bool GroupManagementController::invitationNeedsNote() const
{
    return GroupRoles::flagOn(m_settings, "require_review") && !isManager();
}

// Fetches the base URL, then the members with the settings, then the requests, testing after each
// wait whether the object is still there and open. A closed controller returns without
// loadFinished().
QCoro::Task<> GroupManagementController::load(bool silent)
{
    QPointer<GroupManagementController> self(this);
    if (m_closed) co_return;
    if (!silent) {
        m_loadFailed = false;
        m_loading = true;
        Q_EMIT changed();
    }
    // Asked for once and kept; later loads reuse the stored value.
    if (!m_baseUrl) {
        const QString base = co_await m_services.api.transport().getBaseUrl();
        if (!self || m_closed) co_return;
        m_baseUrl = base;
    }
    const Caller me = caller();
    const std::optional<OvJson> listed =
        co_await m_services.api.groups().getGroupMembers(me.uid, me.password, m_groupId);
    if (!self || m_closed) co_return;
    if (!listed || !listed->is_object()) {
        // Without the member list the page has nothing true to show: an
        // empty list would read as a group without members.
        qCCritical(lcGroupManagement) << "GroupManagement load failed"
                                      << "the member list did not arrive";
        // Settings, members, role and requests keep their earlier values, so readers have to look
        // at loadFailed() too.
        m_loadFailed = true;
    } else {
        const OvJson& reply = *listed;
        const auto settings = reply.find("settings");
        // Anything but an object is dropped, so a set m_settings from here can be indexed by key.
        m_settings = settings != reply.end() && settings->is_object() ? std::optional<OvJson>(*settings) : std::nullopt;
        QList<OvJson> members;
        const auto list = reply.find("members");
        if (list != reply.end() && list->is_array()) {
            for (const OvJson& member : *list) {
                // An entry without a numeric uid names nobody: it is left out.
                if (GroupRoles::memberUid(member)) members.append(member);
            }
        }
        m_members = members;
        // The role is taken from the new list before isManager() is asked below; the other way
        // round, a user just promoted or demoted would be judged by the old role.
        m_myRole = GroupRoles::roleOf(m_members, me.uid);
        if (!isManager()) {
            // Someone who no longer manages the group must not keep seeing requests from an
            // earlier load.
            m_requests.clear();
        } else {
            const QList<OvJson> requests =
                co_await m_services.api.groups().getJoinRequests(me.uid, me.password, m_groupId);
            if (!self || m_closed) co_return;
            m_requests = requests;
        }
    }
    if (!self || m_closed) co_return;
    m_loading = false;
    Q_EMIT changed();
    Q_EMIT loadFinished();
}

// Callers test the object just before this call, and nothing here touches members after the load,
// so it needs no guard of its own.
QCoro::Task<> GroupManagementController::reloadOrSay(bool ok)
{
    if (ok)
        co_await load(true);
    else
        Q_EMIT noticeRaised(Notice::operationFailed);
}

// isAdmin is the member's present state and the opposite is sent: true sends false and takes the
// role away.
QCoro::Task<> GroupManagementController::toggleAdmin(qint64 uid, bool isAdmin)
{
    QPointer<GroupManagementController> self(this);
    const Caller me = caller();
    QCoro::Task<bool> call = m_services.api.groups().setGroupAdmin(me.uid, me.password, m_groupId, uid, !isAdmin);
    const bool ok = co_await groupActionSucceeded("setGroupAdmin", std::move(call));
    if (!self || m_closed) co_return;
    co_await reloadOrSay(ok);
}

QCoro::Task<> GroupManagementController::removeMember(qint64 uid)
{
    QPointer<GroupManagementController> self(this);
    const Caller me = caller();
    QCoro::Task<bool> call = m_services.api.groups().removeGroupMember(me.uid, me.password, m_groupId, uid);
    const bool ok = co_await groupActionSucceeded("removeGroupMember", std::move(call));
    if (!self || m_closed) co_return;
    co_await reloadOrSay(ok);
}

// The silent reload after success also refreshes m_myRole, so isOwner() follows the handover
// without a step here.
QCoro::Task<> GroupManagementController::transferOwner(qint64 uid)
{
    QPointer<GroupManagementController> self(this);
    const Caller me = caller();
    QCoro::Task<bool> call = m_services.api.groups().transferGroupOwner(me.uid, me.password, m_groupId, uid);
    const bool ok = co_await groupActionSucceeded("transferGroupOwner", std::move(call));
    if (!self || m_closed) co_return;
    co_await reloadOrSay(ok);
}

// Room ids of groups are "G" plus the number, so group 42 is "G42". The answer tells whether the
// controller is still usable, not whether a room was found.
QCoro::Task<bool> GroupManagementController::forgetGroup()
{
    QPointer<GroupManagementController> self(this);
    const QString room = QStringLiteral("G") + QString::number(m_groupId);
    co_await m_services.chatData.roomLoader().removeRoom(room);
    co_return self && !m_closed;
}

// The server is asked first and the room removed only on success, so a refusal leaves the chat
// list alone. False can also mean that the page closed meanwhile.
QCoro::Task<bool> GroupManagementController::leaveGroup()
{
    QPointer<GroupManagementController> self(this);
    const Caller me = caller();
    QCoro::Task<bool> call = m_services.api.groups().leaveGroup(me.uid, me.password, m_groupId);
    const bool ok = co_await groupActionSucceeded("leaveGroup", std::move(call));
    if (!self || m_closed) co_return false;
    if (!ok) {
        Q_EMIT noticeRaised(Notice::operationFailed);
        co_return false;
    }
    const bool forgotten = co_await forgetGroup();
    co_return forgotten;
}

// A user who is not the owner gets false with no notice and no call. The dissolved notice waits
// until the room is removed.
QCoro::Task<bool> GroupManagementController::dissolveGroup()
{
    QPointer<GroupManagementController> self(this);
    if (!isOwner()) co_return false;
    const Caller me = caller();
    QCoro::Task<bool> call = m_services.api.groups().deleteGroup(me.uid, me.password, m_groupId);
    const bool ok = co_await groupActionSucceeded("deleteGroup", std::move(call));
    if (!self || m_closed) co_return false;
    if (!ok) {
        Q_EMIT noticeRaised(Notice::dissolveFailed);
        co_return false;
    }
    const bool forgotten = co_await forgetGroup();
    if (!forgotten) co_return false;
    Q_EMIT noticeRaised(Notice::dissolved);
    co_return true;
}

QCoro::Task<> GroupManagementController::toggleSetting(QString key, bool value)
{
    QPointer<GroupManagementController> self(this);
    // One save per key at a time: a second one would remember the unconfirmed value as the one to
    // restore. Different keys may be saved side by side.
    if (m_savingKeys.contains(key)) co_return;
    const std::string name = key.toStdString();
    // Empty means the key was absent, which is not the same as false: a refusal then erases the
    // key instead of writing a value.
    std::optional<OvJson> previous;
    if (m_settings && m_settings->is_object()) {
        const auto it = m_settings->find(name);
        if (it != m_settings->end()) previous = *it;
        (*m_settings)[name] = value;
    }
    m_savingKeys.insert(key);
    Q_EMIT changed();

    const Caller me = caller();
    OvJson change = OvJson::object();
    change[name] = value;
    QCoro::Task<bool> call =
        m_services.api.groups().updateGroupSettings(me.uid, me.password, m_groupId, std::move(change));
    const bool ok = co_await groupActionSucceeded("updateGroupSettings", std::move(call));
    if (!self || m_closed) co_return;
    // Cleared before changed(), so listeners no longer see the key as saving. Success needs no
    // reload, as the new value is already in m_settings.
    m_savingKeys.remove(key);
    if (!ok && m_settings && m_settings->is_object()) {
        if (previous)
            (*m_settings)[name] = *previous;
        else
            m_settings->erase(name);
    }
    Q_EMIT changed();
    if (!ok) Q_EMIT noticeRaised(Notice::operationFailed);
}

// Unlike toggleSetting(), this leaves m_settings alone until the server accepts; the new text
// arrives with the reload.
QCoro::Task<> GroupManagementController::saveSettingText(QString key, QString text)
{
    QPointer<GroupManagementController> self(this);
    // Only picks the notice: any key other than "introduction" is reported as the hint.
    const bool intro = key == u"introduction";
    const Caller me = caller();
    OvJson change = OvJson::object();
    change[key.toStdString()] = toStd(text);
    QCoro::Task<bool> call =
        m_services.api.groups().updateGroupSettings(me.uid, me.password, m_groupId, std::move(change));
    const bool ok = co_await groupActionSucceeded("updateGroupSettings", std::move(call));
    if (!self || m_closed) co_return;
    if (ok) {
        Q_EMIT noticeRaised(intro ? Notice::introductionUpdated : Notice::hintUpdated);
        co_await load(false);
    } else {
        Q_EMIT noticeRaised(Notice::operationFailed);
    }
}

// The call names the request by rid alone, without the group id.
QCoro::Task<> GroupManagementController::handleRequest(qint64 rid, bool approved)
{
    QPointer<GroupManagementController> self(this);
    const Caller me = caller();
    QCoro::Task<bool> call = m_services.api.groups().handleJoinRequest(me.uid, me.password, rid, approved);
    const bool ok = co_await groupActionSucceeded("handleJoinRequest", std::move(call));
    if (!self || m_closed) co_return;
    co_await reloadOrSay(ok);
}

QCoro::Task<std::optional<qint64>> GroupManagementController::findInvitee(QString text)
{
    QPointer<GroupManagementController> self(this);
    // Text that reads as a uid is taken as it is, with no lookup; anything else is tried as a
    // username.
    std::optional<qint64> invited = GroupRoles::typedUid(text);
    if (!invited) {
        // A failure is logged by the request and reads as no such user.
        const std::optional<UserProfile> profile = co_await m_services.api.users().getUserByUsername(text);
        // The profile holds its uid as text; one that does not parse leaves invited empty and ends
        // in userNotFound.
        if (profile) invited = GroupRoles::typedUid(profile->uid.trimmed());
    }
    if (!self || m_closed) co_return std::nullopt;
    if (!invited) Q_EMIT noticeRaised(Notice::userNotFound);
    co_return invited;
}

QCoro::Task<> GroupManagementController::invite(qint64 uid, QString note)
{
    QPointer<GroupManagementController> self(this);
    const Caller me = caller();
    const std::optional<OvJson> reply =
        co_await m_services.api.groups().inviteToGroup(me.uid, me.password, m_groupId, uid, note);
    if (!self || m_closed) co_return;
    if (!reply || !reply->is_object() || reply->contains("error")) {
        // A refusal is no invitation: it reads as no reply.
        Q_EMIT noticeRaised(Notice::inviteFailed);
    } else {
        // Only a boolean true counts as pending; a missing key or another type reads as invited.
        const auto pending = reply->find("pending");
        const bool isPending = pending != reply->end() && pending->is_boolean() && pending->get<bool>();
        Q_EMIT noticeRaised(isPending ? Notice::invitePending : Notice::invited);
    }
    // Runs after a refusal too, so the lists shown are fresh either way.
    co_await load(false);
}

QCoro::Task<> GroupManagementController::uploadAvatar(QString path)
{
    QPointer<GroupManagementController> self(this);
    if (!isManager()) {
        Q_EMIT noticeRaised(Notice::avatarDenied);
        co_return;
    }
    QByteArray bytes;
    const QFileInfo info(path);
    // The limit is 33,554,432 bytes, and a file of just that size still passes. A larger, empty or
    // unreadable file leaves bytes empty and ends in cannotRead.
    if (info.isFile() && info.size() <= kGroupAvatarReadLimit) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) bytes = file.read(kGroupAvatarReadLimit);
    }
    if (bytes.isEmpty()) {
        Q_EMIT noticeRaised(Notice::cannotRead);
        co_return;
    }
    bool failed = false;
    try {
        const Caller me = caller();
        const bool ok = co_await m_services.api.groups().uploadGroupAvatar(me.uid, me.password, m_groupId, bytes);
        if (!self || m_closed) co_return;
        if (!ok) {
            Q_EMIT noticeRaised(Notice::uploadFailed);
        } else {
            Q_EMIT noticeRaised(Notice::avatarUpdated);
            // Raised before changed(), so that listeners asking for the avatar addresses get the
            // new ones.
            ++m_avatarVersion;
            QPixmapCache::clear();
            Q_EMIT changed();
            ChatDataService& data = m_services.chatData;
            co_await data.roomLoader().loadContactsAndRooms();
            if (!self || m_closed) co_return;
            QList<qint64> uids;
            for (const OvJson& member : std::as_const(m_members)) {
                if (const std::optional<qint64> uid = GroupRoles::memberUid(member)) uids.append(*uid);
            }
            // Wall-clock milliseconds for the profile cache, separate from m_avatarVersion, which
            // counts this object's uploads from 0.
            const qint64 version = QDateTime::currentMSecsSinceEpoch();
            co_await data.profiles().invalidateAvatarCache(m_groupId, uids, version);
            if (!self || m_closed) co_return;
            co_await load(false);
        }
    } catch (const std::exception& e) {
        qCCritical(lcGroupManagement) << "GroupManagement uploadAvatar failed" << e.what();
        failed = true;
    }
    // An exception may arrive after a wait in which the object went away, so the notice is raised
    // only past this test.
    if (!self || m_closed) co_return;
    if (failed) Q_EMIT noticeRaised(Notice::operationFailed);
}
