/*
 * Shows one support ticket as a full page: a title bar, a scrolling thread and a reply dock that
 * floats over it. The state lives in the controller; clicks start its coroutines, and its signals
 * lead back here. A changed ticket makes rebuildContent throw the thread away and draw it anew,
 * while the title bar and the dock are built once, so typed text and focus outlive a redraw. The
 * dock has to exist before the first rebuildContent, which sets the reply hint, measures the dock
 * and updates its buttons. Work that depends on the new layout, such as scrolling, waits for a
 * zero timer.
 */
#include "features/tickets/ticket_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/ticket_inbox_service.h"
#include "features/forums/forum_attachments_row.h"
#include "features/people/profile_picture_widget.h"
#include "features/support/ticket_labels.h"
#include "features/tickets/ticket_flow_layout.h"
#include "features/tickets/ticket_staff_panel.h"
#include "features/tickets/ticket_symbols.h"
#include "features/tickets/ticket_thread_parts.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_page_completer.h"
#include "storage/file_dialogs.h"
#include "ui/clickable_frame.h"
#include "ui/divider_line.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/surface_page.h"
#include "ui/time_formatting.h"

#include <QAction>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by the thread's column and the dock, so that both have the same greatest width and stay
// in line with each other.
constexpr int kThreadMaxWidth = 680;
constexpr qreal kThreadCreatorRadius = 20;
constexpr qreal kThreadReplierRadius = 16;
constexpr int kThreadDockMargin = 16;
// Free space under the last reply, on top of the dock's own height; see the end of rebuildContent.
constexpr int kThreadEndSpace = 96;
constexpr int kThreadScrollMs = 300;

bool threadBlank(const std::optional<QString>& text)
{
    // A missing text and one of nothing but white space count the same, so a name sent as two
    // spaces falls through to the next source in displayName.
    return !text || text->trimmed().isEmpty();
}

// A progress ring laid over a button while its work runs.
QWidget* threadSpinner(QToolButton* button)
{
    auto* spinner = new InlineLoadingIndicator(16, 0, button);
    // The ring is a child of the button and lies on top of it; without this attribute it would
    // take the clicks and tooltips meant for the button.
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner->hide();
    return spinner;
}

void threadCentreOver(QWidget* spinner, const QWidget* button)
{
    // No layout manages the ring, so this has to run again whenever the button's size changes;
    // eventFilter does that. A 16 px ring in a 36 px button lands at (36 - 16) / 2 = 10.
    const QSize size = spinner->sizeHint();
    spinner->setGeometry((button->width() - size.width()) / 2, (button->height() - size.height()) / 2, size.width(),
                         size.height());
}

} // namespace

TicketDetailScreen::TicketDetailScreen(TicketDetailServices services, qint64 ticketId, SupportTicket initial,
                                       bool staffMode, QWidget* parent)
    : PlainOverlayPage(parent),
      m_controller(new TicketDetailController(services, ticketId, std::move(initial), staffMode, this)),
      m_completer(std::make_shared<RoutePageCompleter>())
{
    setObjectName(QStringLiteral("ticketDetailScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    QVBoxLayout* column = surfacePageColumn(this);
    auto* bar = new PageTitleBar(QString(), PageTitleBar::Back::own, l10n.routeBack(), this);
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("ticketThreadBack"));
    m_title = bar->titleLabel();
    m_title->setObjectName(QStringLiteral("ticketThreadTitle"));
    connect(bar, &PageTitleBar::backClicked, this, &TicketDetailScreen::closePage);
    QPointer<TicketDetailScreen> self(this);
    m_refresh = ticketThreadIconButton(QStringLiteral("refresh"), l10n.ticketsMine(), bar);
    m_refresh->setObjectName(QStringLiteral("ticketThreadRefresh"));
    connect(m_refresh, &QToolButton::clicked, this, [self] {
        if (!self) return;
        // A QCoro task starts at once and runs on after its Task object is gone, so dropping it at
        // the end of the lambda does not stop the refresh. The same holds for the other tasks
        // dropped in this class. This refresh is not silent: a failure comes back as a notice.
        QCoro::Task<void> refreshing = self->m_controller->refresh();
        Q_UNUSED(refreshing)
    });
    bar->addTrailing(m_refresh);
    // m_statusMenu exists only in staff mode, so the code that uses it checks for null. Staff mode
    // alone does not show it: syncTitleBar hides it while the user has no administrator right.
    if (staffMode) {
        m_statusMenu = ticketThreadIconButton(QStringLiteral("flag"), l10n.ticketThreadChangeStatus(), bar);
        m_statusMenu->setObjectName(QStringLiteral("ticketThreadStatusMenu"));
        m_statusMenu->setPopupMode(QToolButton::InstantPopup);
        // The menu starts empty; syncTitleBar fills it for the ticket's current status each time
        // the content is rebuilt.
        m_statusMenu->setMenu(new QMenu(m_statusMenu));
        bar->addTrailing(m_statusMenu);
    }
    column->addWidget(bar);

    m_scroll = new QScrollArea();
    m_scroll->setObjectName(QStringLiteral("ticketThreadScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageHost = new QWidget(m_scroll);
    auto* centring = new QHBoxLayout(m_pageHost);
    centring->setContentsMargins(16, 12, 16, 0);
    // The column takes the width first, up to its maximum, and the two stretches share the rest.
    // In a 1000 px viewport the margins leave 968, the column gets 680 and the other 288 are split
    // between the sides.
    centring->addStretch(0);
    auto* pageColumn = new QWidget(m_pageHost);
    pageColumn->setMaximumWidth(kThreadMaxWidth);
    pageColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_pageLayout = new QVBoxLayout(pageColumn);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(pageColumn, 1);
    centring->addStretch(0);
    m_scroll->setWidget(m_pageHost);
    // Waits for the refresh, so the task handed to PullToRefresh ends only when the refresh has.
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->m_controller->refresh());
    };
    column->addWidget(new PullToRefresh(m_scroll, pull, false, this), 1);

    // The dock is a child of the screen but not part of its column, so it floats over the thread
    // and placeReplyDock positions it by hand. It has to be built before the connections below,
    // which use m_reply, and before rebuildContent.
    m_dock = buildReplyDock();

    TicketDetailController* controller = m_controller;
    connect(controller, &TicketDetailController::ticketChanged, this, &TicketDetailScreen::rebuildContent);
    connect(controller, &TicketDetailController::threadGrew, this, &TicketDetailScreen::scrollToNewest);
    connect(controller, &TicketDetailController::staffActionsChanged, this, &TicketDetailScreen::onStaffActionsChanged);
    connect(controller, &TicketDetailController::busyChanged, this, &TicketDetailScreen::applyBusy);
    connect(controller, &TicketDetailController::pendingChanged, this, &TicketDetailScreen::rebuildPendingChips);
    // Clearing the field fires textChanged, which in turn empties the controller's draft and
    // shrinks the field back to one line.
    connect(controller, &TicketDetailController::replySent, m_reply, &QPlainTextEdit::clear);
    connect(controller, &TicketDetailController::noticeRaised, this, &TicketDetailScreen::showNotice);

    // The ticket passed in is drawn at once, so the page has content before the server answers.
    // The refresh comes after the connections because it starts running inside this constructor,
    // and its signals need their receivers. It is silent: if it fails, the ticket already drawn
    // simply stays.
    rebuildContent();
    QCoro::Task<void> refreshing = m_controller->refresh(true);
    Q_UNUSED(refreshing)
}

TicketDetailScreen::~TicketDetailScreen()
{
    // The screen can be destroyed without closePage, for example along with its parent, so the
    // same ending is done here. After a normal close this is the second call of close and
    // complete, and both have to bear that. The controller is a child of the screen and still
    // exists while this body runs.
    markClosed();
    m_controller->close();
    m_completer->complete(QVariant());
}

TicketDetailScreen* TicketDetailScreen::open(QWidget* host, TicketInboxService* inbox, qint64 ticketId,
                                             SupportTicket initial, bool staffMode)
{
    const TicketDetailServices services{AuthState::instance(), OvApiClient::instance(), inbox};
    // Built without a parent; coverHost then places it over the host. The inbox may be null, which
    // means there are no ticket counters to follow.
    auto* screen = new TicketDetailScreen(services, ticketId, std::move(initial), staffMode);
    screen->coverHost(host);
    return screen;
}

void TicketDetailScreen::closePage()
{
    // A second press on back, or a close while one is already done, ends here.
    if (isClosed()) return;
    // The controller is closed first, so that answers still on their way are dropped and no longer
    // redraw a page that is going away.
    m_controller->close();
    PlainOverlayPage::closePage();
    // An empty value: whoever waits for this page learns that it has closed, not a result.
    m_completer->complete(QVariant());
}

QString TicketDetailScreen::displayName(qint64 uid, const std::optional<QString>& name) const
{
    // The name sent with the ticket comes first, then the one the controller looked up, then a
    // localized placeholder. With a name of two spaces and a looked-up " mod7 " the result is
    // "mod7". A name that arrives later shows up because ticketChanged also covers names and leads
    // to a redraw.
    if (!threadBlank(name)) return name->trimmed();
    const QString cached = m_controller->knownName(uid).trimmed();
    if (!cached.isEmpty()) return cached;
    return AppLocalizations::forContext(this).ticketsUnknownUser();
}

QToolButton* TicketDetailScreen::statusMenuButton() const
{
    // isHidden tells whether the button itself was hidden, whereas isVisible would also be false
    // as long as the window around it is not shown. Null therefore means that staff have no status
    // to choose here, not that the page is off screen.
    return m_statusMenu && !m_statusMenu->isHidden() ? m_statusMenu : nullptr;
}

KitButton* TicketDetailScreen::assignToMeButton() const
{
    // The panel belongs to the current drawing of the thread and is replaced by each
    // rebuildContent, so neither this pointer nor those of the next accessors may be kept across a
    // ticket change. Without staff controls there is no panel and the answer is null or empty.
    return m_staffPanel ? m_staffPanel->assignToMeButton() : nullptr;
}

KitButton* TicketDetailScreen::clearAssigneeButton() const
{
    return m_staffPanel ? m_staffPanel->clearAssigneeButton() : nullptr;
}

QPushButton* TicketDetailScreen::priorityChip(TicketPriority priority) const
{
    return m_staffPanel ? m_staffPanel->priorityChip(priority) : nullptr;
}

QList<KitButton*> TicketDetailScreen::statusButtons() const
{
    return m_staffPanel ? m_staffPanel->statusButtons() : QList<KitButton*>();
}

QStringList TicketDetailScreen::statusMenuLabels() const
{
    QStringList labels;
    // syncTitleBar fills the menu even when the user may not use it, so the hidden button has to
    // be checked before the actions are read.
    if (!statusMenuButton()) return labels;
    for (const QAction* action : m_statusMenu->menu()->actions())
        labels << action->text();
    return labels;
}

QString TicketDetailScreen::panelStatusText() const
{
    return m_staffPanel ? m_staffPanel->statusText() : QString();
}

QString TicketDetailScreen::titleText() const
{
    return m_title->text();
}

QString TicketDetailScreen::creatorNameText() const
{
    return m_creatorName ? m_creatorName->text() : QString();
}

QString TicketDetailScreen::replyHeadingText() const
{
    return m_replyHeading ? m_replyHeading->text() : QString();
}

QStringList TicketDetailScreen::metaChipLabels() const
{
    QStringList labels;
    if (!m_page) return labels;
    // The search is limited to the meta row because the staff badge on a reply card is a
    // TicketMetaChip too and would otherwise be listed among the ticket's own labels.
    for (const TicketMetaChip* chip :
         m_page->findChild<QWidget*>(QStringLiteral("ticketThreadMeta"))->findChildren<TicketMetaChip*>())
        labels << chip->label();
    return labels;
}

QList<QWidget*> TicketDetailScreen::replyCards() const
{
    return m_replyCards;
}

QWidget* TicketDetailScreen::noRepliesView() const
{
    return m_noReplies;
}

QString TicketDetailScreen::replyHint() const
{
    return m_reply->placeholderText();
}

QStringList TicketDetailScreen::pendingChipNames() const
{
    QStringList names;
    for (const QLabel* label : m_pendingRow->findChildren<QLabel*>(QStringLiteral("ticketPendingName")))
        names << label->text();
    return names;
}

// --- building ---------------------------------------------------------------------

void TicketDetailScreen::syncTitleBar()
{
    const SupportTicket& ticket = m_controller->ticket();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The bar falls back to the general tickets title when the ticket has none; the heading inside
    // the page is left out in that case.
    m_title->setText(ticket.title.isEmpty() ? l10n.ticketsMine() : ticket.title);
    if (m_statusMenu) {
        const QList<TicketStatus> offered = TicketDetailController::nextStatuses(ticket.status);
        QMenu* menu = m_statusMenu->menu();
        // Clearing also deletes the actions the menu owns, and their connections with them, so
        // repeated calls do not pile up entries or handlers.
        menu->clear();
        QPointer<TicketDetailScreen> self(this);
        for (const TicketStatus status : offered) {
            QAction* action =
                menu->addAction(ticketSymbolIcon(ticketStatusIconName(status), ticketStatusColor(this, status)),
                                ticketStatusLabel(l10n, status));
            connect(action, &QAction::triggered, this, [self, status] {
                if (!self) return;
                QCoro::Task<void> changing = self->m_controller->changeStatus(status);
                Q_UNUSED(changing)
            });
        }
        // Hidden for a user who is no administrator now and also when no status can follow the
        // current one, since the button would then open an empty menu.
        m_statusMenu->setVisible(m_controller->staffActionsAllowed() && !offered.isEmpty());
    }
    const bool closed = isFinished(ticket.status);
    // A finished ticket changes only the hint; the field and the send button stay usable.
    m_reply->setPlaceholderText(closed ? l10n.ticketThreadClosedHint() : l10n.ticketThreadHint());
}

void TicketDetailScreen::rebuildContent()
{
    // Nothing is compared with the old drawing: the whole thread is built again from the
    // controller's ticket. This runs for a new ticket, for a looked-up name or avatar and for a
    // change of staff rights.
    const SupportTicket& ticket = m_controller->ticket();
    // Read before the old page goes, because the scroll bar's range shrinks with its content and
    // would pull the value down.
    const int keptScroll = m_scroll->verticalScrollBar()->value();
    syncTitleBar();
    // These would otherwise point into the page that is about to be deleted. The other pointers
    // into the page, such as m_creatorName and m_noReplies, are set anew further down.
    m_replyCards.clear();
    m_staffPanel = nullptr;
    // Remembers which rights this drawing was made for; onStaffActionsChanged compares against it
    // to avoid a needless redraw.
    m_staffShown = m_controller->staffActionsAllowed();
    if (m_page) {
        // A redraw can be started by a widget of the old page, such as a button of the staff
        // panel, so the page must not be deleted while that widget's signal is still being
        // handled. Hiding it takes it out of the layout right away, and deleteLater removes it
        // once control is back in the event loop.
        m_page->hide();
        m_page->deleteLater();
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Built without a parent and added to the layout only when complete; addWidget then gives it
    // one.
    m_page = new QWidget();
    m_page->setObjectName(QStringLiteral("ticketThreadPage"));
    auto* layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    layout->addWidget(buildHeader(m_page));
    if (!ticket.title.isEmpty()) {
        QLabel* title = kitLabel(ticket.title, m_page, KitRole::onSurface, 1.35, true);
        title->setObjectName(QStringLiteral("ticketThreadHeading"));
        title->setWordWrap(true);
        layout->addWidget(title);
    }

    auto* meta = new QWidget(m_page);
    meta->setObjectName(QStringLiteral("ticketThreadMeta"));
    auto* flow = new TicketFlowLayout(6, 6, meta);
    flow->addWidget(new TicketMetaChip(ticketTypeLabel(l10n, ticket.type), ticketTypeColor(this, ticket.type),
                                       ticketTypeIconName(ticket.type), meta));
    flow->addWidget(new TicketMetaChip(ticketStatusLabel(l10n, ticket.status), ticketStatusColor(this, ticket.status),
                                       ticketStatusIconName(ticket.status), meta));
    flow->addWidget(new TicketMetaChip(ticketPriorityLabel(l10n, ticket.priority),
                                       ticketPriorityColor(this, ticket.priority), QStringLiteral("flag"), meta));
    // Only the kind of target is shown, not its id. A target type without a label of its own
    // leaves just the general word, without the colon.
    if (ticket.targetId) {
        const std::optional<QString> target = ticketTargetTypeLabel(l10n, ticket.targetType);
        const QString label = target ? l10n.ticketTarget() + QStringLiteral("：") + *target : l10n.ticketTarget();
        flow->addWidget(
            new TicketMetaChip(label, KitStyle::color(this, KitRole::outline), QStringLiteral("link"), meta));
    }
    layout->addWidget(meta);

    // A ticket of white space only gets no body, which would leave a gap in the column.
    if (!ticket.content.trimmed().isEmpty()) layout->addWidget(ticketThreadBody(ticket.content, m_page));

    // The staff panel is given the assignee itself, so this line is for readers without the panel.
    // That includes someone in staff mode who has no administrator right at the moment.
    if (!m_staffShown && ticket.assigneeUid) {
        auto* assignee = new QWidget(m_page);
        assignee->setObjectName(QStringLiteral("ticketThreadAssignee"));
        auto* row = new QHBoxLayout(assignee);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new KitIcon(ticketSymbolIcon(QStringLiteral("badge")), 16, KitRole::onSurfaceVariant, assignee));
        row->addWidget(kitLabel(l10n.ticketsAssignee() + QStringLiteral("：") +
                                    displayName(*ticket.assigneeUid, ticket.assigneeName),
                                assignee, KitRole::onSurfaceVariant, 0.9));
        row->addStretch(1);
        layout->addWidget(assignee);
    }

    if (!ticket.attachments.isEmpty()) {
        auto* attachments = new ForumAttachmentsRow(ticket.attachments, m_page);
        attachments->setObjectName(QStringLiteral("ticketThreadAttachments"));
        layout->addWidget(attachments);
    }

    if (m_staffShown) layout->addWidget(buildStaffPanel(m_page));

    // The thread.
    auto* heading = new QWidget(m_page);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 8, 0, 0);
    headingRow->setSpacing(10);
    m_replyHeading = kitLabel(l10n.ticketThreadReplies(QString::number(ticket.messages.size())), heading,
                              KitRole::onSurfaceVariant, 0.95, true);
    m_replyHeading->setObjectName(QStringLiteral("ticketThreadReplyHeading"));
    headingRow->addWidget(m_replyHeading);
    auto* rule = dividerLine(heading);
    headingRow->addWidget(rule, 1);
    layout->addWidget(heading);

    if (ticket.messages.isEmpty()) {
        auto* none = new QWidget(m_page);
        none->setObjectName(QStringLiteral("ticketThreadNoReplies"));
        auto* noneColumn = new QVBoxLayout(none);
        noneColumn->setContentsMargins(0, 24, 0, 24);
        auto* bubble = new KitIcon(ticketSymbolIcon(QStringLiteral("chat_bubble")), 40, KitRole::outlineVariant, none);
        noneColumn->addWidget(bubble, 0, Qt::AlignHCenter);
        QLabel* text = kitLabel(l10n.ticketThreadNoReplies(), none, KitRole::onSurfaceVariant);
        noneColumn->addWidget(text, 0, Qt::AlignHCenter);
        layout->addWidget(none);
        // Set only while the thread is empty and reset in the other branch, so noRepliesView never
        // returns the placeholder of an earlier drawing.
        m_noReplies = none;
    } else {
        m_noReplies = nullptr;
        for (const TicketMessage& message : std::as_const(ticket.messages)) {
            QWidget* card = buildReplyCard(message, m_page);
            m_replyCards << card;
            layout->addWidget(card);
        }
    }
    // Lets the last reply scroll clear of the floating dock. A dock 50 px high gives 146 px; it
    // covers 66 of them with its margin of 16, and the other 80 leave room for the field to grow,
    // as the height is measured only at a redraw.
    layout->addSpacing(kThreadEndSpace + (m_dock ? m_dock->sizeHint().height() : 0));
    layout->addStretch(1);
    m_pageLayout->addWidget(m_page);
    // The new staff panel knows nothing of work already running, so the current state is applied
    // to it here.
    applyBusy();
    // The reader keeps their place when the thread is redrawn.
    QPointer<QScrollArea> scroll(m_scroll);
    // The new page has no final height yet, and the bar would cut the old value down to its
    // present range, so the value is restored from the event loop. While scrollToNewest is moving
    // the bar this is skipped, or the view would jump back in the middle of the animation.
    QTimer::singleShot(0, m_scroll, [scroll, keptScroll] {
        if (scroll && !scroll->property("ticketScrolling").toBool()) scroll->verticalScrollBar()->setValue(keptScroll);
    });
}

QWidget* TicketDetailScreen::buildHeader(QWidget* parent)
{
    const SupportTicket& ticket = m_controller->ticket();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Copied, since the reference above leads into the controller's ticket, which a refresh may
    // have replaced by the time of the click.
    const qint64 creator = ticket.uid;
    QPointer<TicketDetailScreen> self(this);
    auto* header = new ClickableFrame(
        [self, creator] {
            if (self) self->openProfile(creator);
        },
        parent);
    header->setObjectName(QStringLiteral("ticketThreadHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const QString avatar = m_controller->knownAvatar(creator);
    // knownAvatar is empty both before the lookup and for a user without an avatar; either way the
    // widget is told that there is no picture.
    row->addWidget(new ProfilePictureWidget(avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar),
                                            kThreadCreatorRadius, header));
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    m_creatorName = kitLabel(displayName(creator, ticket.creatorName), header, KitRole::onSurface, 1.0, true);
    m_creatorName->setObjectName(QStringLiteral("ticketThreadCreator"));
    names->addWidget(m_creatorName);
    names->addWidget(kitLabel(formatDateTime(ticket.createdAt), header, KitRole::onSurfaceVariant, 0.85));
    row->addLayout(names, 1);
    row->addWidget(
        kitLabel(formatTimeAgo(l10n, ticket.createdAt.toSecsSinceEpoch()), header, KitRole::onSurfaceVariant, 0.85), 0,
        Qt::AlignTop);
    return header;
}

QWidget* TicketDetailScreen::buildStaffPanel(QWidget* parent)
{
    const SupportTicket& ticket = m_controller->ticket();
    // An empty name tells the panel that nobody is assigned. An assigned user without a known name
    // still gets the placeholder from displayName, so the two cases stay apart.
    const QString assignee = ticket.assigneeUid ? displayName(*ticket.assigneeUid, ticket.assigneeName) : QString();
    auto* panel =
        new TicketStaffPanel(ticket, assignee, TicketDetailController::nextStatuses(ticket.status), this, parent);
    QPointer<TicketDetailController> controller(m_controller);
    // Takes the task by value and lets it go; the coroutine goes on by itself. The outcome comes
    // back through the controller's signals.
    const auto start = [](QCoro::Task<void> task) { Q_UNUSED(task) };
    connect(panel, &TicketStaffPanel::assignToMeChosen, this, [controller, start] {
        if (controller) start(controller->assignToMe());
    });
    connect(panel, &TicketStaffPanel::clearAssigneeChosen, this, [controller, start] {
        // The flag is what clears the assignee. A missing uid alone does not say so: the priority
        // change below passes one as well, with the flag false.
        if (controller) start(controller->updateMeta(std::nullopt, true, std::nullopt));
    });
    connect(panel, &TicketStaffPanel::priorityChosen, this, [controller, start](TicketPriority priority) {
        if (controller) start(controller->updateMeta(std::nullopt, false, priority));
    });
    connect(panel, &TicketStaffPanel::statusChosen, this, [controller, start](TicketStatus status) {
        if (controller) start(controller->changeStatus(status));
    });
    m_staffPanel = panel;
    return panel;
}

QWidget* TicketDetailScreen::buildReplyCard(const TicketMessage& message, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QFrame* card = ticketThreadRoundedFrame(parent, QStringLiteral("ticketReplyCard"),
                                            KitStyle::color(this, KitRole::surfaceContainerLow), 12);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);

    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    // Copied for the click handler, because the message is a reference into the ticket's list and
    // need not outlive this drawing.
    const qint64 sender = message.senderUid;
    const QString avatar = m_controller->knownAvatar(sender);
    auto* picture = new ProfilePictureWidget(avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar),
                                             kThreadReplierRadius, card);
    picture->setCursor(Qt::PointingHandCursor);
    QPointer<TicketDetailScreen> self(this);
    connect(picture, &ProfilePictureWidget::clicked, this, [self, sender] {
        if (self) self->openProfile(sender);
    });
    top->addWidget(picture);
    QLabel* name = kitLabel(displayName(sender, message.senderName), card, KitRole::onSurface, 1.0, true);
    name->setObjectName(QStringLiteral("ticketReplySender"));
    top->addWidget(name);
    if (message.isStaff) {
        auto* staff = new TicketMetaChip(l10n.ticketThreadStaff(), KitStyle::color(this, KitRole::onSecondaryContainer),
                                         QStringLiteral("support_agent"), card);
        staff->setObjectName(QStringLiteral("ticketReplyStaff"));
        top->addWidget(staff);
    }
    top->addStretch(1);
    top->addWidget(
        kitLabel(formatTimeAgo(l10n, message.createdAt.toSecsSinceEpoch()), card, KitRole::onSurfaceVariant, 0.85));
    column->addLayout(top);
    // A reply may consist of files alone, so a blank text gets no body.
    if (!message.content.trimmed().isEmpty()) column->addWidget(ticketThreadBody(message.content, card));
    if (!message.attachments.isEmpty()) {
        auto* attachments = new ForumAttachmentsRow(message.attachments, card);
        attachments->setObjectName(QStringLiteral("ticketReplyAttachments"));
        column->addWidget(attachments);
    }
    return card;
}

QWidget* TicketDetailScreen::buildReplyDock()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* dock = new QWidget(this);
    dock->setObjectName(QStringLiteral("ticketReplyDock"));
    auto* column = new QVBoxLayout(dock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_pendingRow = new QWidget(dock);
    m_pendingRow->setObjectName(QStringLiteral("ticketPendingRow"));
    // The layout installs itself on the row through its parent argument; rebuildPendingChips gets
    // it back with layout().
    new TicketFlowLayout(6, 6, m_pendingRow);
    m_pendingRow->hide();
    column->addWidget(m_pendingRow);

    auto* bar = new QFrame(dock);
    bar->setObjectName(QStringLiteral("ticketReplyBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#ticketReplyBar { background: %1; border: 1px solid %2; border-radius: 24px; }")
                           .arg(KitStyle::color(this, KitRole::surfaceContainerHigh).name(),
                                KitStyle::color(this, KitRole::outlineVariant).name()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 8, 6);
    row->setSpacing(6);
    // Read once, as the dock is built; a redraw of the thread does not touch it.
    row->addWidget(new ProfilePictureWidget(m_controller->myAvatar(), kThreadReplierRadius, bar), 0, Qt::AlignBottom);
    m_reply = new QPlainTextEdit(bar);
    m_reply->setObjectName(QStringLiteral("ticketReplyField"));
    m_reply->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the buttons instead of being typed into the reply.
    m_reply->setTabChangesFocus(true);
    m_reply->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_reply->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    connect(m_reply, &QPlainTextEdit::textChanged, this, [this] {
        // Keeps the controller's draft equal to the field at each change. sendReply sends that
        // draft, and the refresh timer checks it to leave a thread alone while someone is writing.
        m_controller->setDraft(m_reply->toPlainText());
        fitReplyField();
    });
    row->addWidget(m_reply, 1);
    QPointer<TicketDetailScreen> self(this);
    m_addFile = ticketThreadIconButton(QStringLiteral("attach_file"), l10n.ticketThreadAddFile(), bar);
    m_addFile->setObjectName(QStringLiteral("ticketAddFile"));
    m_addFileSpinner = threadSpinner(m_addFile);
    connect(m_addFile, &QToolButton::clicked, this, [self] {
        if (!self) return;
        QCoro::Task<void> picking = self->pickAttachments();
        Q_UNUSED(picking)
    });
    row->addWidget(m_addFile, 0, Qt::AlignBottom);
    m_send = new QToolButton(bar);
    m_send->setObjectName(QStringLiteral("ticketSend"));
    m_send->setAutoRaise(true);
    m_send->setIcon(ticketSymbolIcon(QStringLiteral("send"), KitRole::primary));
    m_send->setIconSize(QSize(22, 22));
    m_send->setToolTip(l10n.ticketThreadSend());
    m_send->setAccessibleName(l10n.ticketThreadSend());
    m_sendSpinner = threadSpinner(m_send);
    connect(m_send, &QToolButton::clicked, this, [self] {
        if (!self) return;
        QCoro::Task<void> sending = self->m_controller->sendReply();
        Q_UNUSED(sending)
    });
    row->addWidget(m_send, 0, Qt::AlignBottom);
    column->addWidget(bar);
    // Installed after both buttons and both rings exist, since eventFilter uses all four. The
    // first layout of the bar resizes the buttons, and that is what centres the rings for the
    // first time.
    m_addFile->installEventFilter(this);
    m_send->installEventFilter(this);
    // Gives the field its first height. m_dock is assigned only when this method returns, which is
    // the case the null check in placeReplyDock is for.
    fitReplyField();
    dock->raise();
    return dock;
}

void TicketDetailScreen::fitReplyField()
{
    // One to five lines, growing with the text.
    const int lines = std::clamp(m_reply->document()->blockCount(), 1, 5);
    // Blocks are paragraphs, so line breaks make the field grow but a long wrapped line does not;
    // an empty field still has one block. With a line spacing of 18, three paragraphs give 18 * 3
    // + 12 = 66 px, and nine are held at five, giving 102.
    const int height = m_reply->fontMetrics().lineSpacing() * lines + 12;
    // The dock is moved only when the height really changes, not at each key. Its lower edge stays
    // where it is, so the field grows upwards.
    if (m_reply->height() != height) {
        m_reply->setFixedHeight(height);
        placeReplyDock();
    }
}

void TicketDetailScreen::rebuildPendingChips()
{
    QLayout* flow = m_pendingRow->layout();
    // takeAt hands over the item but not the widget in it, so both have to be removed. The widget
    // goes with deleteLater because the click on its own remove button may be what led here,
    // through removePending and pendingChanged.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const QList<FileAttachment>& pending = m_controller->pendingAttachments();
    for (int i = 0; i < pending.size(); ++i) {
        QFrame* chip = ticketThreadRoundedFrame(m_pendingRow, QStringLiteral("ticketPendingChip"),
                                                KitStyle::color(this, KitRole::secondaryContainer), 14);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 2, 4, 2);
        row->setSpacing(4);
        row->addWidget(
            new KitIcon(ticketSymbolIcon(QStringLiteral("attach_file")), 14, KitRole::onSecondaryContainer, chip));
        QLabel* name = kitLabel(pending.at(i).fileName, chip, KitRole::onSecondaryContainer, 0.9);
        name->setObjectName(QStringLiteral("ticketPendingName"));
        row->addWidget(name);
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("ticketPendingRemove"));
        remove->setAutoRaise(true);
        remove->setIcon(ticketSymbolIcon(QStringLiteral("close"), KitRole::onSecondaryContainer));
        remove->setIconSize(QSize(14, 14));
        // The index is fixed when the chip is made and stays right because a change of the list
        // builds the chips anew. After removing index 1 of three files, the former third one gets
        // a new chip with index 1.
        connect(remove, &QToolButton::clicked, this, [this, i] { m_controller->removePending(i); });
        row->addWidget(remove);
        flow->addWidget(chip);
    }
    // An empty row is hidden, so it takes no height and no spacing in the dock.
    m_pendingRow->setVisible(!pending.isEmpty());
    // The new remove buttons start enabled and need the current state. The dock is placed last
    // because chips, or their absence, change its height.
    applyBusy();
    placeReplyDock();
}

void TicketDetailScreen::applyBusy()
{
    // Handed to the staff panel together with the busy state, as the panel has no access to the
    // session here.
    const bool knownUser = m_controller->myUid().has_value();
    const bool busy = m_controller->isBusy();
    const bool uploading = m_controller->isUploading();
    // Needs the title bar and the dock to be complete. Busy locks refreshing, sending, picking
    // files, removing them and the staff controls; an upload locks only the picking of more files.
    // The reply field is never locked, so writing can go on.
    m_refresh->setEnabled(!busy);
    if (m_statusMenu) m_statusMenu->setEnabled(!busy);
    m_send->setEnabled(!busy);
    m_addFile->setEnabled(!busy && !uploading);
    if (m_staffPanel) m_staffPanel->setBusy(busy, knownUser);
    for (QToolButton* remove : m_pendingRow->findChildren<QToolButton*>(QStringLiteral("ticketPendingRemove")))
        remove->setEnabled(!busy);
    // The ring takes the place of the icon, which is why the icon is emptied while the ring shows
    // and set again afterwards. The upload button below does the same with its own state.
    m_sendSpinner->setVisible(busy);
    m_send->setIcon(busy ? QIcon() : ticketSymbolIcon(QStringLiteral("send"), KitRole::primary));
    m_addFileSpinner->setVisible(uploading);
    m_addFile->setIcon(uploading ? QIcon() : ticketSymbolIcon(QStringLiteral("attach_file")));
}

void TicketDetailScreen::placeReplyDock()
{
    if (!m_dock) return;
    // A screen 1000 px wide gives a dock of 680 at x = 160; one of 400 gives 368 at x = 16. Below
    // 32 px the result is negative, so the next line holds it at 0.
    const int width = std::min(kThreadMaxWidth, this->width() - 2 * kThreadDockMargin);
    m_dock->setFixedWidth(std::max(width, 0));
    // The width has to be fixed first, because the rows of chips, and so the height, depend on it.
    m_dock->adjustSize();
    const int height = m_dock->sizeHint().height();
    // Anchored to the lower edge: in a screen 800 px high a dock of 50 starts at 800 - 50 - 16 =
    // 734.
    m_dock->setGeometry((this->width() - m_dock->width()) / 2, this->height() - height - kThreadDockMargin,
                        m_dock->width(), height);
    m_dock->raise();
}

void TicketDetailScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout moves the dock, so it has to follow each change of the screen's size from here.
    placeReplyDock();
}

bool TicketDetailScreen::eventFilter(QObject* watched, QEvent* event)
{
    // When this event arrives the button already has its new size, so the ring can be centred at
    // once. The event is not swallowed: the button still handles it.
    if (event->type() == QEvent::Resize) {
        if (watched == m_send) threadCentreOver(m_sendSpinner, m_send);
        if (watched == m_addFile) threadCentreOver(m_addFileSpinner, m_addFile);
    }
    return QWidget::eventFilter(watched, event);
}

void TicketDetailScreen::scrollToNewest()
{
    QPointer<QScrollArea> scroll(m_scroll);
    // Runs from the event loop, after the rebuild that usually comes with a grown thread has put
    // its page in place.
    QTimer::singleShot(0, m_scroll, [scroll] {
        if (!scroll) return;
        // Carries out pending layout work now; otherwise the bar's maximum would still be that of
        // the shorter thread and the animation would stop above the new reply.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = scroll->verticalScrollBar();
        // Tells the timer of rebuildContent to leave the bar alone. It has to be reset when the
        // animation ends, or later redraws would no longer restore the reader's place.
        scroll->setProperty("ticketScrolling", true);
        auto* animation = new QPropertyAnimation(bar, "value", scroll);
        animation->setDuration(kThreadScrollMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        QObject::connect(animation, &QPropertyAnimation::finished, scroll, [scroll, bar] {
            if (!scroll) return;
            // The end value was fixed at the start; if the page has grown in those 300 ms, this
            // covers the rest. The bar belongs to the scroll area, so the check above guards it
            // too.
            bar->setValue(bar->maximum());
            scroll->setProperty("ticketScrolling", false);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void TicketDetailScreen::openProfile(qint64 uid)
{
    AppRouter* router = appRouterOf(this);
    // Without a router around this screen a click on a person does nothing. For uid 42 the route
    // is "/user/42", and the result of that page is not used.
    if (!router) return;
    QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/user/") + QString::number(uid));
    Q_UNUSED(pushed)
}

void TicketDetailScreen::showNotice(TicketDetailController::Notice notice, const QString& argument)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    // Without a default branch a compiler can warn when a new Notice has no text here.
    switch (notice) {
    case TicketDetailController::Notice::submitFailed:
        // Some error codes have a text of their own; for the others restrictionNotice returns
        // nothing and the general failure text is shown.
        snackbar.show(restrictionNotice(l10n, argument).value_or(l10n.ticketThreadSubmitFailed()));
        return;
    case TicketDetailController::Notice::refreshFailed:
        snackbar.show(l10n.ticketThreadSubmitFailed());
        return;
    case TicketDetailController::Notice::updated:
        snackbar.show(l10n.ticketThreadUpdated());
        return;
    case TicketDetailController::Notice::fileTooLarge:
        snackbar.show(l10n.ticketThreadFileTooLarge(argument));
        return;
    case TicketDetailController::Notice::uploadFailed:
        snackbar.show(l10n.ticketThreadUploadFailed());
        return;
    case TicketDetailController::Notice::noAdminRight:
        snackbar.showError(l10n.pendingForumsNoAccess());
        return;
    }
}

void TicketDetailScreen::onStaffActionsChanged()
{
    // A redraw for a new ticket may already have taken the changed right into account; then there
    // is nothing left to do.
    if (isClosed() || m_controller->staffActionsAllowed() == m_staffShown) return;
    rebuildContent();
}

QCoro::Task<void> TicketDetailScreen::pickAttachments()
{
    // Checked before the dialog opens, so nobody chooses files that could not be taken. The add
    // button is disabled for the first two cases, but not for a user who is signed out.
    if (m_controller->isBusy() || m_controller->isUploading() || !m_controller->signedIn()) co_return;
    // Held by the coroutine for as long as the dialog is open, so replacing the current
    // FileDialogs meanwhile does not destroy the one in use.
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const QStringList anyType;
    const QStringList paths = co_await whileAlive(this, dialogs->openFilePaths(anyType));
    // The page can be closed while the dialog is open, and a cancelled dialog gives no paths. This
    // line uses the screen after a wait, so it relies on whileAlive not to resume here once the
    // screen is destroyed.
    if (isClosed() || paths.isEmpty()) co_return;
    co_await whileAlive(this, m_controller->addFiles(paths));
}
