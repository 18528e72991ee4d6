/*
 * Shows administrators a paged, searchable list of accounts and carries out the actions on them.
 * What is drawn follows from the members: loadUsers() fills them and sync() redraws the page, the
 * paging bar, the create button and the rows. Loads are numbered, so an answer overtaken by a
 * newer load is dropped. Actions that change an account are coroutines along one path: check the
 * actor's rights, ask, read the rights again after the wait, send, report in the snack bar and, on
 * success, reload the list from the server. The rows are never patched locally.
 */
#include "features/admin/account_management_screen.h"

#include "api/api_error_from.h"
#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/admin/account_role_sheet.h"
#include "features/admin/account_roles.h"
#include "features/admin/account_row.h"
#include "features/support/punishment_sheet.h"
#include "models/lenient_readers.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/wide_screen_helper.h"
#include "ui/admin_page_kit.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_label.h"
#include "ui/kit_style.h"
#include "ui/load_state_body.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/pull_to_refresh.h"
#include "ui/symbol_icons.h"
#include "ui/text_controller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPixmap>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAccountManagement, "AccountManagementScreen")

namespace {

const AppLocalizations& accountL10n(const QObject* context)
{
    return AppLocalizations::forContext(context);
}

QIcon accountSymbol(const char* name, KitRole role)
{
    return Symbols::icon(Symbols::Symbol{name}, role);
}

} // namespace

AccountManagementScreen::AccountManagementScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("account-management-screen"));
    // Has to exist before buildPages(), which hands it to the search field in the toolbar.
    m_searchController = new TextController(QString(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Creates m_pages and m_paginationBar, which the scaffold parameters below pass on.
    buildPages();
    AdminPageScaffold::Params params;
    params.title = accountL10n(this).accountManageTitle();
    params.body = m_pages;
    params.maxContentWidth = kMaxContentWidth;
    params.bottomBar = m_paginationBar;
    m_scaffold = new AdminPageScaffold(std::move(params), this);
    layout->addWidget(m_scaffold);
    // Set before the first sync(), because rows are built for either the wide or the narrow
    // layout.
    m_wide = WideScreenHelper::isWideWithWidth(WideScreenHelper::windowWidth(this));
    // A change of account or role is drawn at once.
    connect(&AuthState::instance(), &AuthState::changed, this, &AccountManagementScreen::sync);
    sync();
    // The task is not awaited: QCoro starts it at once, and after its first suspension it goes on
    // by itself.
    loadUsers(1);
}

AccountManagementScreen::~AccountManagementScreen() = default;

// Creates the alternative views and the paging bar once. Which of them is visible is decided later
// by sync(), not here.
void AccountManagementScreen::buildPages()
{
    const AppLocalizations& l10n = accountL10n(this);
    LoadStateBody::Views views;
    views.noAccess = new AdminEmptyState(l10n.accountManageNoAccess(), kitGlyphIcon(KitGlyph::lock));
    views.noAccess->setObjectName(QStringLiteral("accountManageNoAccess"));

    views.loading = new QWidget();
    views.loading->setObjectName(QStringLiteral("accountManageLoading"));
    auto* centre = new QVBoxLayout(views.loading);
    centre->addWidget(new InlineLoadingIndicator(32, 0, views.loading), 0, Qt::AlignCenter);

    QPointer<AccountManagementScreen> self(this);
    // Retry asks for m_page, which moves only when a load succeeds, so it repeats from the last
    // good position.
    views.error = new AdminErrorState(l10n.accountManageLoadFailed(), [self] {
        if (self) self->loadUsers(self->m_page);
    });
    views.error->setObjectName(QStringLiteral("accountManageError"));

    // An empty list is drawn inside the content, below the toolbar.
    views.content = new QWidget();
    views.content->setObjectName(QStringLiteral("accountManageContent"));
    auto* content = new QVBoxLayout(views.content);
    content->setContentsMargins(16, 12, 16, 0);
    content->setSpacing(12);
    content->addWidget(buildToolbar());
    // Holds one child at a time, either the rows or the empty message, which rebuildList()
    // replaces as a whole.
    m_listHolder = new QStackedWidget(views.content);
    content->addWidget(m_listHolder, 1);
    m_pages = new LoadStateBody(views);
    m_pages->setObjectName(QStringLiteral("accountManagementPages"));

    m_paginationBar = new QWidget();
    m_paginationBar->setObjectName(QStringLiteral("accountManagePagination"));
    auto* bar = new QHBoxLayout(m_paginationBar);
    bar->setContentsMargins(16, 6, 16, 6);
    bar->setSpacing(8);
    bar->addStretch(1);
    m_previous = new QToolButton(m_paginationBar);
    m_previous->setObjectName(QStringLiteral("accountManagePrevious"));
    m_previous->setAutoRaise(true);
    m_previous->setIcon(kitGlyphIcon(KitGlyph::chevronLeft, KitRole::onSurface));
    m_paginationLabel = kitLabel(QString(), m_paginationBar, KitRole::onSurface);
    m_paginationLabel->setObjectName(QStringLiteral("accountManagePageText"));
    m_next = new QToolButton(m_paginationBar);
    m_next->setObjectName(QStringLiteral("accountManageNext"));
    m_next->setAutoRaise(true);
    m_next->setIcon(kitGlyphIcon(KitGlyph::chevronRight, KitRole::onSurface));
    bar->addWidget(m_previous);
    bar->addWidget(m_paginationLabel);
    bar->addWidget(m_next);
    bar->addStretch(1);
    // Hidden until a load reports more than one page; syncPagination() shows it then.
    m_paginationBar->hide();
    // m_page changes only when an answer is applied. Two quick clicks on page 3 therefore both ask
    // for page 2, and the load numbering drops the first answer.
    connect(m_previous, &QToolButton::clicked, this, [self] {
        if (self && self->m_page > 1) self->loadUsers(self->m_page - 1);
    });
    // Moves on only when the last answer said there is more, so without any pagination the button
    // does nothing.
    connect(m_next, &QToolButton::clicked, this, [self] {
        if (self && self->m_pagination && self->m_pagination->hasMore) self->loadUsers(self->m_page + 1);
    });
}

QWidget* AccountManagementScreen::buildToolbar()
{
    const AppLocalizations& l10n = accountL10n(this);
    auto* toolbar = new QWidget();
    toolbar->setObjectName(QStringLiteral("accountManageToolbar"));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QPointer<AccountManagementScreen> self(this);
    AdminSearchField::Options options;
    options.hint = l10n.accountManageSearchHint();
    // Typed text arrives here and goes through the same setter that other code can call, so both
    // ways filter alike.
    options.onChanged = [self](const QString& text) {
        if (self) self->setSearchText(text);
    };
    auto* search = new AdminSearchField(m_searchController, options, toolbar);
    search->setObjectName(QStringLiteral("accountManageSearch"));
    row->addWidget(search, 1);
    m_count = kitLabel(QString(), toolbar, KitRole::onSurfaceVariant);
    m_count->setObjectName(QStringLiteral("accountManageCount"));
    row->addWidget(m_count);
    m_create = new KitButton(KitButton::Kind::tonal, l10n.accountManageCreate(), false, toolbar);
    m_create->setObjectName(QStringLiteral("accountManageCreate"));
    m_create->setLeadingIcon(kitGlyphIcon(KitGlyph::personAdd, KitRole::onSecondaryContainer));
    // A child of the button but in no layout; syncCreateButton() places it by hand. It lets mouse
    // events through, so it does not take clicks meant for the button.
    m_createSpinner = new InlineLoadingIndicator(18, 0, m_create);
    m_createSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_createSpinner->hide();
    row->addWidget(m_create);
    connect(m_create, &QAbstractButton::clicked, this, [self] {
        if (self) self->showCreateDialog();
    });
    return toolbar;
}

QString AccountManagementScreen::shownView() const
{
    // Names the view that is up. The empty state is reported as content too, because an empty list
    // is drawn inside the content view.
    switch (m_pages->state()) {
    case LoadStateBody::State::noAccess:
        return QStringLiteral("noAccess");
    case LoadStateBody::State::loading:
        return QStringLiteral("loading");
    case LoadStateBody::State::error:
        return QStringLiteral("error");
    case LoadStateBody::State::empty:
    case LoadStateBody::State::content:
        break;
    }
    return QStringLiteral("content");
}

void AccountManagementScreen::setSearchText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The raw text is kept in the field, so a space just typed is not taken away. It is set only
    // when it differs, which stops the change callback from going round in a circle.
    if (m_searchController->text() != text) m_searchController->setText(text);
    // Compared after trimming: going from "ann" to "ann " changes nothing in the filter, so the
    // rows are not rebuilt.
    if (trimmed == m_search) return;
    // Stored before the rebuild, since visibleUsers() filters by this member.
    m_search = trimmed;
    rebuildList();
}

QList<UserProfile> AccountManagementScreen::visibleUsers() const
{
    // The filter works on the loaded page only and asks nothing of the server. Names and addresses
    // are compared in lower case, so "AN" finds "Anna"; a uid matches on any part, so "12" finds
    // "4123".
    const QString query = m_search.toLower();
    // Without a query the whole loaded page is shown.
    if (query.isEmpty()) return m_users;
    QList<UserProfile> kept;
    for (const UserProfile& user : m_users) {
        if (user.username.toLower().contains(query) || user.email.toLower().contains(query) || user.uid.contains(query))
            kept.append(user);
    }
    return kept;
}

// Draws the page for the present state; the role is read afresh every time.
void AccountManagementScreen::sync()
{
    // Signed out there is no profile, which counts as not being an administrator.
    const std::optional<UserProfile>& own = AuthState::instance().profile();
    const bool admin = own && own->hasAdminAccess();
    // Missing rights win over loading and error. The last argument stays false even for an empty
    // list, because rebuildList() draws that case below the toolbar.
    m_pages->setState(admin ? LoadStateBody::stateFor(m_loading, m_error.has_value(), false)
                            : LoadStateBody::State::noAccess);
    // Counts the accounts on all pages once the server has told the total: 20 loaded out of 57
    // shows 57. Before that it is the number loaded, and the search does not change it.
    m_count->setText(accountL10n(this).accountManageUserCount(
        QString::number(m_pagination ? m_pagination->total : static_cast<qint64>(m_users.size()))));
    syncPagination();
    syncCreateButton();
    rebuildList();
}

void AccountManagementScreen::syncPagination()
{
    const std::optional<UserProfile>& own = AuthState::instance().profile();
    const bool admin = own && own->hasAdminAccess();
    // It stays in place while a later page loads.
    const bool shown = admin && m_pagination && m_pagination->totalPages > 1;
    // Set before the early return below, so the bar is also hidden when there is no pagination at
    // all.
    m_paginationBar->setVisible(shown);
    if (!m_pagination) return;
    m_paginationLabel->setText(accountL10n(this).accountManagePagination(QString::number(m_pagination->page),
                                                                         QString::number(m_pagination->totalPages),
                                                                         QString::number(m_pagination->total)));
    // The label repeats the page from the answer, while the button goes by m_page, the number that
    // was asked for.
    m_previous->setEnabled(m_page > 1);
    m_next->setEnabled(m_pagination->hasMore);
}

void AccountManagementScreen::syncCreateButton()
{
    // Locks the button for as long as a creation is being sent; showCreateDialog() calls this on
    // each change of m_creating.
    m_create->setEnabled(!m_creating);
    if (m_creating) {
        // A transparent icon of 18 by 18 keeps the place of the real one, so the label does not
        // move when the spinner lies over it.
        QPixmap blank(18, 18);
        blank.fill(Qt::transparent);
        m_create->setLeadingIcon(QIcon(blank));
        const QSize size = m_createSpinner->sizeHint();
        // Centred by the height hint of the button: 40 for the button and 18 for the spinner give
        // a top of 11.
        m_createSpinner->setGeometry(16, (m_create->sizeHint().height() - size.height()) / 2, size.width(),
                                     size.height());
    } else {
        m_create->setLeadingIcon(kitGlyphIcon(KitGlyph::personAdd, KitRole::onSecondaryContainer));
    }
    // Shown last, when the spinner already has its position.
    m_createSpinner->setVisible(m_creating);
}

// Replaces the whole list from m_users, m_search and m_wide. It runs on each sync(), after a
// changed search and when the layout switches between wide and narrow.
void AccountManagementScreen::rebuildList()
{
    const AppLocalizations& l10n = accountL10n(this);
    // The old list goes once its events are done (a pull-to-refresh may still be unwinding).
    while (m_listHolder->count() > 0) {
        QWidget* old = m_listHolder->widget(0);
        // Taking a widget out of the stack neither deletes it nor changes its parent, so it still
        // has to be hidden and scheduled for deletion.
        m_listHolder->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    QPointer<AccountManagementScreen> self(this);
    const auto reload = [self]() -> QCoro::Task<void> { co_await whileAlive(self, self->loadUsers(self->m_page)); };
    const QList<UserProfile> shown = visibleUsers();
    QWidget* child = nullptr;
    if (shown.isEmpty()) {
        // Tells an empty page apart from a search that matches nothing on it.
        auto* empty = new AdminEmptyState(m_search.isEmpty() ? l10n.accountManageEmpty() : l10n.accountManageNoMatch(),
                                          kitGlyphIcon(KitGlyph::group));
        empty->setObjectName(QStringLiteral("accountManageEmpty"));
        child = empty;
    } else {
        auto* scroll = new QScrollArea();
        scroll->setObjectName(QStringLiteral("accountManageList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* column = new QWidget(scroll);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 16);
        layout->setSpacing(8);
        for (const UserProfile& account : shown)
            layout->addWidget(buildRow(account, m_wide, column));
        // The stretch keeps a few rows at the top instead of spreading them over the height.
        layout->addStretch(1);
        // The column is handed over with its layout already in place, as QScrollArea requires for
        // the content to be visible.
        scroll->setWidget(column);
        child = scroll;
    }
    // The empty message is wrapped as well, so an empty page can be pulled to reload just like a
    // filled one.
    auto* refresh = new PullToRefresh(child, reload, false);
    m_listHolder->addWidget(refresh);
    m_listHolder->setCurrentWidget(refresh);
}

QLabel* AccountManagementScreen::emptyMessage() const
{
    // Searches only the current child, not the holder, because a replaced list can still hang
    // under the holder until its deletion runs. Gives null while rows are shown.
    QWidget* current = m_listHolder->currentWidget();
    auto* empty = current ? current->findChild<QWidget*>(QStringLiteral("accountManageEmpty")) : nullptr;
    return empty ? empty->findChild<QLabel*>(QStringLiteral("emptyStateTitle")) : nullptr;
}

QWidget* AccountManagementScreen::rowFor(const QString& uid) const
{
    QWidget* current = m_listHolder->currentWidget();
    // Finds a row by object name, for example "accountRow_42" for uid 42. An account on another
    // page or filtered out by the search gives null.
    return current ? current->findChild<QWidget*>(QStringLiteral("accountRow_") + uid) : nullptr;
}

QWidget* AccountManagementScreen::buildRow(const UserProfile& account, bool wide, QWidget* parent)
{
    const QString created = accountL10n(this).accountManageCreatedOn(formatCreateTime(account.createTime));
    auto* row = new AccountRow(account, wide, created, this, parent);
    QPointer<AccountManagementScreen> self(this);
    // The handler keeps its own copy of the account, so the menu still acts on the account of that
    // row after m_users has been replaced.
    connect(row, &AccountRow::menuRequested, this, [self, account](QToolButton* anchor) {
        if (!self || !anchor) return;
        QMenu* menu = self->buildRowMenu(account);
        // A new menu is built for each request. Without this flag the closed ones would pile up
        // under the screen until it is destroyed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Opens at the lower left corner of the button and returns at once; the choice arrives
        // later through the action signals.
        menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    });
    return row;
}

bool AccountManagementScreen::isProtected(const UserProfile& account) const
{
    // Judged against the profile and uid signed in at this moment. The actions can therefore call
    // it again after a dialog and get an up-to-date answer.
    const AuthState& auth = AuthState::instance();
    return AccountRoles::isProtected(auth.profile(), auth.uid(), account);
}

QMenu* AccountManagementScreen::buildRowMenu(const UserProfile& account)
{
    const AppLocalizations& l10n = accountL10n(this);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("accountRowMenu"));
    // banUser() works out the same value from the same copy of the account, so the action does
    // what the label says.
    const bool banned = account.normalizedStat() == u"banned";
    // A protected account keeps edit, punishments and devices, while role, ban and delete are
    // disabled. This is the state when the menu opens; those three actions check again themselves.
    const bool guarded = isProtected(account);
    struct Entry {
        MenuEntry entry;
        const char* key;
        QIcon icon;
        QString label;
        bool enabled;
    };
    // The key names the action independently of the language, in its object name and its data. The
    // remove entry goes by "delete", which gives "accountMenu_delete".
    const QList<Entry> entries{
        {MenuEntry::edit, "edit", kitGlyphIcon(KitGlyph::edit, KitRole::onSurface), l10n.accountManageEditAccount(),
         true},
        {MenuEntry::role, "role", accountSymbol("manage_accounts", KitRole::onSurface), l10n.accountManageChangeRole(),
         !guarded},
        {MenuEntry::ban, "ban",
         banned ? kitGlyphIcon(KitGlyph::lockOpen, KitRole::onSurface)
                : kitGlyphIcon(KitGlyph::block, KitRole::onSurface),
         banned ? l10n.accountManageUnban() : l10n.accountManageBan(), !guarded},
        {MenuEntry::punish, "punish", accountSymbol("gavel", KitRole::onSurface), l10n.accountManagePunishments(),
         true},
        {MenuEntry::devices, "devices", kitGlyphIcon(KitGlyph::devices, KitRole::onSurface),
         l10n.accountManageViewDevices(), true},
        {MenuEntry::remove, "delete", accountSymbol("delete", KitRole::error), l10n.accountManageDelete(), !guarded},
    };
    QPointer<AccountManagementScreen> self(this);
    for (const Entry& entry : entries) {
        QAction* action = menu->addAction(entry.icon, entry.label);
        action->setObjectName(QStringLiteral("accountMenu_") + QLatin1String(entry.key));
        action->setData(QString::fromLatin1(entry.key));
        action->setEnabled(entry.enabled);
        // Copied out of the list, which is gone by the time an action is triggered.
        const MenuEntry which = entry.entry;
        connect(action, &QAction::triggered, this, [self, which, account] {
            if (self) self->runEntry(which, account);
        });
    }
    return menu;
}

// The coroutines started here are not awaited. They take the account by value because this
// reference belongs to the menu's handler, and the menu can be deleted while they still wait for a
// dialog or an answer.
void AccountManagementScreen::runEntry(MenuEntry entry, const UserProfile& account)
{
    switch (entry) {
    case MenuEntry::edit:
        showEditDialog(account);
        break;
    case MenuEntry::role:
        showRoleSheet(account);
        break;
    case MenuEntry::ban:
        banUser(account);
        break;
    case MenuEntry::punish:
        openPunishments(account);
        break;
    case MenuEntry::devices:
        openDevices(account);
        break;
    case MenuEntry::remove:
        deleteUser(account);
        break;
    }
}

QString AccountManagementScreen::formatCreateTime(const QString& createTime)
{
    // Text that is not a number comes back unchanged, and so does a number that gives no valid
    // time; the row then shows the raw value instead of nothing.
    const std::optional<qint64> number = LenientReaders::parseIntText(createTime);
    if (!number) return createTime;
    const OvJson value = *number;
    const std::optional<QDateTime> time = LenientReaders::notificationDateTime(&value);
    if (!time || !time->isValid()) return createTime;
    // Shown as a date in the local time zone, so the day can differ from the one in UTC.
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QVariantMap AccountManagementScreen::devicesExtra(const UserProfile& account)
{
    const std::optional<qint64> uid = AccountRoles::uidOf(account);
    QVariantMap extra;
    // The key is present even when the account has no usable uid; its value is then an invalid
    // QVariant.
    extra.insert(QStringLiteral("uid"), uid ? QVariant::fromValue(*uid) : QVariant());
    extra.insert(QStringLiteral("username"), account.username);
    return extra;
}

QStringList AccountManagementScreen::symbolNames()
{
    // Collects the symbol names that this screen and the account dialogs use for their icons. A
    // name newly used in either place belongs in this list too.
    return {QStringLiteral("delete"), QStringLiteral("edit"),
            QStringLiteral("gavel"),  QStringLiteral("manage_accounts"),
            QStringLiteral("notes"),  QStringLiteral("person_add"),
            QStringLiteral("save"),   QStringLiteral("short_text")};
}

void AccountManagementScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Measured on the window, as in the constructor, and not on the width of this widget.
    const bool wide = WideScreenHelper::isWideWithWidth(WideScreenHelper::windowWidth(this));
    // Resizing sends many events, and a rebuild throws away the scroll area with its position, so
    // rows are rebuilt only when the layout really switches.
    if (wide == m_wide) return;
    m_wide = wide;
    rebuildList();
}

// Loads one page and applies it if no newer load has started meanwhile. loadFinished() is emitted
// on each way out except for an overtaken load, where the newer one reports.
QCoro::Task<void> AccountManagementScreen::loadUsers(qint64 page)
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // Without a uid and password no request can be made. The error is set first and then drawn by
    // sync().
    if (!uid || !password) {
        m_loading = false;
        m_error = QStringLiteral("unauthorized");
        sync();
        Q_EMIT loadFinished();
        co_return;
    }
    if (!AuthState::instance().adminCredentials()) {
        // The list is for administrators only: nothing is asked of the server.
        m_loading = false;
        // No error is set here: sync() finds the missing rights by itself and shows the no-access
        // view.
        sync();
        Q_EMIT loadFinished();
        co_return;
    }
    // Suppose page 2 is load 4 and page 3 is load 5. When the answer to load 4 comes in, the
    // counter stands at 5 and the answer is dropped, in whichever order the two arrive.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    // Draws the loading state before the request goes out; the paging bar stays because
    // m_pagination is still set.
    sync();
    QCoro::Task<std::optional<UserManageResult>> request =
        OvApiClient::instance().admin().manageListUsers(*uid, *password, page);
    const ApiResult<std::optional<UserManageResult>> answer =
        co_await whileAlive(this, apiResultOf(std::move(request)));
    // There are two kinds of failure: a request that failed, logged as critical, and an answer
    // without a list, logged as a warning below. The user sees the same message for both.
    const bool threw = !answer.ok();
    if (threw)
        qCCritical(lcAccountManagement) << "AccountManagementScreen: manageListUsers failed"
                                        << answer.error().toString();
    const std::optional<UserManageResult> result = answer.valueOr(std::nullopt);
    // Only the newest load is applied, with its own page number.
    if (generation != m_loadGeneration) co_return;
    // Comes after the test for a newer load, so an overtaken run leaves the flag to the load that
    // replaced it.
    m_loading = false;
    if (result) {
        m_users = result->users;
        m_pagination = result->pagination;
        // Moves only on success, so after a failed step forward the buttons still count from the
        // page that is on screen.
        m_page = page;
        m_loadedOnce = true;
    } else {
        if (!threw) qCWarning(lcAccountManagement) << "AccountManagementScreen: manageListUsers gave no list";
        // A failure is shown as one: the page loaded before stays, and
        // without one the error page offers Retry.
        if (m_loadedOnce)
            OrvaneSnackbarService::instance().show(accountL10n(this).accountManageLoadFailed());
        else
            m_error = QStringLiteral("loadFailed");
    }
    // Redraws before the signal, so whoever listens to loadFinished() finds the widgets up to
    // date.
    sync();
    Q_EMIT loadFinished();
}

// Despite the name this sets a role: it sends the role to the server, then reloads the page on
// success.
QCoro::Task<void> AccountManagementScreen::changeUserStat(UserProfile account, QString role)
{
    // Read now and not passed in, since the role sheet may have been open for a while before this
    // call.
    const std::optional<AuthState::StaffCredentials> credentials = AuthState::instance().adminCredentials();
    const std::optional<qint64> target = AccountRoles::uidOf(account);
    // Checked right before sending: the own account, root for a non-root
    // actor and roles this actor may not give are never sent.
    if (!credentials || !target || isProtected(account) ||
        !AccountRoles::assignable(AuthState::instance().profile()).contains(role)) {
        // Refused calls emit the signal too, so a listener is told the end of each action whether
        // or not anything was sent.
        Q_EMIT actionFinished();
        co_return;
    }
    const AppLocalizations& l10n = accountL10n(this);
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    bool changed = false;
    QCoro::Task<bool> sent =
        OvApiClient::instance().admin().manageChangeAuth(credentials->uid, credentials->password, *target, role);
    const ApiResult<bool> answer = co_await whileAlive(this, apiResultOf(std::move(sent)));
    if (!answer.ok())
        qCCritical(lcAccountManagement) << "AccountManagementScreen: changeUserStat failed"
                                        << answer.error().toString();
    // A failed request and a refusal by the server both give false here; they differ only in the
    // log.
    changed = answer.valueOr(false);
    if (changed) {
        snackbar.show(l10n.accountManageRoleChanged(account.username, AccountRoles::displayName(l10n, role)));
        // The message appears first, then the current page is read again, and actionFinished()
        // follows when that load is over.
        co_await whileAlive(this, loadUsers(m_page));
    } else {
        snackbar.show(l10n.accountManageRoleChangeFailed());
    }
    Q_EMIT actionFinished();
}

QCoro::Task<void> AccountManagementScreen::showRoleSheet(UserProfile account)
{
    // Repeats the rule behind the disabled menu entry, because rights may have changed since the
    // menu was built.
    if (!AuthState::instance().adminCredentials() || isProtected(account)) {
        Q_EMIT actionFinished();
        co_return;
    }
    // Only roles this actor may give are offered. changeUserStat() tests the choice again, since
    // the actor's own role can change while the sheet is open.
    const QStringList roles = AccountRoles::assignable(AuthState::instance().profile());
    QCoro::Task<std::optional<QString>> asked =
        AccountRoleSheet::ask(this, account.username, roles, account.normalizedStat());
    const std::optional<QString> role = co_await whileAlive(this, std::move(asked));
    // No role means that the sheet was left without a choice, so nothing is sent.
    if (!role) {
        Q_EMIT actionFinished();
        co_return;
    }
    // No signal follows here because changeUserStat() emits actionFinished() itself; a second one
    // would report the action twice.
    co_await whileAlive(this, changeUserStat(account, *role));
}

// Works as a switch: it bans an account that is not banned and lifts the ban of one that is.
QCoro::Task<void> AccountManagementScreen::banUser(UserProfile account)
{
    if (!AuthState::instance().adminCredentials() || !AccountRoles::uidOf(account) || isProtected(account)) {
        Q_EMIT actionFinished();
        co_return;
    }
    const AppLocalizations& l10n = accountL10n(this);
    // Decided once, before the question, so that question, request and message all speak of the
    // same direction.
    const bool banned = account.normalizedStat() == u"banned";
    AdminConfirmOptions options;
    // Only banning is marked as destructive; lifting a ban is asked in the ordinary style.
    options.destructive = !banned;
    QCoro::Task<bool> asked =
        banned
            ? showAdminConfirmDialog(this, l10n.accountManageUnbanTitle(),
                                     l10n.accountManageUnbanMessage(account.username), l10n.accountManageUnban(),
                                     kitGlyphIcon(KitGlyph::lockOpen), options)
            : showAdminConfirmDialog(this, l10n.accountManageBanTitle(), l10n.accountManageBanMessage(account.username),
                                     l10n.accountManageBan(), kitGlyphIcon(KitGlyph::block), options);
    const bool confirmed = co_await whileAlive(this, std::move(asked));
    // Read after the question and not before, because signing out or a change of role while the
    // dialog is open must stop the request.
    const std::optional<AuthState::StaffCredentials> credentials = AuthState::instance().adminCredentials();
    const std::optional<qint64> target = AccountRoles::uidOf(account);
    if (!confirmed || !credentials || !target || isProtected(account)) {
        Q_EMIT actionFinished();
        co_return;
    }
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    // Lifting a ban is a change of role to "user".
    const QString user = QStringLiteral("user");
    // Lifting a ban sets the role "user" whatever the account was before, so a higher role has to
    // be given again by hand.
    QCoro::Task<bool> sent =
        banned
            ? OvApiClient::instance().admin().manageChangeAuth(credentials->uid, credentials->password, *target, user)
            : OvApiClient::instance().admin().manageBanUser(credentials->uid, credentials->password, *target);
    const ApiResult<bool> answer = co_await whileAlive(this, apiResultOf(std::move(sent)));
    if (!answer.ok())
        qCCritical(lcAccountManagement) << "AccountManagementScreen: banUser failed" << answer.error().toString();
    const bool done = answer.valueOr(false);
    if (done) {
        snackbar.show(banned ? l10n.accountManageUnbanned(account.username)
                             : l10n.accountManageBanned(account.username));
        co_await whileAlive(this, loadUsers(m_page));
    } else {
        snackbar.show(banned ? l10n.accountManageUnbanFailed() : l10n.accountManageBanFailed());
    }
    Q_EMIT actionFinished();
}

// Follows the same steps as banUser(), with a question that is always marked as destructive.
QCoro::Task<void> AccountManagementScreen::deleteUser(UserProfile account)
{
    if (!AuthState::instance().adminCredentials() || !AccountRoles::uidOf(account) || isProtected(account)) {
        Q_EMIT actionFinished();
        co_return;
    }
    const AppLocalizations& l10n = accountL10n(this);
    AdminConfirmOptions options;
    options.destructive = true;
    QCoro::Task<bool> asked =
        showAdminConfirmDialog(this, l10n.accountManageDeleteTitle(), l10n.accountManageDeleteMessage(account.username),
                               l10n.accountManageDelete(), kitGlyphIcon(KitGlyph::deleteForever), options);
    const bool confirmed = co_await whileAlive(this, std::move(asked));
    // The rights are taken afresh after the answer to the question, as in banUser(); the earlier
    // check only decides whether to ask.
    const std::optional<AuthState::StaffCredentials> credentials = AuthState::instance().adminCredentials();
    const std::optional<qint64> target = AccountRoles::uidOf(account);
    if (!confirmed || !credentials || !target || isProtected(account)) {
        Q_EMIT actionFinished();
        co_return;
    }
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    bool done = false;
    QCoro::Task<bool> sent =
        OvApiClient::instance().admin().manageDeleteUser(credentials->uid, credentials->password, *target);
    const ApiResult<bool> answer = co_await whileAlive(this, apiResultOf(std::move(sent)));
    if (!answer.ok())
        qCCritical(lcAccountManagement) << "AccountManagementScreen: deleteUser failed" << answer.error().toString();
    // Only a true from the server counts as deleted. Otherwise the row stays and the failure
    // message is shown.
    done = answer.valueOr(false);
    if (done) {
        snackbar.show(l10n.accountManageDeleted(account.username));
        co_await whileAlive(this, loadUsers(m_page));
    } else {
        snackbar.show(l10n.accountManageDeleteFailed());
    }
    Q_EMIT actionFinished();
}

QCoro::Task<void> AccountManagementScreen::showCreateDialog()
{
    // Nothing is opened while a creation is still being sent, or for somebody without
    // administrator credentials.
    if (m_creating || !AuthState::instance().adminCredentials()) {
        Q_EMIT actionFinished();
        co_return;
    }
    AccountCreateData prefill;
    // A refused creation opens the dialog again with everything entered.
    while (true) {
        // Read again in each round, so the dialog offers what the actor may give at that moment.
        const QStringList roles = AccountRoles::assignable(AuthState::instance().profile());
        QCoro::Task<std::optional<AccountCreateData>> shown = showAccountCreateDialog(this, roles, prefill);
        const std::optional<AccountCreateData> entered = co_await whileAlive(this, std::move(shown));
        const std::optional<AuthState::StaffCredentials> credentials = AuthState::instance().adminCredentials();
        // m_creating is tested once more because it can have been set elsewhere while the dialog
        // was open. Leaving the loop still emits actionFinished() at the end.
        if (!entered || !credentials || m_creating) break;
        // With no roles on offer the dialog still returns "user"; this test stops such an entry
        // before it is sent.
        if (!roles.contains(entered->role)) break;

        OvManagedUserCreate account;
        account.username = entered->username;
        account.password = entered->password;
        account.role = entered->role;
        account.email = entered->email;
        account.sign = entered->sign;
        account.introduction = entered->introduction;
        // Set before the request and cleared as soon as the answer is in, so the button is usable
        // again while the list reloads.
        m_creating = true;
        syncCreateButton();
        bool created = false;
        QCoro::Task<bool> sent =
            OvApiClient::instance().admin().manageCreateUser(credentials->uid, credentials->password, account);
        const ApiResult<bool> answer = co_await whileAlive(this, apiResultOf(std::move(sent)));
        if (!answer.ok())
            qCCritical(lcAccountManagement)
                << "AccountManagementScreen: create user failed" << answer.error().toString();
        created = answer.valueOr(false);
        m_creating = false;
        syncCreateButton();
        const AppLocalizations& l10n = accountL10n(this);
        if (created) {
            OrvaneSnackbarService::instance().show(l10n.accountManageAccountCreated());
            // Goes back to the first page, unlike the other actions, which stay on m_page.
            co_await whileAlive(this, loadUsers(1));
            break;
        }
        OrvaneSnackbarService::instance().show(l10n.accountManageCreateFailed());
        // The next round starts from what was typed, the password included, so only the refused
        // part needs changing.
        prefill = *entered;
    }
    Q_EMIT actionFinished();
}

QCoro::Task<void> AccountManagementScreen::showEditDialog(UserProfile account)
{
    // Protection is not tested here, in keeping with the menu, where edit stays enabled for a
    // protected account.
    if (!AuthState::instance().adminCredentials()) {
        Q_EMIT actionFinished();
        co_return;
    }
    // The password is left empty, which means unchanged; details the account does not have start
    // as empty text.
    AccountEditData prefill;
    prefill.username = account.username;
    prefill.email = account.email;
    prefill.sign = account.personalSign.value_or(QString());
    prefill.introduction = account.introduction.value_or(QString());
    // A refused change opens the dialog again with everything entered.
    while (true) {
        QCoro::Task<std::optional<AccountEditData>> shown = showAccountEditDialog(this, prefill);
        const std::optional<AccountEditData> entered = co_await whileAlive(this, std::move(shown));
        const std::optional<AuthState::StaffCredentials> credentials = AuthState::instance().adminCredentials();
        const std::optional<qint64> target = AccountRoles::uidOf(account);
        // Cancel, lost rights and an account without a usable uid all end the loop without
        // sending.
        if (!entered || !credentials || !target) break;

        OvManagedUserUpdate update;
        update.targetUid = *target;
        update.username = entered->username;
        // Set only when something was typed, so an untouched field does not overwrite the
        // password. The other fields are always sent, so clearing the e-mail sends an empty one.
        if (!entered->password.isEmpty()) update.newPassword = entered->password;
        update.email = entered->email;
        update.sign = entered->sign;
        update.introduction = entered->introduction;
        bool updated = false;
        QCoro::Task<bool> sent =
            OvApiClient::instance().admin().manageUpdateUser(credentials->uid, credentials->password, update);
        const ApiResult<bool> answer = co_await whileAlive(this, apiResultOf(std::move(sent)));
        if (!answer.ok())
            qCCritical(lcAccountManagement) << "AccountManagementScreen: edit user failed" << answer.error().toString();
        updated = answer.valueOr(false);
        const AppLocalizations& l10n = accountL10n(this);
        if (updated) {
            OrvaneSnackbarService::instance().show(l10n.accountManageAccountUpdated());
            // Reads the current page again, so a changed name appears in its row.
            co_await whileAlive(this, loadUsers(m_page));
            break;
        }
        OrvaneSnackbarService::instance().show(l10n.accountManageUpdateFailed());
        // Replaces the values from the account by the typed ones, so the next round does not fall
        // back to the old state.
        prefill = *entered;
    }
    Q_EMIT actionFinished();
}

QCoro::Task<void> AccountManagementScreen::openPunishments(UserProfile account)
{
    const std::optional<qint64> target = AccountRoles::uidOf(account);
    // Needs credentials and a usable uid but no test for protection, as the menu offers this entry
    // for protected accounts too.
    if (!AuthState::instance().adminCredentials() || !target) {
        Q_EMIT actionFinished();
        co_return;
    }
    QCoro::Task<void> sheet = showPunishmentSheet(this, account.username, *target);
    co_await whileAlive(this, std::move(sheet));
    // Emitted once the sheet has ended; the list is not loaded again here.
    Q_EMIT actionFinished();
}

// An ordinary method, not a coroutine, so a reference to the account is enough. It emits no
// actionFinished().
void AccountManagementScreen::openDevices(const UserProfile& account)
{
    if (!AuthState::instance().adminCredentials()) return;
    AppRouter* router = appRouterOf(this);
    if (!router) return;
    // QCoro starts the push at the call, so it goes on after this local is gone; what the page
    // returns is not used.
    QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/session-devices"), devicesExtra(account));
    Q_UNUSED(pushed)
}
