// The member and page actions of the group management page: admin rights,
// removal, ownership transfer, leaving and dissolving.
#include "features/people/group_management_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/people/group_management_calls.h"
#include "features/people/group_member_roles.h"
#include "features/people/profile_picture_widget.h"
#include "session/auth_state.h"
#include "ui/app_sheet.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/sheet_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcGroupManagement)

namespace {

// One candidate of the new-owner sheet: avatar, name and "UID {uid}".
QPushButton* newOwnerRow(const QString& name, qint64 uid, const std::optional<QString>& avatarUrl, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    auto* row = new QPushButton(parent);
    row->setObjectName(QStringLiteral("newOwner-%1").arg(uid));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    // A QPushButton takes its size hint from its own text and icon, both empty here, so the
    // minimum height gives the nested layout its room.
    row->setMinimumHeight(56);
    // The name sits in a child label and not in the button's text, so assistive tools get it from
    // here.
    row->setAccessibleName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(12);
    auto* avatar = new ProfilePictureWidget(avatarUrl, 18, row);
    // The children let mouse events through, so a click on the avatar or a label lands on the
    // button and emits clicked.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* title = new QLabel(name, row);
    // A user name is free text; plain format keeps QLabel from rendering tags in it as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    auto* sub = new QLabel(l10n.groupManageUidLine(QString::number(uid)), row);
    sub->setTextFormat(Qt::PlainText);
    sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = sub->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    sub->setPalette(palette);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    return row;
}

} // namespace

// Sends the opposite of the state the caller saw: isAdmin true asks the server to take the right
// away, false to grant it. The list is not patched locally; success reloads it, failure leaves it
// as it was and shows a snack.
QCoro::Task<> GroupManagementScreen::toggleAdmin(qint64 uid, bool isAdmin)
{
    QPointer<GroupManagementScreen> self(this);
    const GroupCaller caller = groupCaller();
    const qint64 gid = m_groupId;
    QCoro::Task<bool> call =
        OvApiClient::instance().groups().setGroupAdmin(caller.uid, caller.password, gid, uid, !isAdmin);
    const bool ok = co_await groupActionSucceeded("setGroupAdmin", std::move(call));
    // The page can be destroyed or closed while the request runs. self must be tested first,
    // because reading m_closed goes through this.
    if (!self || m_closed) co_return;
    if (ok)
        co_await load(true);
    else
        showSnack(AppLocalizations::forContext(this).convOperationFailed());
    // The reload is another suspension, so the pointer is tested again before the signal is
    // emitted.
    if (self) Q_EMIT actionFinished();
}

// Follows the same path as toggleAdmin, with a reload on success and a snack on failure. It asks
// no question of its own.
QCoro::Task<> GroupManagementScreen::removeMember(qint64 uid)
{
    QPointer<GroupManagementScreen> self(this);
    const GroupCaller caller = groupCaller();
    const qint64 gid = m_groupId;
    QCoro::Task<bool> call = OvApiClient::instance().groups().removeGroupMember(caller.uid, caller.password, gid, uid);
    const bool ok = co_await groupActionSucceeded("removeGroupMember", std::move(call));
    if (!self || m_closed) co_return;
    if (ok)
        co_await load(true);
    else
        showSnack(AppLocalizations::forContext(this).convOperationFailed());
    if (self) Q_EMIT actionFinished();
}

// Asks for confirmation before sending anything, then reloads on success, since the caller's own
// role and the rows depend on who owns the group. A cancelled dialog still emits actionFinished.
QCoro::Task<> GroupManagementScreen::transferOwner(qint64 uid)
{
    QPointer<GroupManagementScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::swapHoriz, KitRole::primary);
    // The second value of each action is what the dialog returns: false for cancel, true for
    // confirm.
    options.actions = {{l10n.convCancel(), false, false, false},
                       {l10n.groupManageConfirmTransfer(), true, true, false}};
    // Arguments are built before the await: GCC 12 mishandles temporaries inside co_await.
    const QString question = l10n.groupManageTransferQuestion();
    const std::optional<QString> title = l10n.groupManageTransfer();
    const std::optional<bool> confirmed = co_await showOrvaneInfoDialog<bool>(this, question, title, options);
    if (!self || m_closed) co_return;
    // An empty optional also compares unequal to true, so a dialog that returns no answer counts
    // as a refusal, just like false.
    if (confirmed != true) {
        Q_EMIT actionFinished();
        co_return;
    }
    const GroupCaller caller = groupCaller();
    const qint64 gid = m_groupId;
    QCoro::Task<bool> call = OvApiClient::instance().groups().transferGroupOwner(caller.uid, caller.password, gid, uid);
    const bool ok = co_await groupActionSucceeded("transferGroupOwner", std::move(call));
    if (!self || m_closed) co_return;
    if (ok)
        co_await load(true);
    else
        showSnack(AppLocalizations::forContext(this).convOperationFailed());
    if (self) Q_EMIT actionFinished();
}

// Lets the owner pick a successor from the other members in a sheet and hands the choice to
// transferOwner. With nobody else in the group no sheet opens.
QCoro::Task<> GroupManagementScreen::chooseNewOwner()
{
    QPointer<GroupManagementScreen> self(this);
    const qint64 myUid = AuthState::instance().uid().value_or(0);
    QList<OvJson> candidates;
    for (const OvJson& member : std::as_const(m_members)) {
        if (GroupRoles::memberUid(member) != myUid) candidates.append(member);
    }
    if (candidates.isEmpty()) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QString title = l10n.groupManageSelectOwner();
    // The builder owns copies of the candidates and the title, so a change to m_members cannot
    // alter the sheet. The page is held weakly and asked only for avatar addresses.
    const AppSheet::Builder builder = [self, candidates, title]() {
        auto* sheet = new SheetScaffold(title, 0.8);
        sheet->setObjectName(QStringLiteral("groupNewOwnerSheet"));
        auto* scroll = new QScrollArea(sheet);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget(scroll);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        const AppLocalizations& texts = AppLocalizations::forContext(sheet);
        for (const OvJson& member : candidates) {
            const qint64 uid = *GroupRoles::memberUid(member);
            const QString name =
                GroupRoles::memberUsername(member).value_or(texts.groupManageUserFallback(QString::number(uid)));
            const std::optional<QString> url = self ? self->memberAvatarUrl(uid) : std::nullopt;
            QPushButton* row = newOwnerRow(name, uid, url, list);
            // The sheet is the context object, so the connection ends with it. closeWith passes
            // the uid on as the qint64 that showAppSheet is awaiting.
            QObject::connect(row, &QPushButton::clicked, sheet, [sheet, uid] { AppSheet::closeWith(sheet, uid); });
            column->addWidget(row);
        }
        column->addStretch(1);
        scroll->setWidget(list);
        sheet->setBody(scroll);
        return sheet;
    };
    const std::optional<qint64> chosen = co_await showAppSheet<qint64>(this, builder);
    // No choice and a closed page both end here; the signal needs only a living page.
    if (!chosen || !self || m_closed) {
        if (self) Q_EMIT actionFinished();
        co_return;
    }
    // transferOwner asks for confirmation and emits actionFinished itself, so nothing may be
    // emitted after it here.
    co_await transferOwner(*chosen);
}

// An owner is turned away with a snack before any dialog. For others the local room is dropped
// only after the server has confirmed, so a failed request leaves both chat and page in place.
QCoro::Task<> GroupManagementScreen::leaveGroup()
{
    QPointer<GroupManagementScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (m_myRole == GroupRoles::kOwner) {
        showSnack(l10n.groupManageOwnerLeaves());
        Q_EMIT actionFinished();
        co_return;
    }
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::logout, KitRole::error);
    options.actions = {{l10n.convCancel(), false, false, false}, {l10n.groupManageLeave(), true, true, false}};
    const QString question = l10n.groupManageLeaveQuestion();
    const std::optional<QString> title = l10n.groupManageLeave();
    const std::optional<bool> confirmed = co_await showOrvaneInfoDialog<bool>(this, question, title, options);
    if (!self || m_closed) co_return;
    if (confirmed != true) {
        Q_EMIT actionFinished();
        co_return;
    }
    const GroupCaller caller = groupCaller();
    const qint64 gid = m_groupId;
    QCoro::Task<bool> call = OvApiClient::instance().groups().leaveGroup(caller.uid, caller.password, gid);
    const bool ok = co_await groupActionSucceeded("leaveGroup", std::move(call));
    if (!self || m_closed) co_return;
    if (!ok) {
        showSnack(AppLocalizations::forContext(this).convOperationFailed());
        Q_EMIT actionFinished();
        co_return;
    }
    co_await forgetGroupAndLeave(std::nullopt);
}

// Works for the owner only and asks through the error dialog first. Success takes the same exit as
// leaveGroup but with a closing message.
QCoro::Task<> GroupManagementScreen::dissolveGroup()
{
    QPointer<GroupManagementScreen> self(this);
    if (m_myRole != GroupRoles::kOwner) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::deleteForever, KitRole::error);
    options.actions = {{l10n.convCancel(), false, false, false}, {l10n.groupManageDissolveButton(), true, true, true}};
    const QString warning = l10n.groupManageDissolveWarning();
    const QString title = l10n.groupManageDissolve();
    const std::optional<bool> confirmed = co_await showOrvaneErrorDialog<bool>(this, warning, title, options, false);
    if (!self || m_closed) co_return;
    if (confirmed != true) {
        Q_EMIT actionFinished();
        co_return;
    }
    const GroupCaller caller = groupCaller();
    const qint64 gid = m_groupId;
    QCoro::Task<bool> call = OvApiClient::instance().groups().deleteGroup(caller.uid, caller.password, gid);
    const bool ok = co_await groupActionSucceeded("deleteGroup", std::move(call));
    if (!self || m_closed) co_return;
    if (!ok) {
        showSnack(AppLocalizations::forContext(this).groupManageDissolveFailed());
        Q_EMIT actionFinished();
        co_return;
    }
    co_await forgetGroupAndLeave(AppLocalizations::forContext(this).groupManageDissolved());
}

// Common end of leaving and dissolving, called once the server has agreed. An empty done leaves
// without a message, as leaveGroup does.
QCoro::Task<> GroupManagementScreen::forgetGroupAndLeave(std::optional<QString> done)
{
    QPointer<GroupManagementScreen> self(this);
    // Room keys of groups are the letter G followed by the id, so group 42 is removed as G42.
    co_await ChatDataService::instance().removeRoom(QStringLiteral("G") + QString::number(m_groupId));
    if (!self || m_closed) co_return;
    // The snack and the signal come before leaveToChatList, which closes the page; showSnack stays
    // silent once m_closed is set.
    if (done) showSnack(*done);
    Q_EMIT actionFinished();
    co_await leaveToChatList();
}
