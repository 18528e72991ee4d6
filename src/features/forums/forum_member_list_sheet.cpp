/*
 * Lists a forum's members and lets the viewer invite, remove and change roles as far as their own
 * role allows. The rows are a plain picture of m_members, m_profiles and m_loading: code that
 * changes these calls rebuild, which makes the rows anew. An action asks in a dialog, checks
 * credentials and ids, calls the server and, on success, reloads through fetchMembers, which in
 * turn starts loadProfiles to fill in names and avatars. The coroutines test m_closed after
 * waiting, so that a closed sheet is not updated.
 */
#include "features/forums/forum_member_list_sheet.h"

#include "api/api_error_from.h"
#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/forums/forum_member_invite_dialog.h"
#include "features/forums/forum_member_role_sheet.h"
#include "features/people/profile_picture_widget.h"
#include "session/auth_state.h"
#include "ui/app_sheet.h"
#include "ui/elided_label.h"
#include "ui/empty_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <vector>

Q_LOGGING_CATEGORY(lcForumMembers, "ForumMemberListSheet")

namespace {

// Ids that go to the server: plain decimal numbers only.
std::optional<qint64> memberSheetDecimalId(const QString& text)
{
    // Up to 18 digits fit a qint64 without overflow. Callers take an empty result as a reason to
    // send no request for that id.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    return text.toLongLong();
}

struct MemberSheetCredentials {
    qint64 uid = 0;
    QString password;
};

// Both the uid and the password must be present. They are copied out, so a caller can hold them
// across a wait.
std::optional<MemberSheetCredentials> memberSheetCredentials()
{
    const AuthState& auth = AuthState::instance();
    if (!auth.uid() || !auth.password()) return std::nullopt;
    return MemberSheetCredentials{*auth.uid(), *auth.password()};
}

QToolButton* memberSheetIconButton(KitGlyph glyph, const QString& tip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setIcon(kitGlyphIcon(glyph, KitRole::onSurfaceVariant));
    button->setToolTip(tip);
    // The button shows just an icon, so the tip also serves as its name for screen readers.
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* memberSheetLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keeps Qt from treating text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The members passed in are shown at once without a request to the member list; just their
// profiles are loaded.
ForumMemberListSheet::ForumMemberListSheet(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_forumId(std::move(inputs.forumId)), m_own(std::move(inputs.ownMembership)),
      m_members(std::move(inputs.members))
{
    setObjectName(QStringLiteral("forumMemberListSheet"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_invite = memberSheetIconButton(KitGlyph::personAdd, l10n.forumMembersInvite(),
                                     QStringLiteral("forumMembersInvite"), this);
    m_refresh = memberSheetIconButton(KitGlyph::refresh, l10n.forumMembersRefresh(),
                                      QStringLiteral("forumMembersRefresh"), this);
    QPointer<ForumMemberListSheet> self(this);
    connect(m_invite, &QToolButton::clicked, this, [self] {
        if (self) self->inviteMember();
    });
    connect(m_refresh, &QToolButton::clicked, this, [self] {
        if (self) self->fetchMembers();
    });
    // Until the sheet's frame takes them into its header.
    auto* ownHeader = new QHBoxLayout();
    ownHeader->addStretch(1);
    ownHeader->addWidget(m_invite);
    ownHeader->addWidget(m_refresh);
    column->addLayout(ownHeader);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, KitStyle::color(this, KitRole::outlineVariant));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    auto* loadingView = new InlineLoadingIndicator(28, 24);
    loadingView->setObjectName(QStringLiteral("forumMembersLoading"));
    auto* emptyView = new EmptyState(
        {kitGlyphIcon(KitGlyph::group, KitRole::primary), l10n.forumMembersEmpty(), QString(), nullptr, true, false});
    emptyView->setObjectName(QStringLiteral("forumMembersEmpty"));
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listHost = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_listHost);
    m_rows->setContentsMargins(0, 4, 0, 4);
    m_rows->setSpacing(0);
    // The stretch holds the rows at the top and has to stay the last item, as rebuild inserts in
    // front of it.
    m_rows->addStretch(1);
    scroll->setWidget(m_listHost);
    m_stack = new LoadStateBody({loadingView, nullptr, emptyView, scroll}, this);
    column->addWidget(m_stack, 1);
    setMinimumHeight(260);

    // rebuild uses m_stack, m_rows and m_listHost, so it can run only after they have been
    // created.
    rebuild();
    // A QCoro task starts when it is called and carries on after the task object is dropped, so
    // nothing has to wait for it here.
    QCoro::Task<> loading = loadProfiles();
    Q_UNUSED(loading)
}

ForumMemberListSheet::~ForumMemberListSheet()
{
    m_closed = true;
}

// The owner is tested first, so that an owner is not labelled as an admin by the threshold below.
QString ForumMemberListSheet::roleLabel(qint64 role, const AppLocalizations& l10n)
{
    if (ForumRole::isOwner(role)) return l10n.forumMembersOwner();
    if (role >= ForumRole::adminThreshold) return l10n.forumMembersAdmin();
    return l10n.forumMembersMember();
}

// Decides what the viewer may do to one row. Rows of equal or higher rank are out of reach, so two
// admins cannot act on each other, and nobody can act on an owner or on themselves.
ForumMemberListSheet::Rights ForumMemberListSheet::rightsFor(qint64 viewerRole, std::optional<qint64> viewerUid,
                                                             const ForumMember& row)
{
    const bool moderator = viewerRole >= ForumRole::adminThreshold;
    // The member's uid is text, so the viewer's number is turned into text to compare: 42 matches
    // "42". Without a viewer uid no row counts as the viewer's own.
    const bool ownRow = viewerUid && row.accountUid == QString::number(*viewerUid);
    if (!moderator || ownRow || ForumRole::isOwner(row.role) || row.role >= viewerRole) return {};
    // Past the checks above the second right is granted to any moderator, the first one just to an
    // owner.
    return {ForumRole::isOwner(viewerRole), true};
}

qint64 ForumMemberListSheet::viewerRole() const
{
    // A viewer without a membership of their own counts as role 0.
    return m_own ? m_own->role : 0;
}

QString ForumMemberListSheet::displayName(const ForumMember& member) const
{
    // Until a profile has arrived the name is a text made from the uid; the rebuild after the
    // profile's batch replaces it.
    const auto it = m_profiles.constFind(member.accountUid);
    if (it != m_profiles.constEnd()) return it->username;
    return AppLocalizations::forContext(this).forumCardUidFallback(member.accountUid);
}

QString ForumMemberListSheet::headerTitle() const
{
    return AppLocalizations::forContext(this).forumMembersCount(QString::number(m_members.size()));
}

// Called when the frame closes, which can be earlier than this widget's destruction. Coroutines
// still waiting then end without touching the sheet.
void ForumMemberListSheet::markClosed()
{
    m_closed = true;
}

// Finds a row by the uid property that buildRow sets. The result is null while the list is loading
// or when the uid is not a member, and the two button lookups below pass that null on.
QWidget* ForumMemberListSheet::rowFor(const QString& uid) const
{
    for (QWidget* row : m_listHost->findChildren<QWidget*>(QStringLiteral("forumMemberRow"))) {
        if (row->property("uid").toString() == uid) return row;
    }
    return nullptr;
}

QAbstractButton* ForumMemberListSheet::editButtonFor(const QString& uid) const
{
    QWidget* row = rowFor(uid);
    return row ? row->findChild<QAbstractButton*>(QStringLiteral("forumMemberEditRole")) : nullptr;
}

QAbstractButton* ForumMemberListSheet::removeButtonFor(const QString& uid) const
{
    QWidget* row = rowFor(uid);
    return row ? row->findChild<QAbstractButton*>(QStringLiteral("forumMemberRemove")) : nullptr;
}

void ForumMemberListSheet::rebuild()
{
    // The frame is unknown until the builder in open sets it; from then on its title follows the
    // number of members.
    if (m_frame) m_frame->setTitle(headerTitle());
    m_stack->setState(LoadStateBody::stateFor(m_loading, false, m_members.isEmpty()));
    clearLayoutItems(m_rows, 1);
    // While loading, the old rows are gone and no new ones are made.
    if (m_loading) return;
    for (const ForumMember& member : std::as_const(m_members)) {
        QWidget* row = buildRow(member, m_listHost);
        // The stretch is the last item, so count() - 1 is the place just before it: with one row
        // present the count is 2 and the next row goes in at 1. This keeps the members' order.
        m_rows->insertWidget(m_rows->count() - 1, row);
        row->show(); // at once, not on the next turn of the loop
    }
}

QWidget* ForumMemberListSheet::buildRow(const ForumMember& member, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("forumMemberRow"));
    row->setProperty("uid", member.accountUid);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 12, 8);
    layout->setSpacing(12);

    const auto profile = m_profiles.constFind(member.accountUid);
    const std::optional<QString> avatar = profile != m_profiles.constEnd() ? profile->avatar() : std::nullopt;
    auto* picture = new ProfilePictureWidget(avatar, 20, row);
    picture->setObjectName(QStringLiteral("forumMemberAvatar"));
    layout->addWidget(picture);

    const QString name = displayName(member);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new ElidedLabel(row);
    title->setObjectName(QStringLiteral("forumMemberName"));
    title->setText(name);
    texts->addWidget(title);
    auto* subtitle = new QHBoxLayout();
    subtitle->setSpacing(4);
    QPalette muted = palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    auto* role = memberSheetLabel(roleLabel(member.role, l10n), row);
    role->setObjectName(QStringLiteral("forumMemberRole"));
    role->setPalette(muted);
    auto* dot = memberSheetLabel(QStringLiteral("·"), row);
    QFont bold = dot->font();
    bold.setBold(true);
    dot->setFont(bold);
    dot->setPalette(muted);
    auto* handle = new ElidedLabel(row);
    handle->setObjectName(QStringLiteral("forumMemberHandle"));
    handle->setText(u'@' + name);
    handle->setColor(KitStyle::color(this, KitRole::onSurfaceVariant));
    subtitle->addWidget(role);
    subtitle->addWidget(dot);
    subtitle->addWidget(handle, 1);
    texts->addLayout(subtitle);
    layout->addLayout(texts, 1);

    // Rights are worked out for each row when it is built. A right that is missing leaves its
    // button out altogether, so editButtonFor or removeButtonFor finds nothing.
    const Rights rights = rightsFor(viewerRole(), AuthState::instance().uid(), member);
    QPointer<ForumMemberListSheet> self(this);
    if (rights.editRole) {
        auto* edit =
            memberSheetIconButton(KitGlyph::edit, l10n.forumMembersRole(), QStringLiteral("forumMemberEditRole"), row);
        // The member is captured by value, since a reload replaces m_members and with it any
        // element a reference would point to.
        connect(edit, &QToolButton::clicked, this, [self, member] {
            if (self) self->editRole(member);
        });
        layout->addWidget(edit);
    }
    if (rights.remove) {
        auto* remove = memberSheetIconButton(KitGlyph::deleteOutline, l10n.forumMembersRemove(),
                                             QStringLiteral("forumMemberRemove"), row);
        // Replaces the neutral icon set by the helper with one in the error colour.
        remove->setIcon(kitGlyphIcon(KitGlyph::deleteOutline, KitRole::error));
        connect(remove, &QToolButton::clicked, this, [self, member] {
            if (self) self->removeMember(member);
        });
        layout->addWidget(remove);
    }
    return row;
}

QCoro::Task<> ForumMemberListSheet::loadProfiles()
{
    // Works on its own copy of the list, because a reload can replace m_members while this
    // coroutine waits.
    const QList<ForumMember> members = m_members;
    ++m_profileLoads;
    QHash<QString, UserProfile> collected;
    // With a batch size of 10, say, 23 members give the ranges 0 to 10, 10 to 20 and 20 to 23,
    // each without its end. For an empty list the loop does not run and profilesShown is not
    // emitted.
    for (qsizetype start = 0; start < members.size(); start += kProfileBatch) {
        const qsizetype end = std::min(start + qsizetype(kProfileBatch), members.size());
        // The requests of one batch run together; the batches one after another.
        std::vector<std::pair<QString, QCoro::Task<std::optional<UserProfile>>>> batch;
        for (qsizetype i = start; i < end; ++i) {
            const QString uid = members.at(i).accountUid;
            const std::optional<qint64> number = memberSheetDecimalId(uid);
            // A uid that is not a plain number is skipped, and its row keeps the fallback name.
            if (!number) continue;
            // The task starts its request as it is created, so the whole batch is under way before
            // the first wait below.
            batch.emplace_back(uid, OvApiClient::instance().users().getUserByUid(*number));
        }
        for (auto& [uid, task] : batch) {
            // The try block surrounds a single wait, so one failed profile is logged and the
            // others still load.
            try {
                const std::optional<UserProfile> profile = co_await whileAlive(this, std::move(task));
                if (profile) collected.insert(uid, *profile);
            } catch (const std::exception& e) {
                qCWarning(lcForumMembers).noquote() << "ForumMemberListSheet: profile load failed" << e.what();
            }
        }
        if (m_closed) co_return;
        // The collection grows over the batches, so names appear step by step: each batch shows
        // its own profiles together with those of the batches before it.
        m_profiles = collected;
        rebuild();
        Q_EMIT profilesShown(int(m_profiles.size()));
    }
}

// Reloads the member list. Without credentials or a numeric forum id it returns before touching
// anything: the list stays as it is and membersReloaded is not emitted.
QCoro::Task<> ForumMemberListSheet::fetchMembers()
{
    const std::optional<MemberSheetCredentials> credentials = memberSheetCredentials();
    const std::optional<qint64> fid = memberSheetDecimalId(m_forumId);
    if (!credentials || !fid) co_return;
    // Set before the rebuild, so that the loading indicator replaces the rows while the request
    // runs.
    m_loading = true;
    rebuild();
    const ApiResult<QList<ForumMember>> members = co_await whileAlive(
        this, apiResultOf(OvApiClient::instance().forums().getMembers(credentials->uid, credentials->password, *fid)));
    if (!members.ok())
        qCWarning(lcForumMembers).noquote()
            << "ForumMemberListSheet: failed to load members" << members.error().toString();
    if (m_closed) co_return;
    // A failed load gives an empty list, so the sheet shows its empty state and the title counts
    // 0.
    m_members = members.valueOr({});
    // Must be cleared before the rebuild, which makes no rows while it is set.
    m_loading = false;
    rebuild();
    Q_EMIT membersReloaded();
    // Not awaited, so a caller waiting for fetchMembers goes on once the members are shown,
    // without waiting for the profiles.
    QCoro::Task<> loading = loadProfiles();
    Q_UNUSED(loading)
}

// The member is taken by value and lives in the coroutine, as the row it came from can be rebuilt
// during the waits. Each end reached while the sheet is open emits actionFinished; a closed sheet
// emits nothing.
QCoro::Task<> ForumMemberListSheet::removeMember(ForumMember member)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::personRemove, KitRole::error);
    options.actions = {{l10n.forumMembersCancel(), false, false, false}, {l10n.forumMembersRemove(), true, true, true}};
    const std::optional<bool> answer =
        co_await whileAlive(this, showOrvaneErrorDialog<bool>(this, l10n.forumMembersRemoveQuestion(),
                                                              l10n.forumMembersRemove(), options, false));
    if (m_closed) co_return;
    // A dialog closed without an answer counts as a no.
    if (!answer.value_or(false)) {
        Q_EMIT actionFinished();
        co_return;
    }
    // Read after the dialog rather than before it, so the request uses the credentials that hold
    // at that moment.
    const std::optional<MemberSheetCredentials> credentials = memberSheetCredentials();
    const std::optional<qint64> fid = memberSheetDecimalId(m_forumId);
    const std::optional<qint64> target = memberSheetDecimalId(member.accountUid);
    if (!credentials || !fid || !target) {
        Q_EMIT actionFinished();
        co_return;
    }
    const bool removed = co_await whileAlive(
        this, OvApiClient::instance().forums().removeMember(credentials->uid, credentials->password, *fid, *target));
    if (m_closed) co_return;
    if (removed) {
        OrvaneSnackbarService::instance().show(l10n.forumMembersRemove());
        // Waited for, so that actionFinished comes after the reloaded list has been shown.
        co_await whileAlive(this, fetchMembers());
    } else {
        OrvaneSnackbarService::instance().show(l10n.forumMembersRemoveFailed());
    }
    Q_EMIT actionFinished();
}

QCoro::Task<> ForumMemberListSheet::editRole(ForumMember member)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    std::optional<UserProfile> profile;
    // The role sheet gets the profile if it has been loaded, and none otherwise.
    if (m_profiles.contains(member.accountUid)) profile = m_profiles.value(member.accountUid);
    const std::optional<qint64> role = co_await whileAlive(this, ForumMemberRoleSheet::ask(this, member, profile));
    if (m_closed) co_return;
    const std::optional<MemberSheetCredentials> credentials = memberSheetCredentials();
    const std::optional<qint64> fid = memberSheetDecimalId(m_forumId);
    const std::optional<qint64> target = memberSheetDecimalId(member.accountUid);
    // An empty role means that the role sheet ended without a choice; it ends the action in the
    // same way as a missing credential or id.
    if (!role || !credentials || !fid || !target) {
        Q_EMIT actionFinished();
        co_return;
    }
    const bool changed = co_await whileAlive(this, OvApiClient::instance().forums().changeMemberRole(
                                                       credentials->uid, credentials->password, *fid, *target, *role));
    if (m_closed) co_return;
    if (changed) {
        OrvaneSnackbarService::instance().show(l10n.forumMembersRole());
        co_await whileAlive(this, fetchMembers());
    } else {
        OrvaneSnackbarService::instance().show(l10n.forumMembersRoleFailed());
    }
    Q_EMIT actionFinished();
}

// Follows the same path as removal and role change, but success shows no message of its own: the
// reloaded list is the only sign.
QCoro::Task<> ForumMemberListSheet::inviteMember()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const std::optional<qint64> typed = co_await whileAlive(this, ForumMemberInviteDialog::ask(this));
    if (m_closed) co_return;
    const std::optional<MemberSheetCredentials> credentials = memberSheetCredentials();
    const std::optional<qint64> fid = memberSheetDecimalId(m_forumId);
    // The typed uid needs no further check, as the dialog emits just what its parseUid accepts.
    if (!typed || !credentials || !fid) {
        Q_EMIT actionFinished();
        co_return;
    }
    const bool added = co_await whileAlive(
        this, OvApiClient::instance().forums().addMember(credentials->uid, credentials->password, *fid, *typed));
    if (m_closed) co_return;
    if (added)
        co_await whileAlive(this, fetchMembers());
    else
        OrvaneSnackbarService::instance().showError(l10n.forumMembersInviteFailed());
    Q_EMIT actionFinished();
}

// Puts the member list into a sheet frame and finishes when that sheet is done.
QCoro::Task<void> ForumMemberListSheet::open(QWidget* context, Inputs inputs)
{
    // Created without a parent, before the frame exists, so profiles can already be loading while
    // the sheet opens.
    auto* body = new ForumMemberListSheet(std::move(inputs));
    const QString title = body->headerTitle();
    // The builder runs later, inside AppSheet::open, so it holds a guarded pointer and takes the
    // title as a copy; if the body is gone by then, the frame is still built, but empty.
    QPointer<ForumMemberListSheet> guarded(body);
    const AppSheet::Builder builder = [guarded, title] {
        auto* sheet = new SheetScaffold(title, kMaxHeightFraction);
        sheet->setObjectName(QStringLiteral("forumMemberSheetFrame"));
        sheet->closeButton()->setFixedSize(36, 36);
        if (guarded) {
            // From here on rebuild can update the title.
            guarded->m_frame = sheet;
            sheet->addHeaderAction(guarded->m_invite);
            sheet->addHeaderAction(guarded->m_refresh);
            // The body is the receiver of this connection, so the connection ends with it if it is
            // destroyed first.
            QObject::connect(sheet, &SheetScaffold::closed, guarded, [guarded] {
                if (guarded) guarded->markClosed();
            });
            sheet->setBody(guarded);
        }
        return sheet;
    };
    co_await AppSheet::open(context, builder);
}
