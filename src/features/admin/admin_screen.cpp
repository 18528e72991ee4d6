/*
 * Draws the administration hub: a scrolling column of cards that open the admin pages, or a notice
 * when the profile lacks admin access. The constructor calls rebuild, which replaces the whole
 * scaffold and ends in syncCounters; a change of role calls it again. A tap goes through openCard,
 * and for pushed routes on to pushAndReturn, which waits for the page to close and may then
 * refresh a counter. The refresh methods only ask the session's services; syncCounters, run on
 * their change signals, moves the numbers into the badges.
 */
#include "features/admin/admin_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/forum_pending_service.h"
#include "chat/session.h"
#include "chat/ticket_inbox_service.h"
#include "features/admin/admin_file_management_screen.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/wide_screen_helper.h"
#include "ui/admin_page_kit.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_icon.h"
#include "ui/kit_label.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/symbol_icons.h"
#include "ui/text_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kHubInset = 16; // the page's inset on either side
constexpr int kHubGap = 16;   // between cards, rows and the header
constexpr int kHubCardSquare = 52;
constexpr int kHubCardIcon = 28;
constexpr int kHubBadgeMin = 28;
constexpr int kHubRefreshIcon = 22;
constexpr int kHubRefreshSpinner = 20;

// Without a profile this gives an empty string, so rebuild can store it and the changed handler
// can compare it with no separate case for being signed out.
QString hubRole()
{
    const std::optional<UserProfile>& profile = AuthState::instance().profile();
    return profile ? profile->normalizedStat() : QString();
}

bool hubHasAccess()
{
    const std::optional<UserProfile>& profile = AuthState::instance().profile();
    return profile && profile->hasAdminAccess();
}

bool hubIsRoot()
{
    const std::optional<UserProfile>& profile = AuthState::instance().profile();
    return profile && profile->normalizedStat() == u"root";
}

// The cards in rows: as many per row as fit the width the page offers them,
// each as wide as the card rule says; a row is as tall as its tallest card.
class AdminCardGrid final : public QWidget
{
public:
    explicit AdminCardGrid(QWidget* parent) : QWidget(parent) {}

    // The grid owns the card from here on. Nothing is placed or shown here: the next arrange sets
    // the geometry, and the cards appear together with the grid only if they are added before it
    // is first shown, as Qt leaves a child added to a visible parent hidden.
    void addCard(QWidget* card)
    {
        card->setParent(this);
        m_cards.append(card);
    }

    // Places the cards by hand in two passes per row: the first finds the tallest card, the second
    // gives that height to the whole row. With 928 available and cards 456 wide, (928 + 16) / (456
    // + 16) is 2 per row, at x 0 and 472.
    void arrange(int available, int cardWidth)
    {
        m_available = available;
        // Must be set before the loops, since heightOf measures at this width. For a very narrow
        // body both inputs can be negative: -12 for each gives a width of 1 and, as (-12 + 16) /
        // 17 is 0, the minimum of one card per row, which also keeps the loop's step above zero.
        m_cardWidth = std::max(1, cardWidth);
        const int perRow = std::max(1, (m_available + kHubGap) / (m_cardWidth + kHubGap));
        int y = 0;
        for (int first = 0; first < m_cards.size(); first += perRow) {
            const int last = std::min<int>(first + perRow, m_cards.size());
            int rowHeight = 0;
            for (int i = first; i < last; ++i)
                rowHeight = std::max(rowHeight, heightOf(m_cards[i]));
            for (int i = first; i < last; ++i)
                m_cards[i]->setGeometry((i - first) * (m_cardWidth + kHubGap), y, m_cardWidth, rowHeight);
            y += rowHeight + kHubGap;
        }
        // Each row added a gap below itself, so the last one is taken off: two rows of 100 leave y
        // at 232 and the height at 216.
        m_height = m_cards.isEmpty() ? 0 : y - kHubGap;
        // There is no layout to claim the height, so the minimum does it; the scroll content then
        // grows instead of squeezing the cards.
        setMinimumHeight(m_height);
        updateGeometry();
    }

    QSize sizeHint() const override { return QSize(m_available, m_height); }

private:
    // The wrapped title and description make a card's height depend on its width; the plain size
    // hint is only the fallback for a widget without that dependence.
    int heightOf(QWidget* card) const
    {
        return card->hasHeightForWidth() ? card->heightForWidth(m_cardWidth) : card->sizeHint().height();
    }

    QList<QWidget*> m_cards;
    int m_available = 0;
    int m_cardWidth = 1;
    int m_height = 0;
};

// The hub's body: the header and the cards in a scrolling column. It measures
// its own width (the page's column, at most 960) and sizes the cards from it.
class AdminHubBody final : public QWidget
{
public:
    // Header and grid come in without a parent and are taken over by the scroll content's layout,
    // so m_grid points to a descendant of this widget.
    AdminHubBody(QWidget* header, AdminCardGrid* grid) : m_grid(grid)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("adminHubScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget(scroll);
        content->setObjectName(QStringLiteral("adminHubContent"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(kHubInset, kHubInset, kHubInset, kHubInset);
        column->setSpacing(kHubGap);
        column->addWidget(header);
        column->addWidget(grid);
        column->addStretch(1);
        scroll->setWidget(content);
        layout->addWidget(scroll);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Rounding down keeps two cards in a row. If 901 counts as wide, a card may be 426.5 wide:
        // at 426 the grid fits (869 + 16) / 442 = 2, whereas 427 would give 885 / 443 = 1.
        m_grid->arrange(width() - 2 * kHubInset, static_cast<int>(std::floor(AdminScreen::cardWidthFor(width()))));
    }

private:
    AdminCardGrid* m_grid;
};

} // namespace

// ------------------------------------------------------------------ badge

AdminCountBadge::AdminCountBadge(int count, QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("adminCountBadge"));
    setAlignment(Qt::AlignCenter);
    setMinimumSize(kHubBadgeMin, kHubBadgeMin);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // Set before restyle, which picks the colours from it through isAlert.
    m_count = count;
    setText(textFor(count));
    restyle();
}

QString AdminCountBadge::textFor(int count)
{
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

// The style sheet is set again only when the count crosses zero: going from 3 to 5 changes the
// text alone, from 1 to 0 also the colours.
void AdminCountBadge::setCount(int count)
{
    if (count == m_count) return;
    const bool wasAlert = isAlert();
    m_count = count;
    setText(textFor(count));
    if (wasAlert != isAlert()) restyle();
}

// The colours are looked up now and written into the sheet as text, alpha included, so they stay
// as they are until the next call. Half the minimum height as radius, 14 for 28, makes the
// smallest badge round.
void AdminCountBadge::restyle()
{
    const QColor background = KitStyle::color(this, isAlert() ? KitRole::error : KitRole::surfaceContainerHighest);
    const QColor foreground = KitStyle::color(this, isAlert() ? KitRole::onError : KitRole::onSurfaceVariant);
    const QString sheet = QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; padding: 0 8px; }")
                              .arg(background.name(QColor::HexArgb), foreground.name(QColor::HexArgb))
                              .arg(kHubBadgeMin / 2);
    setStyleSheet(sheet);
}

// ------------------------------------------------------------------- card

AdminActionCard::AdminActionCard(const QIcon& icon, const QString& title, const QString& description, QWidget* trailing,
                                 QWidget* parent)
    : QFrame(parent), m_trailing(trailing)
{
    setObjectName(QStringLiteral("adminActionCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(title);
    setAccessibleDescription(description);
    const QColor surface = KitStyle::color(this, KitRole::surfaceContainerLow);
    const QColor hover = KitStyle::color(this, KitRole::surfaceContainerHigh);
    // The id selector keeps the background on the card itself; a rule for QFrame would also match
    // the labels inside, as QLabel is a QFrame.
    setStyleSheet(QStringLiteral("#adminActionCard { background: %1; border-radius: 16px; }"
                                 "#adminActionCard:hover, #adminActionCard:focus { background: %2; }")
                      .arg(surface.name(), hover.name()));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(16);

    auto* square = new QWidget(this);
    square->setObjectName(QStringLiteral("adminCardSquare"));
    square->setFixedSize(kHubCardSquare, kHubCardSquare);
    square->setAttribute(Qt::WA_StyledBackground);
    square->setStyleSheet(QStringLiteral("#adminCardSquare { background: %1; border-radius: 18px; }")
                              .arg(KitStyle::color(this, KitRole::primaryContainer).name()));
    auto* squareLayout = new QHBoxLayout(square);
    squareLayout->setContentsMargins(0, 0, 0, 0);
    squareLayout->addWidget(new KitIcon(icon, kHubCardIcon, KitRole::onPrimaryContainer, square), 0, Qt::AlignCenter);
    row->addWidget(square, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    m_title = kitLabel(title, this, KitRole::onSurface, 1.15, true);
    m_title->setObjectName(QStringLiteral("adminCardTitle"));
    // Wrapping is what gives the card a height that depends on its width, which AdminCardGrid
    // measures.
    m_title->setWordWrap(true);
    titleRow->addWidget(m_title, 1);
    if (trailing) {
        trailing->setParent(this);
        titleRow->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    column->addLayout(titleRow);
    m_description = kitLabel(description, this, KitRole::onSurfaceVariant, 1.0, false);
    m_description->setObjectName(QStringLiteral("adminCardDescription"));
    m_description->setWordWrap(true);
    column->addWidget(m_description);
    row->addLayout(column, 1);

    row->addWidget(new KitIcon(Symbols::icon({"chevron_right"}), 24, KitRole::onSurfaceVariant, this), 0,
                   Qt::AlignVCenter);
}

// Accepting the left press makes this card the receiver of the matching release, wherever the
// pointer is by then; m_pressed remembers that the press began here.
void AdminActionCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

// A tap needs both press and release on the card, so dragging off before letting go cancels it.
// The release of any button ends the remembered press.
void AdminActionCard::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint())) {
        event->accept();
        // Emitted last, with the press already forgotten, since a slot may open a page or replace
        // the cards.
        Q_EMIT tapped();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void AdminActionCard::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier) {
        event->accept();
        Q_EMIT tapped();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ----------------------------------------------------------------- screen

AdminScreen::AdminScreen(SessionHolder& sessions, QWidget* parent) : QWidget(parent), m_sessions(sessions)
{
    setObjectName(QStringLiteral("adminScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();

    // The counters follow the session's services while the hub lives; the
    // services themselves keep running after it is gone.
    connect(&m_sessions, &SessionHolder::forumPendingChanged, this, &AdminScreen::syncCounters);
    connect(&m_sessions, &SessionHolder::ticketInboxChanged, this, &AdminScreen::syncCounters);
    // A change of account or role is drawn at once (a demoted user gets the notice).
    connect(&AuthState::instance(), &AuthState::changed, this, [this] {
        if (hubRole() != m_drawnRole) rebuild();
    });

    // After the first frame: both counters, silently.
    QPointer<AdminScreen> self(this);
    // The zero delay lets the event loop run first. Dropping the tasks does not stop them: a QCoro
    // coroutine starts at once and runs on without its Task object, and the results come back
    // through the signals connected above.
    QTimer::singleShot(0, this, [self] {
        if (!self || !hubHasAccess()) return;
        if (ForumPendingService* pending = self->m_sessions.forumPending()) {
            QCoro::Task<void> forums = pending->refresh();
            Q_UNUSED(forums)
        }
        QCoro::Task<void> tickets = self->refreshPendingTicketCount();
        Q_UNUSED(tickets)
    });
}

AdminScreen::~AdminScreen() = default;

// At a wide 960 the insets and the gap between the cards leave (960 - 32 - 16) / 2 = 456 for each;
// at 400, if that does not count as wide, the single card gets 368.
double AdminScreen::cardWidthFor(double bodyWidth)
{
    if (WideScreenHelper::isWideWithWidth(bodyWidth)) return (bodyWidth - 2 * kHubInset - kHubGap) / 2;
    return bodyWidth - 2 * kHubInset;
}

// Defined here and not inline because the header only forward-declares QToolButton, and turning a
// QPointer into a plain pointer casts from QObject, which needs the full type. Null while the
// notice is shown.
QToolButton* AdminScreen::refreshButton() const
{
    return m_refresh;
}

AdminFileManagementScreen* AdminScreen::fileManagement() const
{
    return m_files;
}

QList<AdminActionCard*> AdminScreen::cards() const
{
    QList<AdminActionCard*> shown;
    for (const QPointer<AdminActionCard>& card : m_cards) {
        if (card) shown.append(card);
    }
    return shown;
}

// m_kinds and m_cards are filled side by side in buildBody, so one index serves both. A kind that
// was not drawn, such as serverSettings for a role other than root, gives null.
AdminActionCard* AdminScreen::card(Card kind) const
{
    const qsizetype index = m_kinds.indexOf(kind);
    return index < 0 ? nullptr : m_cards.value(index).data();
}

void AdminScreen::rebuild()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_drawnRole = hubRole();
    // Emptied first because buildBody appends to both lists; without access they stay empty, which
    // is what showsNoAccess reads.
    m_cards.clear();
    m_kinds.clear();
    m_forumBadge = nullptr;
    m_ticketBadge = nullptr;
    m_refresh = nullptr;
    m_refreshSpinner = nullptr;

    AdminPageScaffold* old = m_scaffold;
    if (hubHasAccess()) {
        auto* refresh = new QToolButton();
        refresh->setObjectName(QStringLiteral("adminHubRefresh"));
        refresh->setAutoRaise(true);
        refresh->setIconSize(QSize(kHubRefreshIcon, kHubRefreshIcon));
        refresh->setToolTip(l10n.adminRetry());
        refresh->setAccessibleName(l10n.adminRetry());
        auto* spinner = new InlineLoadingIndicator(kHubRefreshSpinner, 0, refresh);
        spinner->setObjectName(QStringLiteral("adminHubRefreshSpinner"));
        spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        spinner->hide();
        m_refresh = refresh;
        m_refreshSpinner = spinner;
        QPointer<AdminScreen> self(this);
        connect(refresh, &QToolButton::clicked, this, [self] {
            if (!self) return;
            QCoro::Task<void> refreshing = self->refreshPendingForumCount(true);
            Q_UNUSED(refreshing)
        });
        m_scaffold = new AdminPageScaffold({l10n.mainNavAdmin(), buildBody(), kMaxContentWidth, {refresh}}, this);
    } else {
        auto* notice = new AdminEmptyState(l10n.pendingForumsNoAccess(), Symbols::icon({"lock"}));
        notice->setObjectName(QStringLiteral("adminNoAccess"));
        m_scaffold = new AdminPageScaffold({l10n.mainNavAdmin(), notice, kNoAccessMaxContentWidth}, this);
    }
    m_scaffold->setObjectName(QStringLiteral("adminHubScaffold"));
    layout()->addWidget(m_scaffold);
    // Needed when the hub is already on screen, where Qt does not show a newly added child by
    // itself.
    m_scaffold->show();
    if (old) {
        // Hidden now so that two scaffolds are not seen at once, but deleted from the event loop,
        // since a handler of one of the old widgets may still be on the stack.
        old->hide();
        old->deleteLater();
    }
    // The file page, when open, stays above the hub.
    if (m_files) m_files->raise();
    // The new refresh button has no icon until this call gives it one. On the notice, where badges
    // and button are null, the call changes nothing.
    syncCounters();
}

QWidget* AdminScreen::buildBody()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* header = new AdminSectionHeader(Symbols::icon({"admin_panel_settings"}), l10n.adminHubHeaderTitle(),
                                          l10n.adminHubHeaderSubtitle());
    header->setObjectName(QStringLiteral("adminHubHeader"));
    auto* grid = new AdminCardGrid(nullptr);
    grid->setObjectName(QStringLiteral("adminHubCards"));

    // Both badges are created with the current counts, so a redraw does not pass through zero.
    m_forumBadge = new AdminCountBadge(pendingForumCount());
    m_forumBadge->setObjectName(QStringLiteral("adminForumBadge"));
    m_ticketBadge = new AdminCountBadge(pendingTicketCount());
    m_ticketBadge->setObjectName(QStringLiteral("adminTicketBadge"));

    struct Entry {
        Card kind;
        const char* symbol;
        QString title;
        QString description;
        QWidget* trailing;
    };
    QList<Entry> entries = {
        {Card::pendingForums, "pending_actions", l10n.pendingForumsTitle(), l10n.adminHubPendingForumsDescription(),
         m_forumBadge},
        {Card::ticketQueue, "support_agent", l10n.ticketsQueue(), l10n.adminHubTicketQueueDescription(), m_ticketBadge},
        {Card::defaultAssets, "image", l10n.adminHubDefaultImages(), l10n.adminHubDefaultImagesDescription(), nullptr},
        {Card::announcements, "campaign", l10n.adminHubAnnouncements(), l10n.adminHubAnnouncementsDescription(),
         nullptr},
        {Card::accounts, "group", l10n.adminHubAccounts(), l10n.adminHubAccountsDescription(), nullptr},
        {Card::files, "folder", l10n.adminFilesTitle(), l10n.adminHubFilesDescription(), nullptr},
    };
    if (hubIsRoot())
        entries.append({Card::serverSettings, "tune", l10n.adminHubServerSettings(),
                        l10n.adminHubServerSettingsDescription(), nullptr});

    QPointer<AdminScreen> self(this);
    for (const Entry& entry : std::as_const(entries)) {
        auto* card = new AdminActionCard(Symbols::icon({entry.symbol}), entry.title, entry.description, entry.trailing);
        grid->addCard(card);
        m_cards.append(card);
        m_kinds.append(entry.kind);
        const Card kind = entry.kind;
        connect(card, &AdminActionCard::tapped, this, [self, kind] {
            if (self) self->openCard(kind);
        });
    }
    return new AdminHubBody(header, grid);
}

int AdminScreen::pendingForumCount() const
{
    const ForumPendingService* forums = m_sessions.forumPending();
    return forums ? forums->pendingCount() : 0;
}

int AdminScreen::pendingTicketCount() const
{
    const TicketInboxService* inbox = m_sessions.ticketInbox();
    const qint64 count = inbox ? inbox->pendingCount() : 0;
    // The service counts in 64 bits and the badge in int: 3000000000 becomes 2147483647 instead of
    // wrapping, and a negative value becomes 0.
    return static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

// Copies the state of the services into the widgets and sends no request itself. It runs at the
// end of each rebuild and on both change signals, so it has to cope with the notice, where the
// pointers are null.
void AdminScreen::syncCounters()
{
    if (m_forumBadge) m_forumBadge->setCount(pendingForumCount());
    if (m_ticketBadge) m_ticketBadge->setCount(pendingTicketCount());
    if (!m_refresh) return;
    // While the forum counter loads, its button shows a progress circle and
    // cannot be pressed.
    const ForumPendingService* forums = m_sessions.forumPending();
    const bool loading = forums && forums->isLoading();
    m_refresh->setEnabled(!loading);
    if (loading) {
        // An empty icon of the same size keeps the button from shrinking while the circle lies
        // over it.
        QPixmap blank(kHubRefreshIcon, kHubRefreshIcon);
        blank.fill(Qt::transparent);
        m_refresh->setIcon(QIcon(blank));
    } else {
        m_refresh->setIcon(Symbols::icon({"refresh"}, KitRole::onSurfaceVariant));
    }
    if (m_refreshSpinner) {
        // The hint is used because the button may not have been laid out yet. A hint 30 wide puts
        // the circle of 20 at x 5.
        const QSize button = m_refresh->sizeHint();
        m_refreshSpinner->setGeometry((button.width() - kHubRefreshSpinner) / 2,
                                      (button.height() - kHubRefreshSpinner) / 2, kHubRefreshSpinner,
                                      kHubRefreshSpinner);
        m_refreshSpinner->setVisible(loading);
    }
}

void AdminScreen::startPush(Card kind, const QString& location)
{
    QCoro::Task<void> pushed = pushAndReturn(kind, location);
    Q_UNUSED(pushed)
}

// This is public, so access is checked here too and not only by leaving out the cards; without it
// nothing opens and no signal follows. returnedFromCard later comes from pushAndReturn for pushed
// routes and from the closed signal for the file page; announcements leads to none.
void AdminScreen::openCard(Card kind)
{
    if (!hubHasAccess()) return;
    switch (kind) {
    case Card::pendingForums:
        startPush(kind, QStringLiteral("/admin/pending-forums"));
        return;
    case Card::ticketQueue:
        startPush(kind, QStringLiteral("/admin/tickets"));
        return;
    case Card::defaultAssets:
        startPush(kind, QStringLiteral("/admin/default-assets"));
        return;
    case Card::accounts:
        startPush(kind, QStringLiteral("/admin/account-management"));
        return;
    case Card::serverSettings:
        if (hubIsRoot()) startPush(kind, QStringLiteral("/admin/server-settings"));
        return;
    case Card::announcements:
        // Another branch of the main navigation, not a page on this one.
        if (AppRouter* router = appRouterOf(this)) router->go(QStringLiteral("/announcement"));
        return;
    case Card::files: {
        // A second tap while the page is open is ignored. m_files turns null when the page is
        // destroyed, and then the card works again.
        if (m_files) return;
        m_files = AdminFileManagementScreen::open(this);
        QPointer<AdminScreen> self(this);
        connect(m_files, &AdminFileManagementScreen::closed, this, [self] {
            if (self) Q_EMIT self->returnedFromCard(Card::files);
        });
        return;
    }
    }
}

// The location is taken by value, since the coroutine goes on after the caller's string is gone.
QCoro::Task<void> AdminScreen::pushAndReturn(Card kind, QString location)
{
    AppRouter* router = appRouterOf(this);
    if (!router) co_return;
    QCoro::Task<QVariant> pushed = router->push(location);
    // Resumes when the pushed page is left. If the hub is destroyed first, the coroutine ends
    // here, so the lines below do not touch a dead object.
    co_await whileAlive(this, std::move(pushed));
    // Coming back refreshes the counter the page may have changed, silently.
    if (hubHasAccess()) {
        // Access was asked again above because it may have been lost while the page was open. The
        // ticket queue refreshes the ticket counter, three other kinds the forum counter, and
        // accounts goes straight to the signal.
        if (kind == Card::ticketQueue) {
            co_await whileAlive(this, refreshPendingTicketCount());
        } else if (kind == Card::pendingForums || kind == Card::defaultAssets || kind == Card::serverSettings) {
            co_await whileAlive(this, refreshPendingForumCount(false));
        }
    }
    Q_EMIT returnedFromCard(kind);
}

// Does not touch the badge: the new count arrives through syncCounters. Without a service or
// without access it ends at once and shows nothing, even with showError.
QCoro::Task<void> AdminScreen::refreshPendingForumCount(bool showError)
{
    ForumPendingService* service = m_sessions.forumPending();
    if (!service || !hubHasAccess()) co_return;
    // Ends here if the hub or the session is gone meanwhile.
    co_await whileAlive(this, service->refresh());
    if (!showError) co_return;
    // The awaited refresh hands no result to this method, so a failure is read from the service
    // afterwards.
    if (service->error())
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).pendingForumsLoadFailed());
}

// Has no showError counterpart: a failed ticket refresh is not reported from here.
QCoro::Task<void> AdminScreen::refreshPendingTicketCount()
{
    TicketInboxService* inbox = m_sessions.ticketInbox();
    if (!inbox || !hubHasAccess()) co_return;
    co_await whileAlive(this, inbox->refresh());
}
