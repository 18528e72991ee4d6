/*
 * Shows forums in a joined and an explore tab, both derived from one fetched list and one set of
 * joined ids. loadForums() fetches the two, drops its result when a newer load has started, and
 * otherwise ends in rebuild(), which picks the visible state, refills the tabs and places the
 * floating button. Loads start in the constructor and again after a pull, a retry, a return to
 * /forum, an accepted create dialog or, in the full style, a visit to a forum. The router is
 * attached on show, not in the constructor.
 */
#include "features/forums/forum_list_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/forums/forum_create_dialog.h"
#include "features/forums/forum_list_tile.h"
#include "features/forums/forum_notification_button.h"
#include "features/forums/forum_quick_strip.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/kit_tab_bar.h"
#include "ui/layout_items.h"
#include "ui/list_skeleton.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/symbol_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcForumList, "ForumScreen")

namespace {

constexpr int kFabSize = 56;
constexpr int kFabMargin = 16;
constexpr int kForumListNoticeMinWidth = 320; // the empty views of the tabs

// Forum ids end up in locations: only plain decimal numbers pass.
bool forumListDecimalId(const QString& text)
{
    // Compiled once, on the first call. An empty text or one of nineteen digits fails; eighteen
    // digits still fit a qint64. Leading zeros pass, so "7" and "007" count as different ids.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    return decimal.match(text).hasMatch();
}

// The id may arrive as a number or as a string; 42 and "42" both come out as "42", so they compare
// equal to a Forum's id. A missing fid or one of another type gives an empty string, which
// loadForums() skips.
QString forumListMembershipId(const OvJson& membership)
{
    const auto it = membership.find("fid");
    if (it == membership.end()) return QString();
    if (it->is_number_integer()) return QString::number(it->get<qint64>());
    if (it->is_string()) return fromStd(it->get<std::string>());
    return QString();
}

void forumListClear(QVBoxLayout* layout)
{
    clearLayoutItems(layout);
}

} // namespace

// The order of building matters: the search button and the bell must exist before either header
// places them, and the body, tab layouts and strip before the first rebuild() uses them.
ForumScreen::ForumScreen(SessionHolder& sessions, bool compact, QWidget* parent) : QWidget(parent), m_compact(compact)
{
    setObjectName(QStringLiteral("forumListScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_search = headerButton("search", l10n.forumListSearch(), QStringLiteral("forumListSearchButton"));
    connect(m_search, &QToolButton::clicked, this, [this] {
        if (AppRouter* router = appRouterOf(this)) router->push(QStringLiteral("/forum/search"));
    });
    m_bell = new ForumNotificationButton(sessions, this);
    root->addWidget(m_compact ? buildCompactHeader() : buildFullHeader());

    m_tabs = createKitTabBar(this);
    m_tabs->setObjectName(QStringLiteral("forumListTabs"));
    m_tabs->addTab(l10n.forumListJoined());
    m_tabs->addTab(l10n.forumListExplore());
    root->addWidget(m_tabs);

    m_errorView = new ErrorState(
        l10n.forumListLoadFailed(), QString(), [this] { loadForums(true); }, l10n.forumListRetry());
    m_errorView->setObjectName(QStringLiteral("forumListError"));

    auto* content = new QWidget();
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    // Only the compact style has a strip; in the full style m_strip stays null, which
    // quickStripShown() and rebuild() test for. It starts hidden until a load has brought enough
    // forums.
    if (m_compact) {
        m_strip = new ForumQuickStrip(content);
        m_strip->hide();
        connect(m_strip, &ForumQuickStrip::forumActivated, this, [this](const QString& id) { openForum(id); });
        contentColumn->addWidget(m_strip);
    }
    m_pages = new QStackedWidget(content);
    QPointer<ForumScreen> self(this);
    // Index 0 is joined and 1 is explore, as in the Tab enum and in the order the tabs were added.
    // The tab bar's index is passed straight to the page stack below, so all of these orders must
    // change together.
    for (int i = 0; i < 2; ++i) {
        auto* scroll = new QScrollArea();
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* host = new QWidget(scroll);
        host->setObjectName(i == 0 ? QStringLiteral("forumListJoinedPage") : QStringLiteral("forumListExplorePage"));
        auto* centre = new QHBoxLayout(host);
        centre->setContentsMargins(12, 10, 12, 10);
        // The column grows to the tile's maximum width and the two stretches share what is left,
        // which centres it. On a page 840 wide the margins leave 816, the column takes 540 and 138
        // remains on each side.
        auto* column = new QWidget(host);
        column->setMaximumWidth(ForumListTile::kMaxWidth);
        m_tabLayouts[i] = new QVBoxLayout(column);
        m_tabLayouts[i]->setContentsMargins(0, 0, 0, 0);
        m_tabLayouts[i]->setSpacing(8);
        centre->addStretch(0);
        centre->addWidget(column, 1);
        centre->addStretch(0);
        scroll->setWidget(host);
        m_tabHosts[i] = host;
        // The pull reloads with showLoading false, so the list stays in view instead of giving way
        // to the skeleton. The guarded pointer makes the callback do nothing once the page is
        // gone.
        auto* pull = new PullToRefresh(
            scroll,
            [self]() -> QCoro::Task<void> {
                if (self) co_await whileAlive(self, self->loadForums(false));
            },
            false, m_pages);
        m_pages->addWidget(pull);
    }
    contentColumn->addWidget(m_pages, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    // The third slot has no view: a joined tab without forums gets its notice from rebuildTab(),
    // inside the content.
    m_body = new LoadStateBody({new ListSkeleton(6), m_errorView, nullptr, content}, this);
    root->addWidget(m_body, 1);

    // Created only in the full style and for a signed-in user; otherwise m_fab stays null, which
    // placeFab() checks. It is a child of the page and in no layout, so it floats over the body
    // and has to be positioned by hand.
    if (!m_compact && isSignedIn()) {
        m_fab = new QToolButton(this);
        m_fab->setObjectName(QStringLiteral("forumListCreateButton"));
        m_fab->setIcon(kitGlyphIcon(KitGlyph::add, KitRole::onPrimaryContainer));
        m_fab->setIconSize(QSize(24, 24));
        m_fab->setFixedSize(kFabSize, kFabSize);
        m_fab->setToolTip(l10n.forumListCreate());
        m_fab->setAccessibleName(l10n.forumListCreate());
        m_fab->setCursor(Qt::PointingHandCursor);
        m_fab->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }")
                                 .arg(KitStyle::color(this, KitRole::primaryContainer).name()));
        connect(m_fab, &QToolButton::clicked, this, [this] { createForum(); });
        m_fab->raise();
    }

    rebuild();
    // The coroutine runs at once up to its first real wait and goes on after the returned task is
    // dropped.
    loadForums(true);
}

ForumScreen::~ForumScreen() = default;

bool ForumScreen::isSignedIn()
{
    const AuthState& auth = AuthState::instance();
    return auth.profile().has_value() && auth.uid().has_value();
}

// The button shows an icon alone, so the hint serves both as its tooltip and as its accessible
// name.
QToolButton* ForumScreen::headerButton(const char* symbol, const QString& hint, const QString& name)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Symbols::icon({symbol}, KitRole::onSurface));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    return button;
}

QWidget* ForumScreen::buildFullHeader()
{
    // The first page of its section: nothing lies behind it, so no corner is kept for a way back.
    auto* bar =
        new PageTitleBar(AppLocalizations::forContext(this).forumListTitle(), PageTitleBar::Back::own, QString(), this);
    bar->setObjectName(QStringLiteral("forumListTitleBar"));
    if (bar->backButton()) bar->backButton()->hide();
    bar->addTrailing(m_search);
    bar->addTrailing(m_bell);
    return bar;
}

QWidget* ForumScreen::buildCompactHeader()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("forumListCompactHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 8, 4);
    row->setSpacing(2);
    auto* title = new QLabel(l10n.forumListTitle(), header);
    title->setObjectName(QStringLiteral("forumListCompactTitle"));
    title->setTextFormat(Qt::PlainText);
    // The ignored width keeps a long translated title from forcing the sidebar wider; the title
    // gets what the buttons leave.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 1.45);
    large.setWeight(QFont::DemiBold);
    title->setFont(large);
    row->addWidget(title, 1);
    // Stands in for the floating button of the full style and carries the same object name; a page
    // has at most one of the two.
    if (isSignedIn()) {
        m_add = headerButton("add", l10n.forumListCreate(), QStringLiteral("forumListCreateButton"));
        connect(m_add, &QToolButton::clicked, this, [this] { createForum(); });
        row->addWidget(m_add);
    }
    m_search->setParent(header);
    m_bell->setParent(header);
    row->addWidget(m_search);
    row->addWidget(m_bell);
    return header;
}

QAbstractButton* ForumScreen::searchButton() const
{
    return m_search;
}

QAbstractButton* ForumScreen::addButton() const
{
    return m_compact ? static_cast<QAbstractButton*>(m_add) : static_cast<QAbstractButton*>(m_fab);
}

// --- derived lists ------------------------------------------------------------------------

QList<Forum> ForumScreen::joinedForums() const
{
    // Walks the fetched list, so its order is kept and a joined id without a forum has no effect.
    // With forums 1, 2, 3 and joined ids 3, 1, 9 this gives 1, 3 and exploreForums() gives 2.
    // Before the first load ends both are empty.
    QList<Forum> joined;
    if (!m_forums) return joined;
    for (const Forum& forum : *m_forums) {
        if (m_joinedIds.contains(forum.id)) joined.append(forum);
    }
    return joined;
}

QList<Forum> ForumScreen::exploreForums() const
{
    QList<Forum> others;
    if (!m_forums) return others;
    for (const Forum& forum : *m_forums) {
        if (!m_joinedIds.contains(forum.id)) others.append(forum);
    }
    return others;
}

QList<Forum> ForumScreen::quickStripForums() const
{
    const QList<Forum> joined = joinedForums();
    return joined.isEmpty() ? exploreForums() : joined;
}

bool ForumScreen::quickStripShown() const
{
    // The minimum is checked against the list the strip would really show, so a user with no
    // joined forum is measured by the others.
    return m_strip && !m_loading && !m_error && quickStripForums().size() >= ForumQuickStrip::kMinimumForums;
}

QList<ForumListTile*> ForumScreen::tiles(Tab tab) const
{
    QList<ForumListTile*> found;
    for (ForumListTile* tile : m_tabHosts[int(tab)]->findChildren<ForumListTile*>()) {
        // isHidden() looks at the tile's own state, so tiles on the tab that is not in front still
        // count; isVisible() would leave them out.
        if (!tile->isHidden()) found.append(tile);
    }
    return found;
}

QWidget* ForumScreen::tabPage(Tab tab) const
{
    return m_tabHosts[int(tab)];
}

void ForumScreen::setTab(Tab tab)
{
    m_tabs->setCurrentIndex(int(tab));
}

// --- loading ------------------------------------------------------------------------------

QCoro::Task<> ForumScreen::loadForums(bool showLoading)
{
    // Each load takes a number and compares it after its waits. If load 2 starts while load 1 is
    // waiting, load 1 finds 1 against 2 and leaves without touching the lists or emitting
    // loadFinished().
    const quint64 seq = ++m_loadSeq;
    // Only ever raised here, not lowered: a quiet load that overtakes the first one must leave the
    // skeleton up until it has a result itself.
    if (showLoading) m_loading = true;
    m_error.reset();
    rebuild();
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    OvApiClient& api = OvApiClient::instance();
    // Both requests are started before the first wait, so they run side by side and not one after
    // the other.
    auto forumsTask = api.forums().getForumList();
    std::optional<QCoro::Task<QList<OvJson>>> membershipsTask;
    // Memberships need a uid and a password, whereas isSignedIn() asks for a profile and a uid.
    // Without the request the joined set is empty and each forum falls under explore.
    if (uid && password) membershipsTask.emplace(api.forums().getMyMemberships(*uid, *password));
    // A list that could not be read shows as no forums (the request logs why).
    const QList<Forum> forums = (co_await whileAlive(this, std::move(forumsTask))).valueOr({});
    QList<OvJson> memberships;
    if (membershipsTask) memberships = co_await whileAlive(this, std::move(*membershipsTask));
    if (seq != m_loadSeq) co_return; // a newer load took over

    QList<Forum> openable;
    // The first forum with a given id wins and the order is kept: ids 5, 7, 5, abc leave 5 and 7.
    QSet<QString> seen;
    for (const Forum& forum : forums) {
        // A forum that has no decimal id cannot be opened: it gets no tile.
        if (!forumListDecimalId(forum.id) || seen.contains(forum.id)) continue;
        seen.insert(forum.id);
        openable.append(forum);
    }
    QSet<QString> joined;
    for (const OvJson& membership : std::as_const(memberships)) {
        const QString fid = forumListMembershipId(membership);
        if (!fid.isEmpty()) joined.insert(fid);
    }
    // Both lists derive from this pair, so the two are replaced together with no wait between
    // them, and before rebuild() reads them. The signal comes last, when the result is already in
    // the widgets.
    m_forums = openable;
    m_joinedIds = joined;
    m_loading = false;
    rebuild();
    Q_EMIT loadFinished();
}

// --- view ---------------------------------------------------------------------------------

void ForumScreen::rebuild()
{
    // Runs at the start and at the end of a load. A quiet load therefore refills the tabs twice,
    // first from the old data, so no pointer to a tile should be kept across a load.
    m_body->setState(LoadStateBody::stateFor(m_loading, m_error.has_value(), false));
    if (m_body->state() == LoadStateBody::State::content) {
        rebuildTab(Tab::joined);
        rebuildTab(Tab::explore);
    }
    if (m_strip) {
        const bool shown = quickStripShown();
        if (shown) m_strip->setForums(quickStripForums());
        m_strip->setVisible(shown);
    }
    placeFab();
}

void ForumScreen::rebuildTab(Tab tab)
{
    QVBoxLayout* layout = m_tabLayouts[int(tab)];
    QWidget* column = layout->parentWidget();
    forumListClear(layout);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QColor muted = KitStyle::color(this, KitRole::onSurfaceVariant);
    const QList<Forum> forums = tab == Tab::joined ? joinedForums() : exploreForums();
    // Asked before the empty list, so a signed-out user is offered the login and not told that no
    // forum was joined. The explore tab has no notice and simply stays blank when it has no
    // forums.
    if (tab == Tab::joined && !isSignedIn()) {
        auto* login = new KitButton(KitButton::Kind::filled, l10n.forumListLogIn());
        login->setObjectName(QStringLiteral("forumListLogIn"));
        connect(login, &QAbstractButton::clicked, this, [this] {
            if (AppRouter* router = appRouterOf(this)) router->go(QStringLiteral("/login"));
        });
        auto* empty = new EmptyState({Symbols::icon({"lock"}, muted), l10n.forumListSignInTitle(),
                                      l10n.forumListSignInBody(), login, false, false},
                                     column);
        empty->setObjectName(QStringLiteral("forumListSignInPrompt"));
        empty->content()->setMinimumWidth(kForumListNoticeMinWidth); // wrapped lines stay whole
        layout->addWidget(empty);
        layout->addStretch(1);
        return;
    }
    if (tab == Tab::joined && forums.isEmpty()) {
        auto* empty = new EmptyState(
            {Symbols::icon({"forum"}, muted), l10n.forumListNoneJoined(), QString(), nullptr, false, false}, column);
        empty->setObjectName(QStringLiteral("forumListNoneJoined"));
        empty->content()->setMinimumWidth(kForumListNoticeMinWidth);
        layout->addWidget(empty);
        layout->addStretch(1);
        return;
    }
    for (const Forum& forum : forums) {
        auto* tile = new ForumListTile(forum, column);
        // The handler outlives this loop, so it keeps its own copy of the id and not a reference
        // to the forum.
        const QString id = forum.id;
        connect(tile, &ForumListTile::clicked, this, [this, id] { openForum(id); });
        layout->addWidget(tile);
    }
    // Takes up the spare height, so a few tiles stay at the top and are not spread over the page.
    layout->addStretch(1);
}

void ForumScreen::placeFab()
{
    if (!m_fab) return;
    // Measured from the bottom right corner: on a page of 800 by 600 the button goes to 800 - 56 -
    // 16 = 728 and 600 - 56 - 16 = 528. Each resize has to repeat this.
    m_fab->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin);
    m_fab->raise();
}

void ForumScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

// --- navigation ---------------------------------------------------------------------------

void ForumScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Tried again on each show until a router is found.
    if (!m_routerAttached) attachRouter();
}

void ForumScreen::attachRouter()
{
    AppRouter* router = appRouterOf(this);
    if (!router) {
        qCDebug(lcForumList) << "ForumScreen: attach router listener failed";
        return;
    }
    // Set only once a router was found; from then on it prevents a second connection, which would
    // run the handler twice for each change.
    m_routerAttached = true;
    m_router = router;
    m_lastPath = router->currentPath();
    connect(router, &AppRouter::locationChanged, this, &ForumScreen::onLocationChanged);
}

void ForumScreen::onLocationChanged(const QString& location)
{
    const QString path = location.section(u'?', 0, 0);
    const std::optional<QString> last = m_lastPath;
    m_lastPath = path;
    // Reloads quietly on coming back from another path, such as /forum/12 to /forum. A change from
    // /forum to /forum?x=1 leaves the path equal and loads nothing.
    if (path == u"/forum" && last && *last != u"/forum") loadForums(false);
}

// The id is taken by value because the coroutine may outlive the caller's string.
QCoro::Task<> ForumScreen::openForum(QString forumId)
{
    if (!forumListDecimalId(forumId)) co_return;
    AppRouter* router = appRouterOf(this);
    if (!router) co_return;
    const QString location = QStringLiteral("/forum/") + forumId;
    if (m_compact) {
        router->go(location);
        co_return;
    }
    co_await whileAlive(this, router->push(location));
    // The user may have joined or left the forum in the meantime, so the tabs are refreshed once
    // the push has ended. Should the location change start a load as well, the load number lets
    // only the newer one through.
    co_await whileAlive(this, loadForums(false));
}

QCoro::Task<> ForumScreen::createForum()
{
    const bool accepted = co_await whileAlive(this, showCreateForumDialog(this));
    // A cancelled dialog costs no request.
    if (accepted) co_await whileAlive(this, loadForums(false));
}
