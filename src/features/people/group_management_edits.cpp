// The group management page's changes to the group itself: settings and
// feature switches, introduction and join hint, join requests, invitations and
// the group avatar.
#include "features/people/group_management_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/people/group_management_calls.h"
#include "features/people/group_member_roles.h"
#include "storage/file_dialogs.h"
#include "ui/kit_glyphs.h"
#include "ui/text_entry_dialog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPixmapCache>

#include <exception>
#include <stdexcept>

// Defined in group_management_controller.cpp; this line only makes the category known here.
Q_DECLARE_LOGGING_CATEGORY(lcGroupManagement)

namespace {

// The largest picture read for a group avatar; the server refuses larger ones anyway.
constexpr qint64 kGroupAvatarReadLimit = 32 * 1024 * 1024;

} // namespace

// Writes the value into m_settings and rebuilds before the server answers, then either leaves it
// or puts the old one back. key is taken by value because the coroutine uses it after the wait.
QCoro::Task<> GroupManagementScreen::toggleSetting(QString key, bool value)
{
    QPointer<GroupManagementScreen> self(this);
    // Without this, a second toggle during the save would take the unconfirmed value for the
    // previous one and restore the wrong state on refusal.
    if (m_savingKeys.contains(key)) co_return;
    const std::string name = key.toStdString();
    // Stays empty when the key was absent. A refused change from false to true goes back to false,
    // while a key that was not there is erased again.
    std::optional<OvJson> previous;
    if (m_settings && m_settings->is_object()) {
        const auto it = m_settings->find(name);
        if (it != m_settings->end()) previous = *it;
        (*m_settings)[name] = value;
    }
    m_savingKeys.insert(key);
    rebuild();

    const GroupCaller caller = groupCaller();
    OvJson change = OvJson::object();
    change[name] = value;
    QCoro::Task<bool> call =
        OvApiClient::instance().groups().updateGroupSettings(caller.uid, caller.password, m_groupId, std::move(change));
    const bool ok = co_await groupActionSucceeded("updateGroupSettings", std::move(call));
    if (!self || m_closed) co_return;
    // Must come before the rebuild below, or the page would be built with the key still marked as
    // saving.
    m_savingKeys.remove(key);
    if (!ok && m_settings && m_settings->is_object()) {
        if (previous)
            (*m_settings)[name] = *previous;
        else
            m_settings->erase(name);
    }
    rebuild();
    if (!ok) showSnack(AppLocalizations::forContext(this).convOperationFailed());
    Q_EMIT actionFinished();
}

QCoro::Task<> GroupManagementScreen::editIntroduction()
{
    const QString key = QStringLiteral("introduction");
    co_await editSettingText(key);
}

QCoro::Task<> GroupManagementScreen::editEnterHint()
{
    const QString key = QStringLiteral("enter_hint");
    co_await editSettingText(key);
}

// Asks for the text, sends it and reloads on success; m_settings is not changed here, so a refusal
// has nothing to undo. Any key other than "introduction" gets the join hint's labels.
QCoro::Task<> GroupManagementScreen::editSettingText(QString key)
{
    QPointer<GroupManagementScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool intro = key == u"introduction";
    const std::string name = key.toStdString();
    TextEntryDialog::Params params;
    params.title = intro ? l10n.groupManageIntro() : l10n.groupManageJoinHint();
    params.hint = intro ? l10n.groupManageIntroHint() : l10n.groupManageJoinHintHint();
    params.cancelLabel = l10n.convCancel();
    params.confirmLabel = l10n.groupManageSave();
    params.icon = kitGlyphIcon(intro ? KitGlyph::article : KitGlyph::info, KitRole::primary);
    params.initialText = GroupRoles::settingText(m_settings, name.c_str());
    params.maxLines = intro ? 6 : 3;
    // An empty text is a valid answer and is sent, which lets the user clear the setting. Only a
    // cancelled dialog, which gives no text, stops the edit.
    params.allowEmpty = true;
    const std::optional<QString> text = co_await TextEntryDialog::ask(this, params);
    if (!self || m_closed) co_return;
    if (!text) {
        Q_EMIT actionFinished();
        co_return;
    }
    const GroupCaller caller = groupCaller();
    OvJson change = OvJson::object();
    change[name] = toStd(*text);
    QCoro::Task<bool> call =
        OvApiClient::instance().groups().updateGroupSettings(caller.uid, caller.password, m_groupId, std::move(change));
    const bool ok = co_await groupActionSucceeded("updateGroupSettings", std::move(call));
    if (!self || m_closed) co_return;
    if (ok) {
        showSnack(intro ? l10n.groupManageIntroUpdated() : l10n.groupManageHintUpdated());
        co_await load(false);
    } else {
        showSnack(l10n.convOperationFailed());
    }
    // load() waited again, so the screen may be gone by now; the signal needs a live object.
    if (self) Q_EMIT actionFinished();
}

// Success reloads silently, which brings the list of requests up to date without a loading state;
// a refusal only shows a message.
QCoro::Task<> GroupManagementScreen::handleRequest(qint64 rid, bool approved)
{
    QPointer<GroupManagementScreen> self(this);
    const GroupCaller caller = groupCaller();
    QCoro::Task<bool> call =
        OvApiClient::instance().groups().handleJoinRequest(caller.uid, caller.password, rid, approved);
    const bool ok = co_await groupActionSucceeded("handleJoinRequest", std::move(call));
    if (!self || m_closed) co_return;
    if (ok)
        co_await load(true);
    else
        showSnack(AppLocalizations::forContext(this).convOperationFailed());
    if (self) Q_EMIT actionFinished();
}

// Runs in up to four waits: the dialog for the name, a lookup if it is no uid, a dialog for the
// note if one is due, and the invitation. Each is followed by a test that the screen still exists
// and is open. Leaving either dialog ends it with actionFinished() and no invitation.
QCoro::Task<> GroupManagementScreen::inviteMember()
{
    QPointer<GroupManagementScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    TextEntryDialog::Params params;
    params.title = l10n.groupManageInvite();
    params.hint = l10n.groupManageInviteHint();
    params.cancelLabel = l10n.convCancel();
    params.confirmLabel = l10n.groupManageInvite();
    params.icon = kitGlyphIcon(KitGlyph::personAdd, KitRole::primary);
    params.maxLines = 1;
    params.allowEmpty = false;
    const std::optional<QString> typed = co_await TextEntryDialog::ask(this, params);
    if (!self || m_closed) co_return;
    // A cancelled dialog and an answer of blanks both become an empty text and end the same way.
    const QString text = typed.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        Q_EMIT actionFinished();
        co_return;
    }
    // Text that reads as a uid skips the lookup, so whether such a user exists is first put to the
    // server by the invitation itself.
    std::optional<qint64> invited = GroupRoles::typedUid(text);
    if (!invited) {
        try {
            const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUsername(text);
            if (profile) invited = GroupRoles::typedUid(profile->uid.trimmed());
        } catch (const std::exception& e) {
            // A failed lookup leaves invited empty and so reads as user not found below.
            qCWarning(lcGroupManagement) << "GroupManagement user lookup failed:" << e.what();
        }
    }
    if (!self || m_closed) co_return;
    if (!invited) {
        showSnack(l10n.groupManageUserNotFound());
        Q_EMIT actionFinished();
        co_return;
    }
    QString note;
    // Managers skip the note. An empty role counts as no manager, so the note is asked for when
    // reviews are on and the role is unknown.
    if (GroupRoles::flagOn(m_settings, "require_review") && !(m_myRole && *m_myRole >= GroupRoles::kAdmin)) {
        TextEntryDialog::Params ask;
        ask.title = l10n.groupManageNoteTitle();
        ask.hint = l10n.groupManageNoteHint();
        ask.cancelLabel = l10n.convCancel();
        ask.confirmLabel = l10n.convConfirm();
        ask.icon = kitGlyphIcon(KitGlyph::chat, KitRole::primary);
        ask.maxLines = 3;
        ask.allowEmpty = true;
        const std::optional<QString> written = co_await TextEntryDialog::ask(this, ask);
        if (!self || m_closed) co_return;
        // Cancelling here drops the whole invitation, while confirming an empty note sends it
        // without words.
        if (!written) {
            Q_EMIT actionFinished();
            co_return;
        }
        note = *written;
    }
    const GroupCaller caller = groupCaller();
    // Declared outside the try so that an exception leaves it empty and falls into the failure
    // branch below.
    std::optional<OvJson> reply;
    try {
        reply = co_await OvApiClient::instance().groups().inviteToGroup(caller.uid, caller.password, m_groupId,
                                                                        *invited, note);
    } catch (const std::exception& e) {
        qCWarning(lcGroupManagement) << "GroupManagement invitation failed:" << e.what();
    }
    if (!self || m_closed) co_return;
    if (!reply || !reply->is_object() || reply->contains("error")) {
        // A refusal is no invitation: it reads as no reply.
        showSnack(l10n.groupManageInviteFailed());
    } else {
        const auto pending = reply->find("pending");
        // The type is tested before get<bool>(), which would throw on a number or text; these and
        // a missing key count as invited.
        const bool isPending = pending != reply->end() && pending->is_boolean() && pending->get<bool>();
        showSnack(isPending ? l10n.groupManageInvitePending() : l10n.groupManageInvited());
    }
    // Reloads after a refusal as well as after success.
    co_await load(false);
    if (self) Q_EMIT actionFinished();
}

// Checks the role, lets the user pick a file, reads it whole, uploads it and then refreshes what
// still holds the old picture. Each way out emits actionFinished(), except when the screen is gone
// or closed.
QCoro::Task<> GroupManagementScreen::uploadAvatar()
{
    QPointer<GroupManagementScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (!m_myRole || *m_myRole < GroupRoles::kAdmin) {
        showSnack(l10n.groupManageAvatarDenied());
        Q_EMIT actionFinished();
        co_return;
    }
    bool failed = false;
    try {
        // The shared pointer is held in the coroutine, so the dialogs object outlives the wait for
        // the user's choice.
        const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
        // Caught at the end of this method, so a missing dialog is logged and shown as a failed
        // operation.
        if (!dialogs) throw std::runtime_error("no file dialog");
        const QStringList images{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                 QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
        const std::optional<QString> path = co_await dialogs->openFilePath(images);
        if (!self || m_closed) co_return;
        // No choice is no error: it ends without a message.
        if (!path || path->isEmpty()) {
            Q_EMIT actionFinished();
            co_return;
        }
        QByteArray bytes;
        const QFileInfo info(*path);
        // A file of 33,554,432 bytes still passes and one byte more does not. The read has the
        // same cap, so a file that grows after the check cannot bring in more.
        if (info.isFile() && info.size() <= kGroupAvatarReadLimit) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly)) bytes = file.read(kGroupAvatarReadLimit);
        }
        if (bytes.isEmpty()) {
            showSnack(l10n.groupManageCannotRead());
            Q_EMIT actionFinished();
            co_return;
        }
        const GroupCaller caller = groupCaller();
        const bool ok =
            co_await OvApiClient::instance().groups().uploadGroupAvatar(caller.uid, caller.password, m_groupId, bytes);
        if (!self || m_closed) co_return;
        if (!ok) {
            showSnack(l10n.groupManageUploadFailed());
        } else {
            showSnack(l10n.groupManageAvatarUpdated());
            ++m_avatarVersion;
            // Empties the pixmap cache of the whole application, not only this group's entries,
            // and does so before the rebuild so that old pictures are not taken from it.
            QPixmapCache::clear();
            rebuild();
            ChatDataService& data = ChatDataService::instance();
            co_await data.loadContactsAndRooms();
            if (!self || m_closed) co_return;
            // Gathered after the wait above, so the uids come from the member list as it stands
            // now.
            QList<qint64> uids;
            for (const OvJson& member : std::as_const(m_members)) {
                if (const std::optional<qint64> uid = GroupRoles::memberUid(member)) uids.append(*uid);
            }
            const qint64 version = QDateTime::currentMSecsSinceEpoch();
            co_await data.invalidateAvatarCache(m_groupId, uids, version);
            if (!self || m_closed) co_return;
            co_await load(false);
        }
    } catch (const std::exception& e) {
        qCCritical(lcGroupManagement) << "GroupManagement uploadAvatar failed" << e.what();
        // Only noted here; the message waits until the test below has shown that the screen still
        // exists.
        failed = true;
    }
    if (!self || m_closed) co_return;
    if (failed) showSnack(l10n.convOperationFailed());
    Q_EMIT actionFinished();
}
