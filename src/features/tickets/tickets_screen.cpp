/*
 * Shows a list of tickets, either the user's own or the staff queue, and keeps it current. Every
 * trigger, be it the first show, the refresh button, a pull, the timer, an inbox change, a new
 * filter or a closed thread, ends in load(). That asks the server, replaces m_tickets, rebuilds
 * the tiles and lets showState() pick the view; resolveNames() then fills in missing names and
 * rebuilds again. Loads may overlap, so each takes a number from m_loadSeq and only the newest may
 * change the list.
 */
#include "features/tickets/tickets_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/session.h"
#include "chat/ticket_inbox_service.h"
#include "features/support/ticket_compose_sheet.h"
#include "features/tickets/ticket_detail_screen.h"
#include "features/tickets/ticket_filter_sheet.h"
#include "features/tickets/ticket_list_tile.h"
#include "features/tickets/ticket_symbols.h"
#include "session/auth_state.h"
#include "shell/route_page_completer.h"
#include "ui/admin_page_kit.h"
#include "ui/empty_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/load_state_body.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/text_controller.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace {

constexpr int kQueueBarHeight = 104;
constexpr int kComposeButtonSize = 56;
// These strings are compared with m_sort and also sent as the sort argument of fetchTicketQueue(),
// so changing one changes the request too.
const QString kSortPriority = QStringLiteral("priority");
const QString kSortTime = QStringLiteral("time");

// A missing name, an empty one and one made of spaces all count as blank.
bool listBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// One half of a two-part switch.
QPushButton* segmentButton(const QString& label, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(34);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// Puts the buttons into one exclusive group, which makes them a switch: checking one unchecks the
// other. A click on the checked half leaves it checked but still emits clicked, so the handlers
// must cope with a choice that is already in force.
QWidget* segmentRow(const QList<QPushButton*>& buttons, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("ticketSegments"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(
        QStringLiteral("#ticketSegments { border: 1px solid %1; border-radius: 17px; }"
                       "QPushButton { border: none; border-radius: 16px; background: transparent; padding: 0 12px; "
                       "color: %3; } QPushButton:checked { background: %2; }")
            .arg(KitStyle::color(parent, KitRole::outline).name(),
                 KitStyle::color(parent, KitRole::secondaryContainer).name(),
                 KitStyle::color(parent, KitRole::onSurface).name()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(row);
    group->setExclusive(true);
    for (QPushButton* button : buttons) {
        button->setParent(row);
        group->addButton(button);
        layout->addWidget(button);
    }
    return row;
}

} // namespace

TicketsScreen::TicketsScreen(SessionHolder& sessions, bool queueMode, QWidget* parent)
    : QWidget(parent), m_sessions(sessions), m_queueMode(queueMode)
{
    setObjectName(queueMode ? QStringLiteral("ticketQueueScreen") : QStringLiteral("myTicketsScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new PageTitleBar(queueMode ? l10n.ticketsQueue() : l10n.ticketsMine(), PageTitleBar::Back::router,
                                 QString(), this);
    bar->titleLabel()->setObjectName(QStringLiteral("ticketsTitle"));
    m_refresh = new QToolButton(bar);
    m_refresh->setObjectName(QStringLiteral("ticketsRefresh"));
    m_refresh->setAutoRaise(true);
    m_refresh->setIcon(ticketSymbolIcon(QStringLiteral("refresh")));
    m_refresh->setIconSize(QSize(22, 22));
    m_refresh->setToolTip(l10n.ticketsRefresh());
    m_refresh->setAccessibleName(l10n.ticketsRefresh());
    QPointer<TicketsScreen> self(this);
    connect(m_refresh, &QToolButton::clicked, this, [self] {
        if (!self) return;
        // The coroutine starts running at the call and goes on after the task object is dropped;
        // Q_UNUSED only quiets the warning about the unused variable.
        QCoro::Task<void> loading = self->load();
        Q_UNUSED(loading)
    });
    bar->addTrailing(m_refresh);
    column->addWidget(bar);
    // This runs before m_body exists, so buildQueueBar() must not call showState().
    if (queueMode) column->addWidget(buildQueueBar());

    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->load());
    };
    // A failed load keeps the tickets shown: the page has no failure view.
    LoadStateBody::Views views;
    views.loading = new QWidget();
    auto* centre = new QVBoxLayout(views.loading);
    centre->addWidget(new InlineLoadingIndicator(32, 0, views.loading), 0, Qt::AlignCenter);
    views.loading->setObjectName(QStringLiteral("ticketsLoading"));

    auto* empty = new EmptyState({ticketSymbolIcon(QStringLiteral("inbox"), KitRole::onSurfaceVariant),
                                  l10n.ticketsEmpty(), QString(), nullptr, false, true});
    empty->setObjectName(QStringLiteral("ticketsEmpty"));
    views.empty = new PullToRefresh(empty, pull, false);

    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("ticketsList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows sit in a centred column at most 540 wide.
    auto* host = new QWidget(scroll);
    auto* centring = new QHBoxLayout(host);
    // The bottom margin lets the last row scroll clear of the compose button: its size of 56 plus
    // its 16 from the edge make 72, and 16 more are left as a gap.
    centring->setContentsMargins(12, 8, 12, 88);
    centring->addStretch(0);
    auto* rows = new QWidget(host);
    rows->setMaximumWidth(540);
    rows->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    // This stretch stays the last item and holds a short list at the top. Tiles are inserted in
    // front of it.
    m_rows->addStretch(1);
    centring->addWidget(rows, 1);
    centring->addStretch(0);
    scroll->setWidget(host);
    views.content = new PullToRefresh(scroll, pull, false);

    views.noAccess = new AdminEmptyState(AppLocalizations::forContext(this).pendingForumsNoAccess(),
                                         ticketSymbolIcon(QStringLiteral("person"), KitRole::onSurfaceVariant));
    views.noAccess->setObjectName(QStringLiteral("ticketsNoAccess"));
    m_body = new LoadStateBody(views, this);
    column->addWidget(m_body, 1);

    // In the queue there is no compose button and m_compose stays null. The button floats over the
    // list outside any layout, and being created after m_body it is stacked above it.
    if (!queueMode) {
        m_compose = new QToolButton(this);
        m_compose->setObjectName(QStringLiteral("ticketsCompose"));
        m_compose->setIcon(ticketSymbolIcon(QStringLiteral("add_comment"), KitRole::onPrimaryContainer));
        m_compose->setIconSize(QSize(24, 24));
        m_compose->setFixedSize(kComposeButtonSize, kComposeButtonSize);
        m_compose->setToolTip(l10n.ticketsCompose());
        m_compose->setAccessibleName(l10n.ticketsCompose());
        m_compose->setCursor(Qt::PointingHandCursor);
        m_compose->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }")
                                     .arg(KitStyle::color(this, KitRole::primaryContainer).name()));
        connect(m_compose, &QToolButton::clicked, this, [self] {
            if (!self) return;
            QCoro::Task<void> composing = self->openCompose();
            Q_UNUSED(composing)
        });
        placeComposeButton();
    }

    // A change of account or role is drawn at once.
    connect(&AuthState::instance(), &AuthState::changed, this, &TicketsScreen::showState);
    // The counters learn of new replies first; the list follows after the frame.
    connect(&m_sessions, &SessionHolder::ticketInboxChanged, this, [self] {
        QTimer::singleShot(0, self, [self] {
            if (self) self->refreshTick();
        });
    });
    m_refreshTimer.setInterval(kRefreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TicketsScreen::refreshTick);
    m_refreshTimer.start();

    // Needs m_body and m_rows, so it comes after all the building. It gives the body a state
    // before load() starts.
    showState();
    QCoro::Task<void> loading = load();
    Q_UNUSED(loading)
}

TicketsScreen::~TicketsScreen()
{
    m_closed = true;
}

// Builds the scope switch, the sort switch and the filter button with its badge. It is called in
// queue mode only, so the pointers it sets have to be tested wherever both modes can arrive.
// syncQueueControls() comes last because it touches all of them.
QWidget* TicketsScreen::buildQueueBar()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ticketQueueBar"));
    bar->setFixedHeight(kQueueBarHeight);
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(16, 6, 16, 8);
    rows->setSpacing(8);

    auto* queue = segmentButton(l10n.ticketsQueue(), bar);
    queue->setObjectName(QStringLiteral("ticketScopeQueue"));
    auto* all = segmentButton(l10n.ticketsAll(), bar);
    all->setObjectName(QStringLiteral("ticketScopeAll"));
    m_scopeQueueButton = queue;
    m_scopeAllButton = all;
    connect(queue, &QPushButton::clicked, this, [this] { setScopeAll(false); });
    connect(all, &QPushButton::clicked, this, [this] { setScopeAll(true); });
    rows->addWidget(segmentRow({queue, all}, bar));

    auto* sortLine = new QHBoxLayout();
    sortLine->setSpacing(8);
    auto* byPriority = segmentButton(l10n.ticketsSortPriority(), bar);
    byPriority->setObjectName(QStringLiteral("ticketSortPriority"));
    byPriority->setIcon(ticketSymbolIcon(QStringLiteral("flag")));
    auto* byTime = segmentButton(l10n.ticketsSortRecent(), bar);
    byTime->setObjectName(QStringLiteral("ticketSortTime"));
    byTime->setIcon(ticketSymbolIcon(QStringLiteral("schedule")));
    m_sortPriorityButton = byPriority;
    m_sortTimeButton = byTime;
    connect(byPriority, &QPushButton::clicked, this, [this] { setSort(kSortPriority); });
    connect(byTime, &QPushButton::clicked, this, [this] { setSort(kSortTime); });
    sortLine->addWidget(segmentRow({byPriority, byTime}, bar), 1);

    m_filterButton = new QToolButton(bar);
    m_filterButton->setObjectName(QStringLiteral("ticketFilterButton"));
    m_filterButton->setAutoRaise(true);
    m_filterButton->setIcon(ticketSymbolIcon(QStringLiteral("tune")));
    m_filterButton->setIconSize(QSize(22, 22));
    m_filterButton->setFixedSize(40, 36);
    m_filterButton->setToolTip(l10n.ticketsFilter());
    m_filterButton->setAccessibleName(l10n.ticketsFilter());
    QPointer<TicketsScreen> self(this);
    connect(m_filterButton, &QToolButton::clicked, this, [self] {
        if (!self) return;
        QCoro::Task<void> filtering = self->openFilters();
        Q_UNUSED(filtering)
    });
    m_filterBadge = new QLabel(m_filterButton);
    m_filterBadge->setObjectName(QStringLiteral("ticketFilterBadge"));
    m_filterBadge->setAlignment(Qt::AlignCenter);
    QFont small = m_filterBadge->font();
    small.setPointSizeF(small.pointSizeF() * 0.7);
    small.setBold(true);
    m_filterBadge->setFont(small);
    m_filterBadge->setFixedSize(15, 15);
    m_filterBadge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 7px; }")
            .arg(KitStyle::color(this, KitRole::primary).name(), KitStyle::color(this, KitRole::onPrimary).name()));
    // The badge is a child of the button and outside any layout. With the button fixed at 40 wide
    // it sits at x 24 and, being 15 wide, ends one pixel short of the right edge.
    m_filterBadge->move(m_filterButton->width() - 16, 1);
    sortLine->addWidget(m_filterButton, 0);
    rows->addLayout(sortLine);
    syncQueueControls();
    return bar;
}

void TicketsScreen::syncQueueControls()
{
    if (!m_queueMode) return;
    // The exclusive group refuses to uncheck its checked button, so when the scope changes from
    // queue to all the first call does nothing and the second checks one and unchecks the other.
    // setChecked() does not emit clicked, so no load starts from here.
    m_scopeQueueButton->setChecked(!m_scopeAll);
    m_scopeAllButton->setChecked(m_scopeAll);
    m_sortPriorityButton->setChecked(m_sort == kSortPriority);
    m_sortTimeButton->setChecked(m_sort == kSortTime);
    const int active = m_filters.activeCount();
    m_filterBadge->setText(QString::number(active));
    m_filterBadge->setVisible(active != 0);
}

QString TicketsScreen::displayName(qint64 uid, const std::optional<QString>& name) const
{
    // The name that came with the ticket wins, then one found earlier by resolveNames(), then the
    // text for an unknown user. uid serves only to look up the second.
    if (!listBlank(name)) return name->trimmed();
    const auto cached = m_names.constFind(uid);
    if (cached != m_names.constEnd()) return *cached;
    return AppLocalizations::forContext(this).ticketsUnknownUser();
}

QList<TicketListTile*> TicketsScreen::tiles() const
{
    QList<TicketListTile*> found;
    for (int i = 0; i < m_rows->count(); ++i) {
        // The trailing stretch has no widget, so the cast gives null and it is skipped.
        if (auto* tile = qobject_cast<TicketListTile*>(m_rows->itemAt(i)->widget())) found << tile;
    }
    return found;
}

TicketListTile* TicketsScreen::tileFor(qint64 ticketId) const
{
    for (TicketListTile* tile : tiles()) {
        if (tile->ticket().id == ticketId) return tile;
    }
    return nullptr;
}

bool TicketsScreen::showsEmptyState() const
{
    return m_body->state() == LoadStateBody::State::empty;
}

bool TicketsScreen::showsNoAccess() const
{
    return m_body->state() == LoadStateBody::State::noAccess;
}

QAbstractButton* TicketsScreen::sortButton(const QString& sort) const
{
    return sort == kSortTime ? m_sortTimeButton : m_sortPriorityButton;
}

QString TicketsScreen::filterBadgeText() const
{
    // isHidden() tells whether the badge itself was hidden. isVisible() would also be false while
    // the whole screen is not shown yet.
    return m_filterBadge && !m_filterBadge->isHidden() ? m_filterBadge->text() : QString();
}

void TicketsScreen::showState()
{
    // Missing admin rights in the queue override everything else, even tickets already loaded. The
    // user's own list is always allowed here.
    const bool allowed = !m_queueMode || AuthState::instance().isAdmin();
    m_body->setState(allowed ? LoadStateBody::stateFor(m_loading, false, m_tickets.isEmpty())
                             : LoadStateBody::State::noAccess);
    if (m_filterButton) m_filterButton->setEnabled(allowed);
}

// Makes all tiles anew from m_tickets, as a tile cannot change its texts. Each tap handler holds
// its own copy of the ticket, so it does not depend on m_tickets, which the next load replaces.
// Inserting from index 0 upwards keeps the order of the answer and leaves the stretch last.
void TicketsScreen::rebuildList()
{
    clearLayoutItems(m_rows, 1);
    QPointer<TicketsScreen> self(this);
    const TicketListTile::DisplayName name = [self](qint64 uid, const std::optional<QString>& given) {
        return self ? self->displayName(uid, given) : QString();
    };
    int index = 0;
    for (const SupportTicket& ticket : std::as_const(m_tickets)) {
        auto* tile = new TicketListTile(ticket, m_queueMode, name, [self, ticket] {
            if (!self) return;
            QCoro::Task<void> opening = self->openDetail(ticket);
            Q_UNUSED(opening)
        });
        m_rows->insertWidget(index++, tile);
    }
}

// Fetches the list and shows it. A silent load changes neither the view while it waits nor says
// anything on failure; the other kind shows the loading state and reports a failure in a snackbar.
// loadFinished is emitted on every exit except the one for a closed screen, also when access is
// refused or the answer is outdated.
QCoro::Task<void> TicketsScreen::load(bool silent)
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // The queue is for staff only: anyone else is told so and nothing is asked.
    const bool allowed = uid && password && (!m_queueMode || auth.isAdmin());
    if (!allowed) {
        m_loading = false;
        showState();
        Q_EMIT loadFinished();
        co_return;
    }
    // Loads can overlap, for example when the sort order is changed during a refresh. If the first
    // holds 7 and the second 8, the answer to 7 finds m_loadSeq at 8 and is dropped, whichever
    // arrives first.
    const quint64 seq = ++m_loadSeq;
    if (!silent) {
        m_loading = true;
        showState();
    }
    std::optional<QList<SupportTicket>> answer;
    if (m_queueMode) {
        const std::optional<qint64> creator = m_filters.creatorUid;
        const std::optional<TicketPriority> priority = m_filters.priority;
        const std::optional<TicketType> type = m_filters.type;
        const QString sort = m_sort;
        answer = co_await whileAlive(this, OvApiClient::instance().tickets().fetchTicketQueue(
                                               *uid, *password, creator, m_scopeAll, priority, sort, type));
    } else {
        answer = co_await whileAlive(this, OvApiClient::instance().tickets().fetchMyTickets(*uid, *password));
    }
    if (m_closed) co_return;
    // A newer load is under way: its answer is the one to show.
    if (seq != m_loadSeq) {
        Q_EMIT loadFinished();
        co_return;
    }
    // Silent loads clear this too: one that overtook a visible load must end the loading state,
    // because the overtaken load returns above without doing so.
    m_loading = false;
    // No value means the request failed. An empty list is a valid answer and clears the rows.
    if (answer) {
        m_tickets = *answer;
        rebuildList();
    } else if (!silent) {
        // The tickets shown stay; only a load the user asked for says it failed.
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).ticketsLoadFailed());
    }
    showState();
    Q_EMIT loadFinished();
    if (answer) {
        QCoro::Task<void> naming = resolveNames();
        Q_UNUSED(naming)
    }
}

// Looks up users whose name did not come with the ticket. The ids are collected before the first
// wait, because a later load may replace m_tickets meanwhile. Each id is listed once: two tickets
// filed by user 5 and a third assigned to 5, all without names, give one request.
QCoro::Task<void> TicketsScreen::resolveNames()
{
    QList<qint64> ids;
    for (const SupportTicket& ticket : std::as_const(m_tickets)) {
        if (listBlank(ticket.creatorName) && !ids.contains(ticket.uid)) ids << ticket.uid;
        if (ticket.assigneeUid && listBlank(ticket.assigneeName) && !ids.contains(*ticket.assigneeUid))
            ids << *ticket.assigneeUid;
    }
    for (const qint64 id : std::as_const(ids)) {
        // Tested inside the loop, since another run may have found the name while this one was
        // waiting.
        if (m_names.contains(id)) continue;
        const std::optional<UserProfile> profile =
            co_await whileAlive(this, OvApiClient::instance().users().getUserByUid(id));
        if (m_closed) co_return;
        // A failed lookup or an empty username is not stored, so the next successful load asks
        // again.
        if (profile && !profile->username.isEmpty()) {
            m_names.insert(id, profile->username);
            rebuildList();
        }
    }
}

void TicketsScreen::refreshTick()
{
    // Skips a turn while the loading state is shown. Silent loads do not set m_loading, so two of
    // them can overlap and the sequence number sorts them out.
    if (m_closed || m_loading) return;
    QCoro::Task<void> loading = load(true);
    Q_UNUSED(loading)
}

// ticket is taken by value so that the coroutine has its own copy during the long wait; the tile
// that was tapped may be rebuilt in that time.
QCoro::Task<void> TicketsScreen::openDetail(SupportTicket ticket)
{
    if (m_thread) co_return;
    TicketDetailScreen* thread =
        TicketDetailScreen::open(this, m_sessions.ticketInbox(), ticket.id, ticket, m_queueMode);
    m_thread = thread;
    const std::shared_ptr<RoutePageCompleter> completer = thread->completer();
    // If the page is already completed the signal has been sent and will not come again, so
    // waiting for it would never end.
    if (!completer->isCompleted()) co_await whileAlive(this, qCoro(completer.get(), &RoutePageCompleter::completed));
    if (m_closed) co_return;
    // Fetches again after the thread closes, so that changes made in it reach the list without the
    // loading view.
    co_await whileAlive(this, load(true));
}

QCoro::Task<void> TicketsScreen::openCompose()
{
    const TicketComposeOptions options;
    const std::optional<qint64> filed =
        co_await whileAlive(this, showTicketComposeSheet(this, TicketType::consult, options));
    // Only whether a ticket was filed matters here. A sheet left without filing costs no request.
    if (m_closed || !filed) co_return;
    co_await whileAlive(this, load(true));
}

QCoro::Task<void> TicketsScreen::openFilters()
{
    const TicketFilters current = m_filters;
    const std::optional<TicketFilters> chosen =
        co_await whileAlive(this, showTicketFilterSheet(this, current, m_queueMode));
    // No value keeps the filters as they were; a chosen set replaces them as a whole.
    if (m_closed || !chosen) co_return;
    m_filters = *chosen;
    syncQueueControls();
    co_await whileAlive(this, load(true));
}

// Choosing the scope already in force only redraws the controls. A real change updates the switch
// first and then loads silently, so the old rows stay until the answer is there.
void TicketsScreen::setScopeAll(bool all)
{
    if (m_scopeAll == all) {
        syncQueueControls();
        return;
    }
    m_scopeAll = all;
    syncQueueControls();
    QCoro::Task<void> loading = load(true);
    Q_UNUSED(loading)
}

// Works as setScopeAll() does: the new m_sort must be stored before load(), which reads it for the
// request.
void TicketsScreen::setSort(const QString& sort)
{
    if (m_sort == sort) {
        syncQueueControls();
        return;
    }
    m_sort = sort;
    syncQueueControls();
    QCoro::Task<void> loading = load(true);
    Q_UNUSED(loading)
}

void TicketsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout looks after the floating button, so each new size has to place it again.
    placeComposeButton();
}

void TicketsScreen::placeComposeButton()
{
    if (!m_compose) return;
    // Keeps 16 pixels to the right and bottom edges: in a screen of 400 by 800 the button goes to
    // 328, 728.
    m_compose->move(width() - kComposeButtonSize - 16, height() - kComposeButtonSize - 16);
}
