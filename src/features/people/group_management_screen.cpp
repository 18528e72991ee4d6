#include "features/people/group_management_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/people/group_avatar_header.h"
#include "features/people/group_join_request_tile.h"
#include "features/people/group_member_roles.h"
#include "features/people/group_member_tile.h"
#include "features/people/group_settings_section.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_page_completer.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/plain_page_overlay.h"
#include "ui/setting_nav_tile.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcGroupManagement, "GroupManagementScreen")

GroupManagementScreen::GroupManagementScreen(qint64 groupId, QString groupName, QWidget* parent)
    : QWidget(parent), m_groupId(groupId), m_groupName(std::move(groupName)),
      m_completer(std::make_shared<RoutePageCompleter>())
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

    m_body = new QStackedWidget(this);
    m_loadingPage = new InlineLoadingIndicator(32, 48, m_body);
    m_errorState = new ErrorState(
        l10n.groupEssenceLoadFailed(), QString(), [this] { load(false); }, l10n.groupEssenceRetry(), m_body);
    auto* scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_listHost = new QWidget(scroll);
    m_listHost->setObjectName(QStringLiteral("groupManagementList"));
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(16, 16, 16, 16);
    m_list->setSpacing(0);
    scroll->setWidget(m_listHost);
    m_listPage = scroll;
    m_body->addWidget(m_loadingPage);
    m_body->addWidget(m_errorState);
    m_body->addWidget(m_listPage);
    column->addWidget(m_body, 1);
    rebuild();
    load(false);
}

GroupManagementScreen::~GroupManagementScreen()
{
    m_completer->complete(QVariant());
}

QCoro::Task<> GroupManagementScreen::open(QWidget* context, qint64 groupId, QString groupName)
{
    QWidget* root = KitNavigation::rootOverlay(context);
    if (!root) co_return;
    auto* screen = new GroupManagementScreen(groupId, std::move(groupName), root);
    QWidget* area = nullptr;
    if (AppRouter* router = appRouterOf(context)) area = router->rootNavigator();
    QPointer<GroupManagementScreen> guarded(screen);
    screen->m_overlay = PlainPageOverlay::installOnLayer(screen, root, area, [guarded] {
        if (guarded) guarded->leave();
    });
    const std::shared_ptr<RoutePageCompleter> completer = screen->m_completer;
    if (!completer->isCompleted()) co_await qCoro(completer.get(), &RoutePageCompleter::completed);
}

void GroupManagementScreen::leave()
{
    if (m_closed) return;
    m_closed = true;
    if (m_overlay) m_overlay->release();
    hide();
    deleteLater();
    m_completer->complete(QVariant());
}

QString GroupManagementScreen::groupAvatarUrl() const
{
    if (!m_baseUrl) return {};
    return QStringLiteral("%1/avatar/get_avatar/group/%2?v=%3").arg(*m_baseUrl).arg(m_groupId).arg(m_avatarVersion);
}

std::optional<QString> GroupManagementScreen::memberAvatarUrl(qint64 uid) const
{
    if (!m_baseUrl) return std::nullopt;
    return QStringLiteral("%1/avatar/get_avatar/user/%2?v=%3").arg(*m_baseUrl).arg(uid).arg(m_avatarVersion);
}

QList<GroupMemberTile*> GroupManagementScreen::memberTiles() const
{
    return m_listHost->findChildren<GroupMemberTile*>(QString(), Qt::FindDirectChildrenOnly);
}

QList<GroupJoinRequestTile*> GroupManagementScreen::requestTiles() const
{
    return m_listHost->findChildren<GroupJoinRequestTile*>(QString(), Qt::FindDirectChildrenOnly);
}

void GroupManagementScreen::showSnack(const QString& text)
{
    if (m_closed) return;
    OrvaneSnackbarService::instance().show(text);
}

QCoro::Task<> GroupManagementScreen::load(bool silent)
{
    QPointer<GroupManagementScreen> self(this);
    if (m_closed) co_return;
    if (!silent) {
        m_loadFailed = false;
        m_loading = true;
        rebuild();
    }
    try {
        if (!m_baseUrl) {
            const QString base = co_await OvApiClient::instance().transport().getBaseUrl();
            if (!self || m_closed) co_return;
            m_baseUrl = base;
        }
        const AuthState& auth = AuthState::instance();
        const qint64 uid = auth.uid().value_or(0);
        const QString password = auth.password().value_or(QString());
        const std::optional<OvJson> reply =
            co_await OvApiClient::instance().groups().getGroupMembers(uid, password, m_groupId);
        if (!self || m_closed) co_return;
        if (reply && reply->is_object()) {
            const auto settings = reply->find("settings");
            m_settings =
                settings != reply->end() && settings->is_object() ? std::optional<OvJson>(*settings) : std::nullopt;
            QList<OvJson> members;
            const auto list = reply->find("members");
            if (list != reply->end() && list->is_array()) {
                for (const OvJson& member : *list) {
                    // An entry without a numeric uid names nobody: it is left out.
                    if (GroupRoles::memberUid(member)) members.append(member);
                }
            }
            m_members = members;
            m_myRole = GroupRoles::roleOf(m_members, uid);
        } else {
            // Without the member list the page has nothing true to show: an
            // empty list would read as a group without members.
            throw std::runtime_error("the member list did not arrive");
        }
        if (!m_myRole || *m_myRole < GroupRoles::kAdmin) {
            m_requests.clear();
        } else {
            const QList<OvJson> requests =
                co_await OvApiClient::instance().groups().getJoinRequests(uid, password, m_groupId);
            if (!self || m_closed) co_return;
            m_requests = requests;
        }
    } catch (const std::exception& e) {
        qCCritical(lcGroupManagement) << "GroupManagement load failed" << e.what();
        if (!self || m_closed) co_return;
        m_loadFailed = true;
    }
    if (!self || m_closed) co_return;
    m_loading = false;
    rebuild();
    Q_EMIT loadFinished();
}

void GroupManagementScreen::rebuild()
{
    if (m_loading) {
        m_body->setCurrentWidget(m_loadingPage);
        return;
    }
    if (m_loadFailed) {
        m_body->setCurrentWidget(m_errorState);
        return;
    }
    clearList();
    buildList();
    m_body->setCurrentWidget(m_listPage);
}

void GroupManagementScreen::clearList()
{
    m_avatarHeader = nullptr;
    m_settingsSection = nullptr;
    m_inviteButton = nullptr;
    m_transferRow = m_dissolveRow = m_leaveRow = nullptr;
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr); // off the list at once
            widget->deleteLater();
        }
        delete item;
    }
}

void GroupManagementScreen::buildList()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QPointer<GroupManagementScreen> self(this);
    const bool owner = m_myRole == GroupRoles::kOwner;
    const bool manager = m_myRole && *m_myRole >= GroupRoles::kAdmin;
    const qint64 myUid = AuthState::instance().uid().value_or(0);

    m_avatarHeader = new GroupAvatarHeader(groupAvatarUrl(), m_listHost);
    connect(m_avatarHeader, &GroupAvatarHeader::changeRequested, this, [self] {
        if (self) self->uploadAvatar();
    });
    m_list->addWidget(m_avatarHeader);

    if (owner) {
        m_settingsSection = new GroupSettingsSection(m_settings, m_savingKeys, m_listHost);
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
    QLabel* count = groupSectionHeading(l10n.groupManageMembers(QString::number(m_members.size())), membersHeading);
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

    for (const OvJson& member : std::as_const(m_members)) {
        const qint64 uid = *GroupRoles::memberUid(member);
        const bool own = uid == myUid;
        const QString name =
            GroupRoles::memberUsername(member).value_or(l10n.groupManageUserFallback(QString::number(uid)));
        auto* tile =
            new GroupMemberTile(uid, own ? l10n.groupManageOwnRow(name) : name, GroupRoles::roleText(member),
                                memberAvatarUrl(uid), GroupRoles::rowActions(m_myRole, member, own), m_listHost);
        connect(tile, &GroupMemberTile::tapped, this, [self](qint64 uid) {
            if (self) self->openProfile(uid);
        });
        const bool isAdmin = GroupRoles::roleValue(member) == GroupRoles::kAdmin;
        connect(tile, &GroupMemberTile::menuChosen, this, [self, isAdmin](qint64 uid, const QString& value) {
            if (!self) return;
            if (value == u"admin")
                self->toggleAdmin(uid, isAdmin);
            else if (value == u"owner")
                self->transferOwner(uid);
            else if (value == u"remove")
                self->removeMember(uid);
        });
        m_list->addWidget(tile);
    }

    if (manager && !m_requests.isEmpty()) {
        m_list->addWidget(groupSectionDivider(m_listHost));
        m_list->addWidget(
            groupSectionHeading(l10n.groupManageJoinRequests(QString::number(m_requests.size())), m_listHost));
        for (const OvJson& request : std::as_const(m_requests)) {
            auto* tile = new GroupJoinRequestTile(request, m_listHost);
            connect(tile, &GroupJoinRequestTile::answered, this, [self](qint64 rid, bool approved) {
                if (self) self->handleRequest(rid, approved);
            });
            m_list->addWidget(tile);
        }
    }

    m_list->addWidget(groupSectionDivider(m_listHost));
    const QColor error = KitStyle::color(this, KitRole::error);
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
    m_list->addStretch(1);
}

QCoro::Task<> GroupManagementScreen::openProfile(qint64 uid)
{
    // The profile is a routed page: it shows in place of this page, which comes
    // back when the profile is closed.
    QPointer<GroupManagementScreen> self(this);
    AppRouter* router = appRouterOf(this);
    if (!router) co_return;
    hide();
    const QString location = QStringLiteral("/user/") + QString::number(uid);
    co_await router->push(location);
    if (!self || m_closed) co_return;
    show();
    raise();
    setFocus();
}

QCoro::Task<> GroupManagementScreen::leaveToChatList()
{
    QPointer<GroupManagementScreen> self(this);
    QPointer<AppRouter> router = appRouterOf(this);
    leave();
    if (router) router->go(QStringLiteral("/chat"));
    co_return;
}
