/*
 * Shows one group's management page and turns clicks on it into dialogs and calls to a
 * GroupManagementController, which holds the data. Each changed signal from the controller runs
 * render, which rebuilds the whole list from its current state, and each noticeRaised becomes a
 * snack. The action coroutines ask the user where needed, await the controller and emit
 * actionFinished if the page is still open. They share m_closed, which leave() sets once and which
 * has to be checked after an await before the page is touched again. open() installs the page as
 * an overlay and finishes when the page's completer does.
 */
#include "features/people/group_management_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/people/group_avatar_header.h"
#include "features/people/group_join_request_tile.h"
#include "features/people/group_member_roles.h"
#include "features/people/group_member_tile.h"
#include "features/people/group_settings_section.h"
#include "features/people/profile_picture_widget.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_page_completer.h"
#include "storage/file_dialogs.h"
#include "ui/app_sheet.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/load_state_body.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/plain_page_overlay.h"
#include "ui/setting_nav_tile.h"
#include "ui/sheet_scaffold.h"
#include "ui/text_entry_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace {

// One candidate of the new-owner sheet: avatar, name and "UID {uid}".
QPushButton* newOwnerRow(const QString& name, qint64 uid, const std::optional<QString>& avatarUrl, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    auto* row = new QPushButton(parent);
    // The uid makes the object name unique within the sheet, for example newOwner-42.
    row->setObjectName(QStringLiteral("newOwner-%1").arg(uid));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    // The button has no text or icon of its own to size it, so this height makes space for the
    // avatar and the two text lines.
    row->setMinimumHeight(56);
    row->setAccessibleName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(12);
    auto* avatar = new ProfilePictureWidget(avatarUrl, 18, row);
    // Without this the avatar could take the mouse press itself and the row would not react there;
    // the two labels get the same attribute.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* title = new QLabel(name, row);
    // Names are shown literally, so one containing angle brackets is not taken for markup.
    title->setTextFormat(Qt::PlainText);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    auto* sub = new QLabel(l10n.groupManageUidLine(QString::number(uid)), row);
    sub->setTextFormat(Qt::PlainText);
    sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label's palette is copied, changed in one role and set back, which leaves its other
    // colours alone.
    QPalette palette = sub->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    sub->setPalette(palette);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    return row;
}

} // namespace

// Builds the fixed frame of the page: title bar, then a body that switches between loading
// indicator, error and scrollable list. The rows themselves come from buildList. The controller is
// a child of the page and is destroyed with it.
GroupManagementScreen::GroupManagementScreen(GroupManagementServices services, qint64 groupId, QString groupName,
                                             QWidget* parent)
    : QWidget(parent), m_controller(new GroupManagementController(services, groupId, this)),
      m_groupName(std::move(groupName)), m_completer(std::make_shared<RoutePageCompleter>())
{
    setObjectName(QStringLiteral("groupManagementScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new PageTitleBar(m_groupName, PageTitleBar::Back::own, l10n.convBack(), this);
    connect(bar, &PageTitleBar::backClicked, this, &GroupManagementScreen::leave);
    column->addWidget(bar);

    // The retry callback is stored in the error widget, so it holds the controller weakly and does
    // nothing once that is gone.
    QPointer<GroupManagementController> controller(m_controller);
    m_errorState = new ErrorState(
        l10n.groupEssenceLoadFailed(), QString(),
        [controller] {
            if (controller) controller->load(false);
        },
        l10n.groupEssenceRetry());
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_listHost = new QWidget(scroll);
    m_listHost->setObjectName(QStringLiteral("groupManagementList"));
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(16, 16, 16, 16);
    m_list->setSpacing(0);
    scroll->setWidget(m_listHost);
    // The third slot stays null because this page has no widget for it; render passes a constant
    // false as the matching third argument of stateFor.
    m_body = new LoadStateBody({new InlineLoadingIndicator(32, 48), m_errorState, nullptr, scroll}, this);
    column->addWidget(m_body, 1);
    // Both connections are made before load, so a change or notice raised during its first step is
    // not missed. The render call in between gives the body a state from the start.
    connect(m_controller, &GroupManagementController::changed, this, &GroupManagementScreen::render);
    connect(m_controller, &GroupManagementController::noticeRaised, this, &GroupManagementScreen::showNotice);
    render();
    m_controller->load(false);
}

// Covers a page destroyed without leave(), for example together with its parent, so that open()
// does not wait forever. After an ordinary leave() this is a second call to complete.
GroupManagementScreen::~GroupManagementScreen()
{
    m_completer->complete(QVariant());
}

// Creates the page on the root overlay and stays suspended until it is closed, so a caller can
// await the whole visit. Without a root overlay it returns at once and creates nothing.
QCoro::Task<> GroupManagementScreen::open(QWidget* context, qint64 groupId, QString groupName)
{
    QWidget* root = KitNavigation::rootOverlay(context);
    if (!root) co_return;
    const GroupManagementServices services{AuthState::instance(), OvApiClient::instance(), ChatDataService::instance()};
    auto* screen = new GroupManagementScreen(services, groupId, std::move(groupName), root);
    // Stays null when the context has no router, and is passed on to the overlay in that state.
    QWidget* area = nullptr;
    if (AppRouter* router = appRouterOf(context)) area = router->rootNavigator();
    QPointer<GroupManagementScreen> guarded(screen);
    // The overlay keeps this callback, so it refers to the page through a weak pointer.
    screen->m_overlay = PlainPageOverlay::installOnLayer(screen, root, area, [guarded] {
        if (guarded) guarded->leave();
    });
    // The coroutine holds its own share of the completer, because the page that created it may be
    // deleted while this wait is still pending.
    const std::shared_ptr<RoutePageCompleter> completer = screen->m_completer;
    // A signal emitted before the wait starts would never be seen, hence the check for a completer
    // that has already finished.
    if (!completer->isCompleted()) co_await qCoro(completer.get(), &RoutePageCompleter::completed);
}

// The one way of closing the page, used by the back button, the overlay and leaveToChatList.
// Repeated calls do nothing.
void GroupManagementScreen::leave()
{
    if (m_closed) return;
    // Set before the other steps, so a call that comes back into leave() from one of them returns
    // at once, and suspended actions see the page as closed when they resume.
    m_closed = true;
    m_controller->close();
    if (m_overlay) m_overlay->release();
    hide();
    // Deletion is deferred because the call can come from a signal of the page's own title bar,
    // which must not be destroyed while it is still emitting.
    deleteLater();
    m_completer->complete(QVariant());
}

// Looks at direct children of the list host only. clearList detaches old rows immediately, so
// tiles still waiting for deletion are not returned.
QList<GroupMemberTile*> GroupManagementScreen::memberTiles() const
{
    return m_listHost->findChildren<GroupMemberTile*>(QString(), Qt::FindDirectChildrenOnly);
}

QList<GroupJoinRequestTile*> GroupManagementScreen::requestTiles() const
{
    return m_listHost->findChildren<GroupJoinRequestTile*>(QString(), Qt::FindDirectChildrenOnly);
}

// Drops the text once the page is closed. The snackbar service is shared by the application and
// would otherwise show messages for a page the user has left.
void GroupManagementScreen::showSnack(const QString& text)
{
    if (m_closed) return;
    OrvaneSnackbarService::instance().show(text);
}

// Runs at construction and on each changed signal. The rows are rebuilt only in the content state
// and before the body switches to it, so the list appears already filled. While loading or after a
// failure the previous rows stay in place behind the other view.
void GroupManagementScreen::render()
{
    const LoadStateBody::State state =
        LoadStateBody::stateFor(m_controller->isLoading(), m_controller->loadFailed(), false);
    if (state == LoadStateBody::State::content) {
        clearList();
        buildList();
    }
    m_body->setState(state);
}

// Empties the list so buildList can start afresh. The cached row pointers are reset first, since
// the widgets they refer to are about to go; the invite button goes with the heading that contains
// it.
void GroupManagementScreen::clearList()
{
    m_avatarHeader = nullptr;
    m_settingsSection = nullptr;
    m_inviteButton = nullptr;
    m_transferRow = m_dissolveRow = m_leaveRow = nullptr;
    // takeAt passes ownership of the layout item but not of its widget, so the two are released
    // separately. The closing stretch is an item without a widget, and an empty layout returns
    // null and ends the loop.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr); // off the list at once
            // A rebuild can be triggered while one of these rows is still handling its own signal,
            // so the row must outlive the current call.
            widget->deleteLater();
        }
        delete item;
    }
}

// Fills an empty list from top to bottom: avatar, owner settings, members, join requests and
// closing actions. It expects clearList to have run, as rows are only appended. What appears
// depends on the role the controller reports at this moment, so a role change takes effect with
// the next rebuild.
void GroupManagementScreen::buildList()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QPointer<GroupManagementScreen> self(this);
    const GroupManagementController& state = *m_controller;
    const bool owner = state.isOwner();
    const bool manager = state.isManager();
    const qint64 myUid = state.myUid();

    m_avatarHeader = new GroupAvatarHeader(state.groupAvatarUrl(), m_listHost);
    // The returned task is dropped here and in the other handlers. A QCoro task starts at once and
    // runs on without its handle, so the action still completes.
    connect(m_avatarHeader, &GroupAvatarHeader::changeRequested, this, [self] {
        if (self) self->uploadAvatar();
    });
    m_list->addWidget(m_avatarHeader);

    // Other roles get no settings section, and m_settingsSection stays null for them.
    if (owner) {
        m_settingsSection = new GroupSettingsSection(state.settings(), state.savingKeys(), m_listHost);
        connect(m_settingsSection, &GroupSettingsSection::settingToggled, this, [self](const QString& key, bool value) {
            if (self) self->toggleSetting(key, value);
        });
        connect(m_settingsSection, &GroupSettingsSection::introductionRequested, this, [self] {
            if (self) self->editIntroduction();
        });
        connect(m_settingsSection, &GroupSettingsSection::enterHintRequested, this, [self] {
            if (self) self->editEnterHint();
        });
        m_list->addWidget(m_settingsSection);
    }

    auto* membersHeading = new QWidget(m_listHost);
    membersHeading->setObjectName(QStringLiteral("groupMembersHeading"));
    auto* headingRow = new QHBoxLayout(membersHeading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    QLabel* count =
        groupSectionHeading(l10n.groupManageMembers(QString::number(state.members().size())), membersHeading);
    count->setObjectName(QStringLiteral("groupMembersCount"));
    headingRow->addWidget(count, 1);
    m_inviteButton = new KitButton(KitButton::Kind::tonal, l10n.groupManageInvite(), false, membersHeading);
    m_inviteButton->setObjectName(QStringLiteral("groupInviteButton"));
    m_inviteButton->setLeadingIcon(kitGlyphIcon(KitGlyph::personAdd, KitRole::onSecondaryContainer));
    connect(m_inviteButton, &KitButton::clicked, this, [self] {
        if (self) self->inviteMember();
    });
    headingRow->addWidget(m_inviteButton, 0, Qt::AlignVCenter);
    m_list->addWidget(membersHeading);

    for (const OvJson& member : state.members()) {
        const qint64 uid = *GroupRoles::memberUid(member);
        const bool own = uid == myUid;
        const QString name =
            GroupRoles::memberUsername(member).value_or(l10n.groupManageUserFallback(QString::number(uid)));
        // The own row gets a marked name, and rowActions receives the viewer's role, the member
        // and the own flag to decide what the menu offers.
        auto* tile = new GroupMemberTile(uid, own ? l10n.groupManageOwnRow(name) : name, GroupRoles::roleText(member),
                                         state.memberAvatarUrl(uid),
                                         GroupRoles::rowActions(state.myRole(), member, own), m_listHost);
        connect(tile, &GroupMemberTile::tapped, this, [self](qint64 uid) {
            if (self) self->openProfile(uid);
        });
        // Captured by value with the row, so the menu acts on the state the user saw when
        // choosing. A changed role gives a new tile with a new value.
        const bool isAdmin = GroupRoles::roleValue(member) == GroupRoles::kAdmin;
        connect(tile, &GroupMemberTile::menuChosen, this, [self, isAdmin](qint64 uid, const QString& value) {
            if (!self) return;
            // Matches the menu's value strings; a value other than these three does nothing.
            if (value == u"admin")
                self->toggleAdmin(uid, isAdmin);
            else if (value == u"owner")
                self->transferOwner(uid);
            else if (value == u"remove")
                self->removeMember(uid);
        });
        m_list->addWidget(tile);
    }

    // The heading is left out together with the requests, so a manager with none waiting sees no
    // empty section.
    if (manager && !state.requests().isEmpty()) {
        m_list->addWidget(groupSectionDivider(m_listHost));
        m_list->addWidget(
            groupSectionHeading(l10n.groupManageJoinRequests(QString::number(state.requests().size())), m_listHost));
        for (const OvJson& request : state.requests()) {
            auto* tile = new GroupJoinRequestTile(request, m_listHost);
            connect(tile, &GroupJoinRequestTile::answered, this, [self](qint64 rid, bool approved) {
                if (self) self->handleRequest(rid, approved);
            });
            m_list->addWidget(tile);
        }
    }

    m_list->addWidget(groupSectionDivider(m_listHost));
    const QColor error = KitStyle::color(this, KitRole::error);
    // Recolours icon and texts of a tile and returns it, so it can wrap the creation directly. A
    // tile may lack one of the labels, which is then skipped.
    const auto errorTexts = [error](SettingNavTile* tile) {
        tile->leadingIcon()->setRole(KitRole::error);
        for (QLabel* label : {tile->titleLabel(), tile->subtitleLabel()}) {
            if (!label) continue;
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, error);
            label->setPalette(palette);
        }
        return tile;
    };
    // Only the owner gets these two rows; for others m_transferRow and m_dissolveRow keep the null
    // set by clearList.
    if (owner) {
        auto* transfer = new SettingNavTile(
            kitGlyphIcon(KitGlyph::swapHoriz, KitRole::onSurfaceVariant), l10n.groupManageTransfer(), QString(),
            [self] {
                if (self) self->chooseNewOwner();
            },
            true, m_listHost);
        transfer->setObjectName(QStringLiteral("groupTransferRow"));
        m_transferRow = transfer;
        m_list->addWidget(transfer);
        auto* dissolve = errorTexts(new SettingNavTile(
            kitGlyphIcon(KitGlyph::deleteForever, KitRole::error), l10n.groupManageDissolve(),
            l10n.groupManageDissolveWarning(),
            [self] {
                if (self) self->dissolveGroup();
            },
            true, m_listHost));
        dissolve->chevron()->hide();
        dissolve->setObjectName(QStringLiteral("groupDissolveRow"));
        m_dissolveRow = dissolve;
        m_list->addWidget(dissolve);
    }
    // Every role gets this row. For an owner the subtitle already says what leaveGroup will
    // answer, because the click is refused there.
    auto* leaveRow = errorTexts(new SettingNavTile(
        kitGlyphIcon(KitGlyph::logout, KitRole::error), l10n.groupManageLeave(),
        owner ? l10n.groupManageOwnerLeaves() : QString(),
        [self] {
            if (self) self->leaveGroup();
        },
        true, m_listHost));
    leaveRow->chevron()->hide();
    leaveRow->setObjectName(QStringLiteral("groupLeaveRow"));
    m_leaveRow = leaveRow;
    m_list->addWidget(leaveRow);
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    m_list->addStretch(1);
}

QCoro::Task<> GroupManagementScreen::openProfile(qint64 uid)
{
    // The profile is a routed page: it shows in place of this page, which comes
    // back when the profile is closed.
    AppRouter* router = appRouterOf(this);
    // Checked before hide(), since without a router nothing would bring the page back.
    if (!router) co_return;
    hide();
    const QString location = QStringLiteral("/user/") + QString::number(uid);
    co_await whileAlive(this, router->push(location));
    // The page may have been closed while the profile was open; it is then waiting for deletion
    // and must not be shown again.
    if (m_closed) co_return;
    show();
    raise();
    setFocus();
}

// Closes the page first and then changes the route. The router is looked up beforehand and held
// weakly, because leave() takes the page out of its overlay.
QCoro::Task<> GroupManagementScreen::leaveToChatList()
{
    QPointer<AppRouter> router = appRouterOf(this);
    leave();
    if (router) router->go(QStringLiteral("/chat"));
    // The body awaits nothing, so this statement is what makes the function a coroutine with a
    // valid task to return.
    co_return;
}

// ---- Actions ---------------------------------------------------------------

QCoro::Task<> GroupManagementScreen::toggleAdmin(qint64 uid, bool isAdmin)
{
    // This is the shape of the simple actions: the controller does the work, then the signal is
    // sent if the page is still open. The code after the await reads m_closed without a guard
    // pointer, so it relies on whileAlive not resuming for a destroyed page.
    co_await whileAlive(this, m_controller->toggleAdmin(uid, isAdmin));
    if (!m_closed) Q_EMIT actionFinished();
}

QCoro::Task<> GroupManagementScreen::removeMember(qint64 uid)
{
    co_await whileAlive(this, m_controller->removeMember(uid));
    if (!m_closed) Q_EMIT actionFinished();
}

// Confirmation comes before the controller is asked. Cancel, no answer and a finished transfer all
// reach the same final signal, so a listener gets one signal for each run that ends with the page
// open.
QCoro::Task<> GroupManagementScreen::transferOwner(qint64 uid)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::swapHoriz, KitRole::primary);
    options.actions = {{l10n.convCancel(), false, false, false},
                       {l10n.groupManageConfirmTransfer(), true, true, false}};
    // Arguments are built before the await: GCC 12 mishandles temporaries inside co_await.
    const QString question = l10n.groupManageTransferQuestion();
    const std::optional<QString> title = l10n.groupManageTransfer();
    const std::optional<bool> confirmed =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, question, title, options));
    if (m_closed) co_return;
    // Comparing with true keeps an empty answer and false apart from consent; testing the optional
    // alone would accept false.
    if (confirmed == true) co_await whileAlive(this, m_controller->transferOwner(uid));
    if (!m_closed) Q_EMIT actionFinished();
}

// Offers the controller's candidates in a sheet and continues with transferOwner. An empty
// candidate list ends it before a sheet is built.
QCoro::Task<> GroupManagementScreen::chooseNewOwner()
{
    QPointer<GroupManagementScreen> self(this);
    const QList<OvJson> candidates = m_controller->newOwnerCandidates();
    if (candidates.isEmpty()) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QString title = l10n.groupManageSelectOwner();
    // Candidates and title are copied into the builder, which makes the sheet independent of later
    // reloads. self is only needed for the avatars and falls back to none.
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
            const std::optional<QString> url = self ? self->m_controller->memberAvatarUrl(uid) : std::nullopt;
            QPushButton* row = newOwnerRow(name, uid, url, list);
            // The captured uid has the same type as the sheet's result, so the clicked row's uid
            // arrives in chosen below.
            QObject::connect(row, &QPushButton::clicked, sheet, [sheet, uid] { AppSheet::closeWith(sheet, uid); });
            column->addWidget(row);
        }
        column->addStretch(1);
        scroll->setWidget(list);
        sheet->setBody(scroll);
        return sheet;
    };
    const std::optional<qint64> chosen = co_await whileAlive(this, showAppSheet<qint64>(this, builder));
    // A dismissed sheet still reports the end of the action, a closed page does not.
    if (!chosen || m_closed) {
        if (!m_closed) Q_EMIT actionFinished();
        co_return;
    }
    // The confirmation dialog and the final signal both belong to transferOwner, so this path must
    // not emit a second one.
    co_await whileAlive(this, transferOwner(*chosen));
}

// Refuses the owner, asks the others and lets the controller do the leaving. The page moves to the
// chat list only when the controller returns true; otherwise it stays open.
QCoro::Task<> GroupManagementScreen::leaveGroup()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (m_controller->isOwner()) {
        showSnack(l10n.groupManageOwnerLeaves());
        Q_EMIT actionFinished();
        co_return;
    }
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::logout, KitRole::error);
    options.actions = {{l10n.convCancel(), false, false, false}, {l10n.groupManageLeave(), true, true, false}};
    const QString question = l10n.groupManageLeaveQuestion();
    const std::optional<QString> title = l10n.groupManageLeave();
    const std::optional<bool> confirmed =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, question, title, options));
    if (m_closed) co_return;
    if (confirmed != true) {
        Q_EMIT actionFinished();
        co_return;
    }
    const bool left = co_await whileAlive(this, m_controller->leaveGroup());
    if (m_closed) co_return;
    // Emitted before the navigation, because leaveToChatList closes the page and no signal should
    // follow that.
    Q_EMIT actionFinished();
    if (left) co_await whileAlive(this, leaveToChatList());
}

// Checks the role itself and does not rely on the row being drawn for owners only, as the role may
// have changed since the last rebuild. The rest runs like leaveGroup.
QCoro::Task<> GroupManagementScreen::dissolveGroup()
{
    if (!m_controller->isOwner()) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::deleteForever, KitRole::error);
    options.actions = {{l10n.convCancel(), false, false, false}, {l10n.groupManageDissolveButton(), true, true, true}};
    const QString warning = l10n.groupManageDissolveWarning();
    const QString title = l10n.groupManageDissolve();
    const std::optional<bool> confirmed =
        co_await whileAlive(this, showOrvaneErrorDialog<bool>(this, warning, title, options, false));
    if (m_closed) co_return;
    if (confirmed != true) {
        Q_EMIT actionFinished();
        co_return;
    }
    const bool dissolved = co_await whileAlive(this, m_controller->dissolveGroup());
    if (m_closed) co_return;
    Q_EMIT actionFinished();
    if (dissolved) co_await whileAlive(this, leaveToChatList());
}

// Ignores a toggle while the same key is still being saved; other keys are not held up. The key is
// taken by value because the coroutine outlives the signal call that supplied it.
QCoro::Task<> GroupManagementScreen::toggleSetting(QString key, bool value)
{
    if (m_controller->isSaving(key)) co_return;
    co_await whileAlive(this, m_controller->toggleSetting(key, value));
    if (!m_closed) Q_EMIT actionFinished();
}

QCoro::Task<> GroupManagementScreen::editIntroduction()
{
    const QString key = QStringLiteral("introduction");
    co_await whileAlive(this, editSettingText(key));
}

QCoro::Task<> GroupManagementScreen::editEnterHint()
{
    const QString key = QStringLiteral("enter_hint");
    co_await whileAlive(this, editSettingText(key));
}

// Edits one of the two text settings, chosen by key: introduction gets six lines, anything else is
// treated as the join hint and gets three.
QCoro::Task<> GroupManagementScreen::editSettingText(QString key)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool intro = key == u"introduction";
    // Held in a named string so the pointer from c_str() stays valid for the lookup below.
    const std::string name = key.toStdString();
    TextEntryDialog::Params params;
    params.title = intro ? l10n.groupManageIntro() : l10n.groupManageJoinHint();
    params.hint = intro ? l10n.groupManageIntroHint() : l10n.groupManageJoinHintHint();
    params.cancelLabel = l10n.convCancel();
    params.confirmLabel = l10n.groupManageSave();
    params.icon = kitGlyphIcon(intro ? KitGlyph::article : KitGlyph::info, KitRole::primary);
    params.initialText = GroupRoles::settingText(m_controller->settings(), name.c_str());
    params.maxLines = intro ? 6 : 3;
    // Lets the user clear the setting by confirming an empty field.
    params.allowEmpty = true;
    const std::optional<QString> text = co_await whileAlive(this, TextEntryDialog::ask(this, params));
    if (m_closed) co_return;
    // Tests whether there is an answer, not whether it has content: a confirmed empty text is
    // saved, a cancelled dialog saves nothing.
    if (text) co_await whileAlive(this, m_controller->saveSettingText(key, *text));
    if (!m_closed) Q_EMIT actionFinished();
}

QCoro::Task<> GroupManagementScreen::handleRequest(qint64 rid, bool approved)
{
    co_await whileAlive(this, m_controller->handleRequest(rid, approved));
    if (!m_closed) Q_EMIT actionFinished();
}

// Runs in up to four steps: ask whom to invite, let the controller find the user, ask for a note
// if one is needed, send. Stopping at any step before the last sends no invitation.
QCoro::Task<> GroupManagementScreen::inviteMember()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    TextEntryDialog::Params params;
    params.title = l10n.groupManageInvite();
    params.hint = l10n.groupManageInviteHint();
    params.cancelLabel = l10n.convCancel();
    params.confirmLabel = l10n.groupManageInvite();
    params.icon = kitGlyphIcon(KitGlyph::personAdd, KitRole::primary);
    params.maxLines = 1;
    params.allowEmpty = false;
    const std::optional<QString> typed = co_await whileAlive(this, TextEntryDialog::ask(this, params));
    if (m_closed) co_return;
    // A cancelled dialog and a blank entry become the same empty string and end the action; " 42 "
    // is looked up as "42".
    const QString text = typed.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        Q_EMIT actionFinished();
        co_return;
    }
    const std::optional<qint64> invited = co_await whileAlive(this, m_controller->findInvitee(text));
    if (m_closed) co_return;
    if (!invited) {
        Q_EMIT actionFinished();
        co_return;
    }
    // Stays empty and is still passed to invite when no note is asked for.
    QString note;
    if (m_controller->invitationNeedsNote()) {
        TextEntryDialog::Params ask;
        ask.title = l10n.groupManageNoteTitle();
        ask.hint = l10n.groupManageNoteHint();
        ask.cancelLabel = l10n.convCancel();
        ask.confirmLabel = l10n.convConfirm();
        ask.icon = kitGlyphIcon(KitGlyph::chat, KitRole::primary);
        ask.maxLines = 3;
        ask.allowEmpty = true;
        const std::optional<QString> written = co_await whileAlive(this, TextEntryDialog::ask(this, ask));
        if (m_closed) co_return;
        // Cancelling here drops the whole invitation, while confirming an empty field sends it
        // with an empty note.
        if (!written) {
            Q_EMIT actionFinished();
            co_return;
        }
        note = *written;
    }
    co_await whileAlive(this, m_controller->invite(*invited, note));
    if (!m_closed) Q_EMIT actionFinished();
}

// The avatar header is connected for every role, so the right is checked here and a member without
// it gets an explanation instead of a file dialog.
QCoro::Task<> GroupManagementScreen::uploadAvatar()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (!m_controller->isManager()) {
        showSnack(l10n.groupManageAvatarDenied());
        Q_EMIT actionFinished();
        co_return;
    }
    // The shared pointer keeps the dialog provider alive while its file dialog is open.
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    if (!dialogs) {
        showSnack(l10n.convOperationFailed());
        Q_EMIT actionFinished();
        co_return;
    }
    const QStringList images{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                             QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    const std::optional<QString> path = co_await whileAlive(this, dialogs->openFilePath(images));
    if (m_closed) co_return;
    // No answer and an empty path both mean that nothing was picked, so nothing is uploaded.
    if (path && !path->isEmpty()) co_await whileAlive(this, m_controller->uploadAvatar(*path));
    if (!m_closed) Q_EMIT actionFinished();
}

// Translates the controller's notices into localized snacks, which leaves the controller free of
// display text. A notice raised after leave() shows nothing, because showSnack checks m_closed.
void GroupManagementScreen::showNotice(GroupManagementController::Notice notice)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    using Notice = GroupManagementController::Notice;
    // There is no default label, so compilers that check enum switches can point out a notice
    // added without a text.
    switch (notice) {
    case Notice::operationFailed:
        showSnack(l10n.convOperationFailed());
        return;
    case Notice::introductionUpdated:
        showSnack(l10n.groupManageIntroUpdated());
        return;
    case Notice::hintUpdated:
        showSnack(l10n.groupManageHintUpdated());
        return;
    case Notice::userNotFound:
        showSnack(l10n.groupManageUserNotFound());
        return;
    case Notice::inviteFailed:
        showSnack(l10n.groupManageInviteFailed());
        return;
    case Notice::invitePending:
        showSnack(l10n.groupManageInvitePending());
        return;
    case Notice::invited:
        showSnack(l10n.groupManageInvited());
        return;
    case Notice::avatarDenied:
        showSnack(l10n.groupManageAvatarDenied());
        return;
    case Notice::cannotRead:
        showSnack(l10n.groupManageCannotRead());
        return;
    case Notice::uploadFailed:
        showSnack(l10n.groupManageUploadFailed());
        return;
    case Notice::avatarUpdated:
        showSnack(l10n.groupManageAvatarUpdated());
        return;
    case Notice::dissolveFailed:
        showSnack(l10n.groupManageDissolveFailed());
        return;
    case Notice::dissolved:
        showSnack(l10n.groupManageDissolved());
        return;
    }
}
