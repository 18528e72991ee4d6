/*
 * Searches users, groups and the locally stored messages for one query and shows each kind in its
 * own tab. Typed text passes through a debounce timer, while submitting, clearing, pulling and
 * retrying call search() directly. It starts the three sources together, stores their outcome in
 * the members and lets renderAll() redraw the tabs from those. A sequence number, raised by each
 * search that reaches the sources, lets late answers be recognised and dropped. Groups alone come
 * in pages, with further ones fetched as the reader nears the end of the list.
 */
#include "features/conversation/universal_search_screen.h"

#include "api/localize_api_error.h"
#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/search_result_rows.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/feature_flags.h"
#include "shell/page_router.h"
#include "ui/animated_progress_bar.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/kit_tab_bar.h"
#include "ui/load_more_footer.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/text_controller.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcUniversalSearch, "UniversalSearchScreen")

namespace {

constexpr int kUniversalRowHeight = 72;
// Holds a row's index into its result list. Rows without it, such as the user cap note and the
// groups footer, do nothing when clicked.
constexpr int kUniversalItemIndexRole = Qt::UserRole + 1;

// One server source's outcome: its value, or the refusal, or a failure of another kind.
template <typename T>
struct UniversalSourceOutcome {
    // Stays default-constructed on either kind of failure, so callers can read it without checking
    // first.
    T value{};
    std::optional<ApiError> apiError;
    bool failed = false;

    // A refusal by the server or an expired session is shown; any other failure
    // leaves the source empty and is logged.
    static UniversalSourceOutcome of(ApiResult<T> found)
    {
        UniversalSourceOutcome outcome;
        if (found.ok()) {
            outcome.value = std::move(found).value();
        } else if (found.error().code == ApiErrorCode::server || found.error().code == ApiErrorCode::tokenExpired) {
            outcome.apiError = found.error();
        } else {
            qCCritical(lcUniversalSearch).noquote() << "UniversalSearch: server search failed" << found.error().message;
            outcome.failed = true;
        }
        return outcome;
    }
};

// Without a signed-in user the outcome is empty but not a failure, so no error is shown. The
// arguments are taken by value because the coroutine's frame must keep them while the request is
// pending.
QCoro::Task<UniversalSourceOutcome<QList<UserSearchEntry>>> universalUsers(std::optional<qint64> uid,
                                                                           std::optional<QString> password, QString q)
{
    if (!uid || !password) co_return {};
    co_return UniversalSourceOutcome<QList<UserSearchEntry>>::of(
        co_await OvApiClient::instance().users().searchUsers(*uid, *password, q));
}

// Asks for the first page, at offset 0. With group chat switched off it gives an empty outcome
// that is not a failure, like a missing login.
QCoro::Task<UniversalSourceOutcome<GroupSearchPage>> universalGroups(bool enabled, std::optional<qint64> uid,
                                                                     std::optional<QString> password, QString q)
{
    if (!enabled || !uid || !password) co_return {};
    co_return UniversalSourceOutcome<GroupSearchPage>::of(
        co_await OvApiClient::instance().groups().searchGroups(*uid, *password, q, 0));
}

// Counts code points instead of UTF-16 units, so an emoji that takes two units in a QString counts
// as one character towards the minimum length.
qsizetype universalCharacters(const QString& text)
{
    return text.toUcs4().size();
}

} // namespace

UniversalSearchScreen::UniversalSearchScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("universalSearchScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new PageTitleBar(l10n.convSearch(), PageTitleBar::Back::own, l10n.convBack(), this);
    bar->setObjectName(QStringLiteral("universalSearchAppBar"));
    bar->titleLabel()->setObjectName(QStringLiteral("universalSearchTitle"));
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("universalSearchBack"));
    connect(bar, &PageTitleBar::backClicked, this, &UniversalSearchScreen::closeScreen);
    column->addWidget(bar);

    m_tabs = createKitTabBar(this);
    m_tabs->setObjectName(QStringLiteral("universalSearchTabs"));
    column->addWidget(m_tabs);

    m_controller = new TextController(QString(), this);
    OVSearchField::Params params;
    params.hint = l10n.univSearchHint();
    params.autofocus = true;
    // Only typing waits for the debounce; submitting and clearing search at once.
    params.onChanged = [this](const QString& text) { onQueryChanged(text); };
    params.onSubmitted = [this](const QString& text) { search(text); };
    params.onClear = [this] { search(QString()); };
    m_search = new OVSearchField(m_controller, params, this);
    m_search->setObjectName(QStringLiteral("universalSearchField"));
    column->addLayout(SearchResultRows::fieldRow(m_search));
    column->addWidget(SearchResultRows::progressSlot(2, QStringLiteral("universalSearchProgress"), m_progress, this));

    m_views = new QStackedWidget(this);
    // The handlers below hold a guarded pointer, so a pull that arrives after the screen is gone
    // does nothing. The text is read when the pull happens, not when the handler is made.
    QPointer<UniversalSearchScreen> self(this);
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->search(self->m_controller->text()));
    };
    // All three views are built here, even when the groups tab is not offered, so a later change
    // of the feature flag only has to rearrange the tabs.
    const std::pair<Tab, QString> kinds[] = {{Tab::users, QStringLiteral("universalSearchUsers")},
                                             {Tab::groups, QStringLiteral("universalSearchGroups")},
                                             {Tab::messages, QStringLiteral("universalSearchMessages")}};
    for (const auto& [tab, name] : kinds) {
        TabView& v = view(tab);
        // Each view switches between its list page and a placeholder page, which showPlaceholder()
        // builds when it is first needed.
        v.stack = new QStackedWidget(m_views);
        v.list = SearchResultRows::resultList(name, v.stack);
        v.listPage = new PullToRefresh(v.list, pull, false, v.stack);
        v.stack->addWidget(v.listPage);
        m_views->addWidget(v.stack);
        connect(v.list, &QListWidget::itemClicked, this, [this, tab](QListWidgetItem* item) {
            const QVariant index = item->data(kUniversalItemIndexRole);
            if (index.isValid()) onListClicked(tab, index.toInt());
        });
    }
    // The distance to the end is the bar's maximum less its value: at 900 of 1000, 100 are left.
    // loadMoreGroups() itself ignores calls made while a page is on its way or none is left.
    connect(m_groupView.list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar* scroll = m_groupView.list->verticalScrollBar();
        // Rows taken out or put in move the bar too; only the reader's scrolling counts.
        if (m_rebuildingGroups) return;
        if (scroll->maximum() - value <= kLoadMoreDistance) loadMoreGroups();
    });
    column->addWidget(m_views, 1);

    // A tab bar reports -1 when it has no current tab, so the index is checked before it is used
    // in m_tabOrder.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_tabOrder.size()) m_views->setCurrentWidget(view(m_tabOrder.at(index)).stack);
    });
    connect(&FeatureFlags::instance(), &FeatureFlags::changed, this, &UniversalSearchScreen::rebuildTabs);

    // Each start() on the running timer begins the wait anew, so a burst of typing ends in one
    // search for the last text.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] { search(m_pendingText); });

    // The tabs and placeholders are in place before the server is asked, so the screen is usable
    // at once. initConfig() corrects the minimum length when its answer arrives.
    rebuildTabs();
    renderAll();
    initConfig();
}

UniversalSearchScreen::~UniversalSearchScreen()
{
    m_debounce.stop();
}

UniversalSearchScreen::TabView& UniversalSearchScreen::view(Tab tab)
{
    return tab == Tab::users ? m_userView : tab == Tab::groups ? m_groupView : m_messageView;
}

const UniversalSearchScreen::TabView& UniversalSearchScreen::view(Tab tab) const
{
    return tab == Tab::users ? m_userView : tab == Tab::groups ? m_groupView : m_messageView;
}

QList<UniversalSearchScreen::Tab> UniversalSearchScreen::shownTabs() const
{
    return m_tabOrder;
}

void UniversalSearchScreen::selectTab(Tab tab)
{
    // A tab that is not offered at the moment is ignored. Otherwise the tab bar's change signal
    // switches the view.
    const qsizetype index = m_tabOrder.indexOf(tab);
    if (index >= 0) m_tabs->setCurrentIndex(static_cast<int>(index));
}

QListWidget* UniversalSearchScreen::list(Tab tab) const
{
    return view(tab).list;
}

// Null while the list is shown, and also while the placeholder is an error.
EmptyState* UniversalSearchScreen::emptyState(Tab tab) const
{
    const TabView& v = view(tab);
    return v.stack->currentWidget() == v.placeholderPage ? v.empty : nullptr;
}

ErrorState* UniversalSearchScreen::errorState(Tab tab) const
{
    const TabView& v = view(tab);
    return v.stack->currentWidget() == v.placeholderPage ? v.error : nullptr;
}

bool UniversalSearchScreen::closeScreen()
{
    // The router around this widget goes first; KitNavigation takes over when there is none or it
    // has nothing to pop.
    if (AppRouter* router = appRouterOf(this); router && router->canPop()) return router->pop();
    return KitNavigation::pop(this);
}

// Fetches the base address and then the server's settings. If either is missing, the value held so
// far stays in use.
QCoro::Task<> UniversalSearchScreen::initConfig()
{
    const QString base = co_await whileAlive(this, OvApiClient::instance().transport().getBaseUrl());
    // Taken at the next redraw.
    if (!base.isEmpty()) m_baseUrl = base;
    const std::optional<OvServerConfig> info =
        co_await whileAlive(this, OvApiClient::instance().server().fetchServerInfo());
    // A configured length of 0 or less becomes 1.
    if (info) m_minQueryLength = static_cast<int>(std::max<qint64>(1, info->minSearchLength));
    m_configLoaded = true;
    // The short-query text names the minimum.
    for (Tab tab : {Tab::users, Tab::groups, Tab::messages}) {
        // Only placeholders on display are brought up to date; lists with results stay untouched.
        // The placeholder's key holds the minimum, so a page made for 2 is rebuilt when the server
        // says 3, while the others are kept.
        TabView& v = view(tab);
        if (v.stack->currentWidget() == v.placeholderPage) showPlaceholder(v, tab != Tab::messages);
    }
}

// Brings the tab bar in line with the group chat flag and keeps the reader's tab where it can. It
// runs on each change of the flags, so an unchanged order returns early.
void UniversalSearchScreen::rebuildTabs()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Must be read before m_tabOrder is replaced, since the bar's index refers to the old order.
    const Tab current = m_tabOrder.isEmpty() ? Tab::users : m_tabOrder.value(m_tabs->currentIndex(), Tab::users);
    QList<Tab> order{Tab::users};
    if (FeatureFlags::instance().flags().groupChat) order << Tab::groups;
    order << Tab::messages;
    if (order == m_tabOrder) return;
    {
        // Removing and adding tabs moves the current index while m_tabOrder does not yet match the
        // bar, so the change signal would select the wrong view.
        const QSignalBlocker blocker(m_tabs);
        while (m_tabs->count() > 0)
            m_tabs->removeTab(0);
        m_tabOrder = order;
        for (Tab tab : std::as_const(m_tabOrder)) {
            m_tabs->addTab(tab == Tab::users    ? l10n.univSearchTabUsers()
                           : tab == Tab::groups ? l10n.univSearchTabGroups()
                                                : l10n.univSearchTabMessages());
        }
    }
    // With messages selected, adding the groups tab moves the index from 1 to 2. If the selected
    // groups tab disappears, users is shown instead.
    const Tab shown = m_tabOrder.contains(current) ? current : Tab::users;
    m_tabs->setCurrentIndex(static_cast<int>(m_tabOrder.indexOf(shown)));
    // Set explicitly because setCurrentIndex() emits nothing when the index is already current, as
    // with users at 0 after the refill.
    m_views->setCurrentWidget(view(shown).stack);
}

void UniversalSearchScreen::onQueryChanged(const QString& text)
{
    m_pendingText = text;
    m_debounce.start();
}

void UniversalSearchScreen::refresh()
{
    search(m_controller->text());
}

void UniversalSearchScreen::clearResults(const QString& query)
{
    // The query is kept even though nothing was searched: showPlaceholder() needs it to tell an
    // empty field from a text that is too short.
    m_query = query;
    m_users.clear();
    m_groups.clear();
    m_localResults.clear();
    m_groupsHasMore = false;
    m_loading = false;
    m_error.reset();
    renderAll();
}

// Runs one search from start to redraw. searchSettled is emitted when it ends, except by a search
// that a newer one has overtaken, which leaves the signal to its successor.
QCoro::Task<> UniversalSearchScreen::search(QString raw)
{
    const QString q = raw.trimmed();
    // With a minimum of 2, " a " is trimmed to one character, so the old results are cleared and
    // no source is asked.
    if (q.isEmpty() || universalCharacters(q) < m_minQueryLength) {
        clearResults(q);
        Q_EMIT searchSettled();
        co_return;
    }
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // The newest search holds the highest number; comparing it after the waits shows whether
    // another one has started since.
    const int seq = ++m_searchSeq;
    m_loading = true;
    m_error.reset();
    m_progress->setVisible(true);

    // The three sources run side by side; the local one on the store's worker.
    QCoro::Task<QList<LocalMessageSearchResult>> local =
        ChatDataService::instance().history().searchAllRoomsMessages(q);
    // QCoro tasks start when they are created, so all three are running before the first wait.
    // Awaiting them in turn takes about as long as the slowest: 100, 300 and 200 ms make 300, not
    // 600.
    auto users = universalUsers(uid, password, q);
    auto groups = universalGroups(FeatureFlags::instance().flags().groupChat, uid, password, q);
    UniversalSourceOutcome<QList<UserSearchEntry>> userOutcome = co_await whileAlive(this, std::move(users));
    UniversalSourceOutcome<GroupSearchPage> groupOutcome = co_await whileAlive(this, std::move(groups));
    QList<LocalMessageSearchResult> hits;
    // A failing local search is logged and counts as no hits, so the server results are still
    // shown.
    try {
        hits = co_await whileAlive(this, std::move(local));
    } catch (const std::exception& e) {
        qCWarning(lcUniversalSearch).noquote() << "UniversalSearch: local search failed" << e.what();
    }

    // This check comes first because m_loading and the progress bar now belong to the newer search
    // and must not be reset here.
    if (seq != m_searchSeq) co_return;
    // The field was edited during the wait but no newer search has begun. The answers no longer
    // fit the text, so they are dropped and only the progress display ends.
    if (m_controller->text().trimmed() != q) {
        m_loading = false;
        m_progress->setVisible(false);
        Q_EMIT searchSettled();
        co_return;
    }
    // If both server sources were refused, the users' error is the one shown.
    const std::optional<ApiError> apiError = userOutcome.apiError ? userOutcome.apiError : groupOutcome.apiError;
    // One failing server source empties both server lists, and both tabs then show the error. The
    // local hits don't depend on the server and are kept.
    const bool failed = apiError || userOutcome.failed || groupOutcome.failed;
    m_query = q;
    m_users = failed ? QList<UserSearchEntry>{} : userOutcome.value;
    m_groups = failed ? QList<GroupSearchEntry>{} : groupOutcome.value.groups;
    m_groupsHasMore = !failed && groupOutcome.value.hasMore;
    m_localResults = hits;
    if (apiError)
        m_error = localizeApiError(this, *apiError);
    else if (failed)
        m_error = AppLocalizations::forContext(this).groupEssenceLoadFailed();
    else
        m_error.reset();
    // Must come before renderAll(), which sets the progress bar from it.
    m_loading = false;
    renderAll();
    Q_EMIT searchSettled();
}

// Fetches the next page of groups for the current query and appends it to the list. A failure
// leaves the rows and m_groupsHasMore as they were, so scrolling near the end again can retry.
QCoro::Task<> UniversalSearchScreen::loadMoreGroups()
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // Scrolling triggers this many times in a row; the loading flag lets one request through at a
    // time.
    if (m_loadingMoreGroups || !m_groupsHasMore || !uid || !password) co_return;
    // A page asked for under an older search is not appended to a newer one's list.
    const int seq = m_searchSeq;
    m_loadingMoreGroups = true;
    if (m_groupsFooter) m_groupsFooter->setState(true, m_groupsHasMore);
    // The number of groups already held is the offset of the next page: with 20 loaded, the
    // request starts at 20.
    const ApiResult<GroupSearchPage> fetched = co_await whileAlive(
        this, OvApiClient::instance().groups().searchGroups(*uid, *password, m_query, m_groups.size()));
    // Reset before any of the exits below, and before appendGroupRows(), which builds the new
    // footer from this flag.
    m_loadingMoreGroups = false;
    if (!fetched.ok()) {
        const ApiError& error = fetched.error();
        QString failure;
        // As in search(), refusals by the server and expired sessions are explained, while other
        // failures are logged and get a general message.
        if (error.code == ApiErrorCode::server || error.code == ApiErrorCode::tokenExpired) {
            failure = localizeApiError(this, error);
        } else {
            qCCritical(lcUniversalSearch).noquote() << "UniversalSearch: load more groups failed" << error.toString();
            failure = AppLocalizations::forContext(this).convOperationFailed();
        }
        if (m_groupsFooter) m_groupsFooter->setState(false, m_groupsHasMore);
        OrvaneSnackbarService::instance().show(failure, SnackbarType::error);
        co_return;
    }
    const GroupSearchPage& page = *fetched;
    if (seq != m_searchSeq) {
        qCDebug(lcUniversalSearch) << "UniversalSearch: a page of an older search was dropped";
        // The list on display may have been drawn while this request was running, with its footer
        // in the loading state, so the footer is set back.
        if (m_groupsFooter) m_groupsFooter->setState(false, m_groupsHasMore);
        co_return;
    }
    // Taken before the append, so that only the new rows are built: 20 groups and a page of 20
    // more add rows 20 to 39.
    const qsizetype from = m_groups.size();
    m_groups.append(page.groups);
    // Must be current before the rows are added, as it decides whether a new footer follows them.
    m_groupsHasMore = page.hasMore;
    appendGroupRows(from);
}

// --- drawing ------------------------------------------------------------------------

void UniversalSearchScreen::renderAll()
{
    m_progress->setVisible(m_loading);
    renderUsers();
    renderGroups();
    renderMessages();
}

// Shows the page that stands in for an empty list. The key describes what the page says, and the
// page is rebuilt only when the key changes. A server error takes precedence, but only on
// server-backed tabs, so the messages tab never shows one.
void UniversalSearchScreen::showPlaceholder(TabView& v, bool serverBacked)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QString key;
    if (serverBacked && m_error && !m_query.isEmpty())
        key = QStringLiteral("error:") + *m_error;
    else if (m_query.isEmpty())
        key = QStringLiteral("empty");
    else if (universalCharacters(m_query) < m_minQueryLength)
        key = QStringLiteral("short:") + QString::number(m_minQueryLength);
    else
        key = QStringLiteral("none");
    if (key != v.placeholderKey || !v.placeholderPage) {
        QPointer<UniversalSearchScreen> self(this);
        const auto pull = [self]() -> QCoro::Task<void> {
            if (self) co_await whileAlive(self, self->search(self->m_controller->text()));
        };
        QWidget* page = nullptr;
        // Both point into the page about to be replaced, and emptyState() and errorState() hand
        // them out.
        v.empty = nullptr;
        v.error = nullptr;
        if (key.startsWith(QStringLiteral("error:"))) {
            v.error = new ErrorState(
                l10n.groupEssenceLoadFailed(), *m_error,
                [self] {
                    if (self) self->refresh();
                },
                l10n.convRetry());
            v.error->setObjectName(QStringLiteral("universalSearchError"));
            auto* pullable = new PullToRefresh(v.error, pull, true, v.stack);
            // The view is pulled, never scrolled.
            if (pullable->scrollArea()) pullable->scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            page = pullable;
        } else {
            EmptyState::Params params;
            params.fill = true;
            if (key == u"empty") {
                params.icon = kitGlyphIcon(KitGlyph::search, KitRole::onSurfaceVariant);
                params.title = l10n.univSearchEnterKeywords();
            } else if (key == u"none") {
                params.icon = kitGlyphIcon(KitGlyph::searchOff, KitRole::onSurfaceVariant);
                params.title = l10n.univSearchNoResults();
            } else {
                // What remains here is the key for a query that is too short.
                params.icon = kitGlyphIcon(KitGlyph::keyboard, KitRole::onSurfaceVariant);
                params.title = l10n.univSearchMinLength(QString::number(m_minQueryLength));
            }
            v.empty = new EmptyState(params);
            // Short texts stay on one line.
            v.empty->content()->setMinimumWidth(std::min(320, std::max(0, width() - 32)));
            v.empty->setObjectName(QStringLiteral("universalSearchEmpty"));
            page = new PullToRefresh(v.empty, pull, false, v.stack);
        }
        v.stack->addWidget(page);
        // The stack does not delete a page it gives up. The deletion is deferred because this can
        // run inside the old page's own handler: Retry with a text that is now too short comes
        // back here before the click has finished.
        if (v.placeholderPage) {
            v.stack->removeWidget(v.placeholderPage);
            v.placeholderPage->deleteLater();
        }
        v.placeholderPage = page;
        v.placeholderKey = key;
    }
    v.stack->setCurrentWidget(v.placeholderPage);
}

// Rebuilds the users tab from m_users, or shows the placeholder when there are none.
void UniversalSearchScreen::renderUsers()
{
    TabView& v = m_userView;
    v.list->clear();
    // The note was a row widget and went with the cleared rows, so the pointer must not be kept.
    m_userCapNote = nullptr;
    if (m_users.isEmpty()) {
        showPlaceholder(v, true);
        return;
    }
    for (qsizetype i = 0; i < m_users.size(); ++i) {
        const UserSearchEntry& user = m_users.at(i);
        auto* item = new QListWidgetItem(v.list);
        item->setSizeHint(QSize(0, kUniversalRowHeight));
        item->setData(kUniversalItemIndexRole, static_cast<int>(i));
        item->setData(Qt::AccessibleTextRole, user.username);
        v.list->setItemWidget(
            item, SearchResultRows::userRow(
                      user, SearchResultRows::avatarAddress(m_baseUrl, QStringLiteral("user"), user.uid), v.list));
    }
    // From kUserCapNote users on, a last row states how many are shown. It has no item flags and
    // no index, so it can't be selected or opened.
    if (m_users.size() >= kUserCapNote) {
        auto* item = new QListWidgetItem(v.list);
        item->setFlags(Qt::NoItemFlags);
        auto* note =
            new QLabel(AppLocalizations::forContext(this).univSearchUserCap(QString::number(m_users.size())), v.list);
        note->setObjectName(QStringLiteral("universalSearchUserCap"));
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        note->setContentsMargins(16, 8, 16, 8);
        QFont small = note->font();
        small.setPixelSize(12);
        note->setFont(small);
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        note->setPalette(palette);
        item->setSizeHint(QSize(0, 48));
        v.list->setItemWidget(item, note);
        m_userCapNote = note;
    }
    v.stack->setCurrentWidget(v.listPage);
}

void UniversalSearchScreen::renderGroups()
{
    TabView& v = m_groupView;
    // Clearing the list moves its scroll bar, and without this flag the scroll handler could ask
    // for another page during the redraw.
    m_rebuildingGroups = true;
    v.list->clear();
    m_rebuildingGroups = false;
    // The footer went with the cleared rows. A stale pointer would make appendGroupRows() remove a
    // last row that no longer exists.
    m_groupsFooter = nullptr;
    if (m_groups.isEmpty()) {
        showPlaceholder(v, true);
        return;
    }
    appendGroupRows(0);
    v.stack->setCurrentWidget(v.listPage);
}

// Adds rows for the groups from the given index on, both for a full redraw (0) and for a further
// page. The existing rows stay, and so does the reader's place in the list.
void UniversalSearchScreen::appendGroupRows(qsizetype from)
{
    QListWidget* list = m_groupView.list;
    m_rebuildingGroups = true;
    // Scroll events count again once the function returns, after the footer is in place.
    const auto done = qScopeGuard([this] { m_rebuildingGroups = false; });
    if (m_groupsFooter) {
        // The footer is the last row.
        delete list->takeItem(list->count() - 1);
        m_groupsFooter = nullptr;
    }
    for (qsizetype i = from; i < m_groups.size(); ++i) {
        const GroupSearchEntry& group = m_groups.at(i);
        auto* item = new QListWidgetItem(list);
        item->setSizeHint(QSize(0, kUniversalRowHeight + 8));
        item->setData(kUniversalItemIndexRole, static_cast<int>(i));
        item->setData(Qt::AccessibleTextRole, group.groupName);
        list->setItemWidget(
            item, SearchResultRows::groupRow(
                      group, SearchResultRows::avatarAddress(m_baseUrl, QStringLiteral("group"), group.gid), list));
    }
    // The footer is added last and only while more pages exist, which is what lets the next call
    // remove it by taking the last row.
    if (m_groupsHasMore) {
        auto* item = new QListWidgetItem(list);
        item->setFlags(Qt::NoItemFlags);
        item->setSizeHint(QSize(0, 56));
        m_groupsFooter = new LoadMoreFooter(m_loadingMoreGroups, m_groupsHasMore, list);
        m_groupsFooter->setObjectName(QStringLiteral("universalSearchGroupsFooter"));
        list->setItemWidget(item, m_groupsFooter);
    }
}

// Draws the local hits. The placeholder is asked for as not server-backed, so a failed server
// search reads here as no results, not as an error.
void UniversalSearchScreen::renderMessages()
{
    TabView& v = m_messageView;
    v.list->clear();
    if (m_localResults.isEmpty()) {
        showPlaceholder(v, false);
        return;
    }
    for (qsizetype i = 0; i < m_localResults.size(); ++i) {
        const LocalMessageSearchResult& hit = m_localResults.at(i);
        const QString title = SearchResultRows::conversationTitle(hit.roomId);
        auto* item = new QListWidgetItem(v.list);
        item->setSizeHint(QSize(0, kUniversalRowHeight + 8));
        item->setData(kUniversalItemIndexRole, static_cast<int>(i));
        item->setData(Qt::AccessibleTextRole, title);
        v.list->setItemWidget(item, SearchResultRows::messageRow(title, hit.text, v.list, hit.timestamp));
    }
    v.stack->setCurrentWidget(v.listPage);
}

// Opens the page for a clicked row, using the index stored in the item. An index past the end of
// the current results is ignored.
void UniversalSearchScreen::onListClicked(Tab tab, int row)
{
    switch (tab) {
    case Tab::users:
        if (row < m_users.size())
            ConversationNavigation::push(QStringLiteral("/user/") + QString::number(m_users.at(row).uid));
        break;
    case Tab::groups:
        if (row < m_groups.size()) {
            const GroupSearchEntry& group = m_groups.at(row);
            QVariantMap extra;
            extra.insert(QStringLiteral("initialData"), QVariantMap{{QStringLiteral("groupname"), group.groupName}});
            extra.insert(QStringLiteral("groupName"), group.groupName);
            ConversationNavigation::push(QStringLiteral("/group/") + QString::number(group.gid), extra);
        }
        break;
    case Tab::messages:
        if (row < m_localResults.size())
            ConversationNavigation::push(QStringLiteral("/chat/") + m_localResults.at(row).roomId);
        break;
    }
}
