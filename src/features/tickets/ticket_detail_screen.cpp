#include "features/tickets/ticket_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/forums/forum_attachments_row.h"
#include "features/notifications/ticket_inbox_service.h"
#include "features/people/profile_picture_widget.h"
#include "features/support/ticket_labels.h"
#include "features/tickets/ticket_flow_layout.h"
#include "features/tickets/ticket_symbols.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_page_completer.h"
#include "storage/attachment_upload.h"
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
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>
#include <exception>

Q_LOGGING_CATEGORY(lcTicketDetail, "TicketDetailScreen")

namespace {

constexpr int kThreadMaxWidth = 680;
constexpr qreal kThreadCreatorRadius = 20;
constexpr qreal kThreadReplierRadius = 16;
constexpr int kThreadDockMargin = 16;
constexpr int kThreadEndSpace = 96;
constexpr int kThreadScrollMs = 300;
constexpr double kThreadMebibyte = 1048576.0;
const TicketPriority kThreadPriorities[] = {TicketPriority::low, TicketPriority::normal, TicketPriority::high,
                                            TicketPriority::urgent};

bool threadBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

QLabel* threadLabel(const QString& text, QWidget* parent, KitRole role, double scale = 1.0, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    return label;
}

QLabel* threadBody(const QString& text, QWidget* parent)
{
    QLabel* label = threadLabel(text, parent, KitRole::onSurface);
    label->setObjectName(QStringLiteral("ticketThreadContent"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QToolButton* threadIconButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(ticketSymbolIcon(symbol));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

// A progress ring laid over a button while its work runs.
QWidget* threadSpinner(QToolButton* button)
{
    auto* spinner = new InlineLoadingIndicator(16, 0, button);
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner->hide();
    return spinner;
}

void threadCentreOver(QWidget* spinner, const QWidget* button)
{
    const QSize size = spinner->sizeHint();
    spinner->setGeometry((button->width() - size.width()) / 2, (button->height() - size.height()) / 2, size.width(),
                         size.height());
}

// A frame filled with background and rounded by radius, styled under its own name.
QFrame* threadRoundedFrame(QWidget* parent, const QString& name, const QColor& background, int radius)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
                             .arg(name, background.name(), QString::number(radius)));
    return frame;
}

} // namespace

TicketDetailScreen::TicketDetailScreen(qint64 ticketId, SupportTicket initial, bool staffMode, QWidget* parent)
    : PlainOverlayPage(parent), m_ticketId(ticketId), m_staffMode(staffMode), m_ticket(std::move(initial)),
      m_completer(std::make_shared<RoutePageCompleter>())
{
    setObjectName(QStringLiteral("ticketDetailScreen"));
    m_knownReplyCount = m_ticket.messages.size();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    QVBoxLayout* column = surfacePageColumn(this);
    auto* bar = new PageTitleBar(QString(), PageTitleBar::Back::own, l10n.routeBack(), this);
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("ticketThreadBack"));
    m_title = bar->titleLabel();
    m_title->setObjectName(QStringLiteral("ticketThreadTitle"));
    connect(bar, &PageTitleBar::backClicked, this, &TicketDetailScreen::closePage);
    QPointer<TicketDetailScreen> self(this);
    m_refresh = threadIconButton(QStringLiteral("refresh"), l10n.ticketsMine(), bar);
    m_refresh->setObjectName(QStringLiteral("ticketThreadRefresh"));
    connect(m_refresh, &QToolButton::clicked, this, [self] {
        if (!self) return;
        QCoro::Task<void> refreshing = self->refresh();
        Q_UNUSED(refreshing)
    });
    bar->addTrailing(m_refresh);
    if (m_staffMode) {
        m_statusMenu = threadIconButton(QStringLiteral("flag"), l10n.ticketThreadChangeStatus(), bar);
        m_statusMenu->setObjectName(QStringLiteral("ticketThreadStatusMenu"));
        m_statusMenu->setPopupMode(QToolButton::InstantPopup);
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
    centring->addStretch(0);
    auto* pageColumn = new QWidget(m_pageHost);
    pageColumn->setMaximumWidth(kThreadMaxWidth);
    pageColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_pageLayout = new QVBoxLayout(pageColumn);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(pageColumn, 1);
    centring->addStretch(0);
    m_scroll->setWidget(m_pageHost);
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await self->refresh();
    };
    column->addWidget(new PullToRefresh(m_scroll, pull, false, this), 1);

    m_dock = buildReplyDock();

    connect(&TicketInboxService::instance(), &TicketInboxService::changed, this, [self] {
        QTimer::singleShot(0, self, [self] {
            if (self) self->counterTick();
        });
    });
    m_refreshTimer.setInterval(kRefreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TicketDetailScreen::refreshTick);
    m_refreshTimer.start();
    // The staff controls follow the user's administrator right.
    connect(&AuthState::instance(), &AuthState::changed, this, &TicketDetailScreen::onAuthChanged);

    rebuildContent();
    QCoro::Task<void> refreshing = refresh(true);
    Q_UNUSED(refreshing)
}

TicketDetailScreen::~TicketDetailScreen()
{
    markClosed();
    m_completer->complete(QVariant());
}

TicketDetailScreen* TicketDetailScreen::open(QWidget* host, qint64 ticketId, SupportTicket initial, bool staffMode)
{
    auto* screen = new TicketDetailScreen(ticketId, std::move(initial), staffMode);
    screen->coverHost(host);
    return screen;
}

void TicketDetailScreen::closePage()
{
    if (isClosed()) return;
    m_refreshTimer.stop();
    PlainOverlayPage::closePage();
    m_completer->complete(QVariant());
}

QList<TicketStatus> TicketDetailScreen::nextStatuses(TicketStatus status)
{
    switch (status) {
    case TicketStatus::open:
        return {TicketStatus::processing, TicketStatus::resolved, TicketStatus::rejected};
    case TicketStatus::processing:
        return {TicketStatus::resolved, TicketStatus::rejected};
    case TicketStatus::resolved:
    case TicketStatus::rejected:
        break;
    }
    return {};
}

QString TicketDetailScreen::displayName(qint64 uid, const std::optional<QString>& name) const
{
    if (!threadBlank(name)) return name->trimmed();
    const QString cached = m_names.value(uid).trimmed();
    if (!cached.isEmpty()) return cached;
    return AppLocalizations::forContext(this).ticketsUnknownUser();
}

QToolButton* TicketDetailScreen::statusMenuButton() const
{
    return m_statusMenu && !m_statusMenu->isHidden() ? m_statusMenu : nullptr;
}

QStringList TicketDetailScreen::statusMenuLabels() const
{
    QStringList labels;
    if (!statusMenuButton()) return labels;
    for (const QAction* action : m_statusMenu->menu()->actions())
        labels << action->text();
    return labels;
}

QString TicketDetailScreen::panelStatusText() const
{
    return m_panelStatus ? m_panelStatus->text() : QString();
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
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_title->setText(m_ticket.title.isEmpty() ? l10n.ticketsMine() : m_ticket.title);
    if (m_statusMenu) {
        const QList<TicketStatus> offered = nextStatuses(m_ticket.status);
        QMenu* menu = m_statusMenu->menu();
        menu->clear();
        QPointer<TicketDetailScreen> self(this);
        for (const TicketStatus status : offered) {
            QAction* action =
                menu->addAction(ticketSymbolIcon(ticketStatusIconName(status), ticketStatusColor(this, status)),
                                ticketStatusLabel(l10n, status));
            connect(action, &QAction::triggered, this, [self, status] {
                if (!self) return;
                QCoro::Task<void> changing = self->changeStatus(status);
                Q_UNUSED(changing)
            });
        }
        m_statusMenu->setVisible(staffActionsAllowed() && !offered.isEmpty());
    }
    const bool closed = isFinished(m_ticket.status);
    m_reply->setPlaceholderText(closed ? l10n.ticketThreadClosedHint() : l10n.ticketThreadHint());
}

void TicketDetailScreen::rebuildContent()
{
    const int keptScroll = m_scroll->verticalScrollBar()->value();
    syncTitleBar();
    m_priorityChips.clear();
    m_statusButtons.clear();
    m_replyCards.clear();
    m_staffPanel = nullptr;
    m_assignToMe = nullptr;
    m_clearAssignee = nullptr;
    m_staffShown = staffActionsAllowed();
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_page = new QWidget();
    m_page->setObjectName(QStringLiteral("ticketThreadPage"));
    auto* layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    layout->addWidget(buildHeader(m_page));
    if (!m_ticket.title.isEmpty()) {
        QLabel* title = threadLabel(m_ticket.title, m_page, KitRole::onSurface, 1.35, true);
        title->setObjectName(QStringLiteral("ticketThreadHeading"));
        title->setWordWrap(true);
        layout->addWidget(title);
    }

    auto* meta = new QWidget(m_page);
    meta->setObjectName(QStringLiteral("ticketThreadMeta"));
    auto* flow = new TicketFlowLayout(6, 6, meta);
    flow->addWidget(new TicketMetaChip(ticketTypeLabel(l10n, m_ticket.type), ticketTypeColor(this, m_ticket.type),
                                       ticketTypeIconName(m_ticket.type), meta));
    flow->addWidget(new TicketMetaChip(ticketStatusLabel(l10n, m_ticket.status),
                                       ticketStatusColor(this, m_ticket.status), ticketStatusIconName(m_ticket.status),
                                       meta));
    flow->addWidget(new TicketMetaChip(ticketPriorityLabel(l10n, m_ticket.priority),
                                       ticketPriorityColor(this, m_ticket.priority), QStringLiteral("flag"), meta));
    if (m_ticket.targetId) {
        const std::optional<QString> target = ticketTargetTypeLabel(l10n, m_ticket.targetType);
        const QString label = target ? l10n.ticketTarget() + QStringLiteral("：") + *target : l10n.ticketTarget();
        flow->addWidget(
            new TicketMetaChip(label, KitStyle::color(this, KitRole::outline), QStringLiteral("link"), meta));
    }
    layout->addWidget(meta);

    if (!m_ticket.content.trimmed().isEmpty()) layout->addWidget(threadBody(m_ticket.content, m_page));

    if (!m_staffShown && m_ticket.assigneeUid) {
        auto* assignee = new QWidget(m_page);
        assignee->setObjectName(QStringLiteral("ticketThreadAssignee"));
        auto* row = new QHBoxLayout(assignee);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new KitIcon(ticketSymbolIcon(QStringLiteral("badge")), 16, KitRole::onSurfaceVariant, assignee));
        row->addWidget(threadLabel(l10n.ticketsAssignee() + QStringLiteral("：") +
                                       displayName(*m_ticket.assigneeUid, m_ticket.assigneeName),
                                   assignee, KitRole::onSurfaceVariant, 0.9));
        row->addStretch(1);
        layout->addWidget(assignee);
    }

    if (!m_ticket.attachments.isEmpty()) {
        auto* attachments = new ForumAttachmentsRow(m_ticket.attachments, m_page);
        attachments->setObjectName(QStringLiteral("ticketThreadAttachments"));
        layout->addWidget(attachments);
    }

    if (m_staffShown) layout->addWidget(buildStaffPanel(m_page));

    // The thread.
    auto* heading = new QWidget(m_page);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 8, 0, 0);
    headingRow->setSpacing(10);
    m_replyHeading = threadLabel(l10n.ticketThreadReplies(QString::number(m_ticket.messages.size())), heading,
                                 KitRole::onSurfaceVariant, 0.95, true);
    m_replyHeading->setObjectName(QStringLiteral("ticketThreadReplyHeading"));
    headingRow->addWidget(m_replyHeading);
    auto* rule = dividerLine(heading);
    headingRow->addWidget(rule, 1);
    layout->addWidget(heading);

    if (m_ticket.messages.isEmpty()) {
        auto* none = new QWidget(m_page);
        none->setObjectName(QStringLiteral("ticketThreadNoReplies"));
        auto* noneColumn = new QVBoxLayout(none);
        noneColumn->setContentsMargins(0, 24, 0, 24);
        auto* bubble = new KitIcon(ticketSymbolIcon(QStringLiteral("chat_bubble")), 40, KitRole::outlineVariant, none);
        noneColumn->addWidget(bubble, 0, Qt::AlignHCenter);
        QLabel* text = threadLabel(l10n.ticketThreadNoReplies(), none, KitRole::onSurfaceVariant);
        noneColumn->addWidget(text, 0, Qt::AlignHCenter);
        layout->addWidget(none);
        m_noReplies = none;
    } else {
        m_noReplies = nullptr;
        for (const TicketMessage& message : std::as_const(m_ticket.messages)) {
            QWidget* card = buildReplyCard(message, m_page);
            m_replyCards << card;
            layout->addWidget(card);
        }
    }
    layout->addSpacing(kThreadEndSpace + (m_dock ? m_dock->sizeHint().height() : 0));
    layout->addStretch(1);
    m_pageLayout->addWidget(m_page);
    applyBusy();
    // The reader keeps their place when the thread is redrawn.
    QPointer<QScrollArea> scroll(m_scroll);
    QTimer::singleShot(0, m_scroll, [scroll, keptScroll] {
        if (scroll && !scroll->property("ticketScrolling").toBool()) scroll->verticalScrollBar()->setValue(keptScroll);
    });
}

QWidget* TicketDetailScreen::buildHeader(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const qint64 creator = m_ticket.uid;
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
    const QString avatar = m_avatars.value(creator);
    row->addWidget(new ProfilePictureWidget(avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar),
                                            kThreadCreatorRadius, header));
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    m_creatorName = threadLabel(displayName(creator, m_ticket.creatorName), header, KitRole::onSurface, 1.0, true);
    m_creatorName->setObjectName(QStringLiteral("ticketThreadCreator"));
    names->addWidget(m_creatorName);
    names->addWidget(threadLabel(formatDateTime(m_ticket.createdAt), header, KitRole::onSurfaceVariant, 0.85));
    row->addLayout(names, 1);
    row->addWidget(threadLabel(formatTimeAgo(l10n, m_ticket.createdAt.toSecsSinceEpoch()), header,
                               KitRole::onSurfaceVariant, 0.85),
                   0, Qt::AlignTop);
    return header;
}

QWidget* TicketDetailScreen::buildStaffPanel(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QFrame* panel = threadRoundedFrame(parent, QStringLiteral("ticketStaffPanel"),
                                       KitStyle::color(this, KitRole::surfaceContainerHigh), 12);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    QPointer<TicketDetailScreen> self(this);

    // Who handles it.
    auto* assigneeRow = new QHBoxLayout();
    assigneeRow->setSpacing(8);
    assigneeRow->addWidget(
        new KitIcon(ticketSymbolIcon(QStringLiteral("badge")), 18, KitRole::onSurfaceVariant, panel));
    const QString assignee = m_ticket.assigneeUid ? l10n.ticketsAssignee() + QStringLiteral("：") +
                                                        displayName(*m_ticket.assigneeUid, m_ticket.assigneeName)
                                                  : l10n.ticketThreadUnassigned();
    QLabel* assigneeLabel = threadLabel(assignee, panel, KitRole::onSurface);
    assigneeLabel->setObjectName(QStringLiteral("ticketStaffAssignee"));
    assigneeRow->addWidget(assigneeLabel, 1);
    m_assignToMe = new KitButton(KitButton::Kind::text, l10n.ticketThreadAssignToMe(), false, panel);
    m_assignToMe->setObjectName(QStringLiteral("ticketAssignToMe"));
    connect(m_assignToMe, &QPushButton::clicked, this, [self] {
        if (!self) return;
        const std::optional<qint64> me = AuthState::instance().uid();
        if (!me) return;
        QCoro::Task<void> updating = self->updateMeta(me, false, std::nullopt);
        Q_UNUSED(updating)
    });
    assigneeRow->addWidget(m_assignToMe);
    m_clearAssignee = nullptr;
    if (m_ticket.assigneeUid) {
        m_clearAssignee = new KitButton(KitButton::Kind::text, l10n.ticketThreadClearAssignee(), false, panel);
        m_clearAssignee->setObjectName(QStringLiteral("ticketClearAssignee"));
        connect(m_clearAssignee, &QPushButton::clicked, this, [self] {
            if (!self) return;
            QCoro::Task<void> updating = self->updateMeta(std::nullopt, true, std::nullopt);
            Q_UNUSED(updating)
        });
        assigneeRow->addWidget(m_clearAssignee);
    }
    column->addLayout(assigneeRow);

    // How urgent it is: every chip sends its priority, the selected one too.
    auto* priorityRow = new QHBoxLayout();
    priorityRow->setSpacing(8);
    priorityRow->addWidget(threadLabel(l10n.ticketsPriority(), panel, KitRole::onSurfaceVariant, 0.95));
    const QString chipStyle =
        QStringLiteral(
            "QPushButton { border: 1px solid %1; border-radius: 8px; padding: 3px 10px; "
            "background: transparent; color: %3; } QPushButton:checked { background: %2; border-color: %2; }")
            .arg(KitStyle::color(this, KitRole::outlineVariant).name(),
                 KitStyle::color(this, KitRole::secondaryContainer).name(),
                 KitStyle::color(this, KitRole::onSurface).name());
    for (const TicketPriority priority : kThreadPriorities) {
        auto* chip = new QPushButton(ticketPriorityLabel(l10n, priority), panel);
        chip->setObjectName(QStringLiteral("ticketStaffPriority_") + wireText(priority));
        chip->setCheckable(true);
        chip->setChecked(m_ticket.priority == priority);
        chip->setStyleSheet(chipStyle);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [self, chip, priority] {
            if (!self) return;
            chip->setChecked(self->m_ticket.priority == priority);
            QCoro::Task<void> updating = self->updateMeta(std::nullopt, false, priority);
            Q_UNUSED(updating)
        });
        priorityRow->addWidget(chip);
        m_priorityChips.insert(priority, chip);
    }
    priorityRow->addStretch(1);
    column->addLayout(priorityRow);

    // Where it goes next.
    auto* statusRow = new QWidget(panel);
    auto* statusFlow = new TicketFlowLayout(8, 6, statusRow);
    statusFlow->addWidget(threadLabel(l10n.ticketThreadChangeStatus(), statusRow, KitRole::onSurfaceVariant, 0.95));
    const QList<TicketStatus> offered = nextStatuses(m_ticket.status);
    m_panelStatus = nullptr;
    if (offered.isEmpty()) {
        m_panelStatus =
            threadLabel(ticketStatusLabel(l10n, m_ticket.status), statusRow, KitRole::onSurface, 0.95, true);
        m_panelStatus->setObjectName(QStringLiteral("ticketStaffStatus"));
        statusFlow->addWidget(m_panelStatus);
    }
    for (const TicketStatus status : offered) {
        auto* button = new KitButton(KitButton::Kind::tonal, ticketStatusLabel(l10n, status), false, statusRow);
        button->setObjectName(QStringLiteral("ticketStaffStatus_") + wireText(status));
        button->setLeadingIcon(ticketSymbolIcon(ticketStatusIconName(status), ticketStatusColor(this, status)));
        connect(button, &QPushButton::clicked, this, [self, status] {
            if (!self) return;
            QCoro::Task<void> changing = self->changeStatus(status);
            Q_UNUSED(changing)
        });
        statusFlow->addWidget(button);
        m_statusButtons << button;
    }
    column->addWidget(statusRow);
    m_staffPanel = panel;
    return panel;
}

QWidget* TicketDetailScreen::buildReplyCard(const TicketMessage& message, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QFrame* card = threadRoundedFrame(parent, QStringLiteral("ticketReplyCard"),
                                      KitStyle::color(this, KitRole::surfaceContainerLow), 12);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);

    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    const qint64 sender = message.senderUid;
    const QString avatar = m_avatars.value(sender);
    auto* picture = new ProfilePictureWidget(avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar),
                                             kThreadReplierRadius, card);
    picture->setCursor(Qt::PointingHandCursor);
    QPointer<TicketDetailScreen> self(this);
    connect(picture, &ProfilePictureWidget::clicked, this, [self, sender] {
        if (self) self->openProfile(sender);
    });
    top->addWidget(picture);
    QLabel* name = threadLabel(displayName(sender, message.senderName), card, KitRole::onSurface, 1.0, true);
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
        threadLabel(formatTimeAgo(l10n, message.createdAt.toSecsSinceEpoch()), card, KitRole::onSurfaceVariant, 0.85));
    column->addLayout(top);
    if (!message.content.trimmed().isEmpty()) column->addWidget(threadBody(message.content, card));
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
    const std::optional<UserProfile>& me = AuthState::instance().profile();
    row->addWidget(new ProfilePictureWidget(me ? me->avatar() : std::nullopt, kThreadReplierRadius, bar), 0,
                   Qt::AlignBottom);
    m_reply = new QPlainTextEdit(bar);
    m_reply->setObjectName(QStringLiteral("ticketReplyField"));
    m_reply->setFrameShape(QFrame::NoFrame);
    m_reply->setTabChangesFocus(true);
    m_reply->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_reply->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    connect(m_reply, &QPlainTextEdit::textChanged, this, &TicketDetailScreen::fitReplyField);
    row->addWidget(m_reply, 1);
    QPointer<TicketDetailScreen> self(this);
    m_addFile = threadIconButton(QStringLiteral("attach_file"), l10n.ticketThreadAddFile(), bar);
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
        QCoro::Task<void> sending = self->sendReply();
        Q_UNUSED(sending)
    });
    row->addWidget(m_send, 0, Qt::AlignBottom);
    column->addWidget(bar);
    m_addFile->installEventFilter(this);
    m_send->installEventFilter(this);
    fitReplyField();
    dock->raise();
    return dock;
}

void TicketDetailScreen::fitReplyField()
{
    // One to five lines, growing with the text.
    const int lines = std::clamp(m_reply->document()->blockCount(), 1, 5);
    const int height = m_reply->fontMetrics().lineSpacing() * lines + 12;
    if (m_reply->height() != height) {
        m_reply->setFixedHeight(height);
        placeReplyDock();
    }
}

void TicketDetailScreen::rebuildPendingChips()
{
    QLayout* flow = m_pendingRow->layout();
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    for (int i = 0; i < m_pending.size(); ++i) {
        QFrame* chip = threadRoundedFrame(m_pendingRow, QStringLiteral("ticketPendingChip"),
                                          KitStyle::color(this, KitRole::secondaryContainer), 14);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 2, 4, 2);
        row->setSpacing(4);
        row->addWidget(
            new KitIcon(ticketSymbolIcon(QStringLiteral("attach_file")), 14, KitRole::onSecondaryContainer, chip));
        QLabel* name = threadLabel(m_pending.at(i).fileName, chip, KitRole::onSecondaryContainer, 0.9);
        name->setObjectName(QStringLiteral("ticketPendingName"));
        row->addWidget(name);
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("ticketPendingRemove"));
        remove->setAutoRaise(true);
        remove->setIcon(ticketSymbolIcon(QStringLiteral("close"), KitRole::onSecondaryContainer));
        remove->setIconSize(QSize(14, 14));
        connect(remove, &QToolButton::clicked, this, [this, i] { removePending(i); });
        row->addWidget(remove);
        flow->addWidget(chip);
    }
    m_pendingRow->setVisible(!m_pending.isEmpty());
    applyBusy();
    placeReplyDock();
}

void TicketDetailScreen::removePending(int index)
{
    if (m_busy || index < 0 || index >= m_pending.size()) return;
    m_pending.removeAt(index);
    rebuildPendingChips();
}

void TicketDetailScreen::applyBusy()
{
    const bool knownUser = AuthState::instance().uid().has_value();
    m_refresh->setEnabled(!m_busy);
    if (m_statusMenu) m_statusMenu->setEnabled(!m_busy);
    m_send->setEnabled(!m_busy);
    m_addFile->setEnabled(!m_busy && !m_uploading);
    if (m_assignToMe) m_assignToMe->setEnabled(!m_busy && knownUser);
    if (m_clearAssignee) m_clearAssignee->setEnabled(!m_busy);
    for (QPushButton* chip : std::as_const(m_priorityChips))
        chip->setEnabled(!m_busy);
    for (KitButton* button : std::as_const(m_statusButtons))
        button->setEnabled(!m_busy);
    for (QToolButton* remove : m_pendingRow->findChildren<QToolButton*>(QStringLiteral("ticketPendingRemove")))
        remove->setEnabled(!m_busy);
    m_sendSpinner->setVisible(m_busy);
    m_send->setIcon(m_busy ? QIcon() : ticketSymbolIcon(QStringLiteral("send"), KitRole::primary));
    m_addFileSpinner->setVisible(m_uploading);
    m_addFile->setIcon(m_uploading ? QIcon() : ticketSymbolIcon(QStringLiteral("attach_file")));
}

void TicketDetailScreen::setBusy(bool busy)
{
    m_busy = busy;
    applyBusy();
}

void TicketDetailScreen::setUploading(bool uploading)
{
    m_uploading = uploading;
    applyBusy();
}

void TicketDetailScreen::placeReplyDock()
{
    if (!m_dock) return;
    const int width = std::min(kThreadMaxWidth, this->width() - 2 * kThreadDockMargin);
    m_dock->setFixedWidth(std::max(width, 0));
    m_dock->adjustSize();
    const int height = m_dock->sizeHint().height();
    m_dock->setGeometry((this->width() - m_dock->width()) / 2, this->height() - height - kThreadDockMargin,
                        m_dock->width(), height);
    m_dock->raise();
}

void TicketDetailScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeReplyDock();
}

bool TicketDetailScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_send) threadCentreOver(m_sendSpinner, m_send);
        if (watched == m_addFile) threadCentreOver(m_addFileSpinner, m_addFile);
    }
    return QWidget::eventFilter(watched, event);
}

void TicketDetailScreen::scrollToNewest()
{
    QPointer<QScrollArea> scroll(m_scroll);
    QTimer::singleShot(0, m_scroll, [scroll] {
        if (!scroll) return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = scroll->verticalScrollBar();
        scroll->setProperty("ticketScrolling", true);
        auto* animation = new QPropertyAnimation(bar, "value", scroll);
        animation->setDuration(kThreadScrollMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        QObject::connect(animation, &QPropertyAnimation::finished, scroll, [scroll, bar] {
            if (!scroll) return;
            bar->setValue(bar->maximum());
            scroll->setProperty("ticketScrolling", false);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void TicketDetailScreen::openProfile(qint64 uid)
{
    AppRouter* router = appRouterOf(this);
    if (!router) return;
    QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/user/") + QString::number(uid));
    Q_UNUSED(pushed)
}

void TicketDetailScreen::showFailure(const QString& code)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const std::optional<QString> notice = restrictionNotice(l10n, code);
    OrvaneSnackbarService::instance().show(notice.value_or(l10n.ticketThreadSubmitFailed()));
}

// --- actions ----------------------------------------------------------------------

QCoro::Task<void> TicketDetailScreen::refresh(bool silent)
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) {
        Q_EMIT refreshFinished();
        co_return;
    }
    QPointer<TicketDetailScreen> self(this);
    const quint64 seq = ++m_refreshSeq;
    const std::optional<SupportTicket> answer =
        co_await OvApiClient::instance().tickets().getTicketDetail(*uid, *password, m_ticketId);
    if (!self || isClosed()) co_return;
    // A newer refresh is under way: its answer is the one to show.
    if (seq != m_refreshSeq) {
        Q_EMIT refreshFinished();
        co_return;
    }
    if (answer) {
        const qsizetype known = m_knownReplyCount;
        m_ticket = *answer;
        m_knownReplyCount = m_ticket.messages.size();
        rebuildContent();
        QCoro::Task<void> people = resolvePeople();
        Q_UNUSED(people)
        if (m_knownReplyCount > known) scrollToNewest();
    } else if (!silent) {
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).ticketThreadSubmitFailed());
    }
    Q_EMIT refreshFinished();
}

QCoro::Task<void> TicketDetailScreen::resolvePeople()
{
    QList<qint64> ids{m_ticket.uid};
    for (const TicketMessage& message : std::as_const(m_ticket.messages)) {
        if (!ids.contains(message.senderUid)) ids << message.senderUid;
    }
    if (m_ticket.assigneeUid && !ids.contains(*m_ticket.assigneeUid)) ids << *m_ticket.assigneeUid;
    QPointer<TicketDetailScreen> self(this);
    for (const qint64 id : std::as_const(ids)) {
        if (m_names.contains(id)) continue;
        const std::optional<UserProfile> profile = co_await OvApiClient::instance().users().getUserByUid(id);
        if (!self || isClosed()) co_return;
        if (!profile) continue;
        m_avatars.insert(id, profile->avatar().value_or(QString()));
        m_names.insert(id, profile->username);
        rebuildContent();
    }
}

QCoro::Task<void> TicketDetailScreen::sendReply()
{
    if (m_busy) co_return;
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    const QString text = m_reply->toPlainText().trimmed();
    if (!uid || !password || (text.isEmpty() && m_pending.isEmpty())) co_return;
    QPointer<TicketDetailScreen> self(this);
    QStringList hashes;
    for (const FileAttachment& attachment : std::as_const(m_pending))
        hashes << attachment.fileHash;
    setBusy(true);
    const std::optional<QString> failure =
        co_await OvApiClient::instance().tickets().sendTicketMessage(*uid, *password, m_ticketId, text, hashes);
    if (!self || isClosed()) co_return;
    setBusy(false);
    if (failure) {
        showFailure(*failure);
        co_return;
    }
    m_reply->clear();
    m_pending.clear();
    rebuildPendingChips();
    co_await refresh(true);
    if (!self || isClosed()) co_return;
    scrollToNewest();
}

QCoro::Task<void> TicketDetailScreen::pickAttachments()
{
    if (m_busy || m_uploading) co_return;
    if (!AuthState::instance().uid() || !AuthState::instance().password()) co_return;
    QPointer<TicketDetailScreen> self(this);
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const QStringList anyType;
    const QStringList paths = co_await dialogs->openFilePaths(anyType);
    if (!self || isClosed() || paths.isEmpty()) co_return;
    co_await addFiles(paths);
}

QCoro::Task<void> TicketDetailScreen::addFiles(QStringList paths)
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password || paths.isEmpty()) co_return;
    QPointer<TicketDetailScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    setUploading(true);
    try {
        for (const QString& path : std::as_const(paths)) {
            const QFileInfo info(path);
            // A file without contents is left out.
            if (!info.isFile() || !info.isReadable() || info.size() <= 0) continue;
            const qint64 size = info.size();
            // The limit is checked before the file is read or compressed.
            const std::optional<qint64> limit = co_await OvApiClient::instance().files().getMaxFileSize();
            if (!self || isClosed()) break;
            if (limit && *limit > 0 && size > *limit) {
                const qint64 megabytes = std::llround(double(*limit) / kThreadMebibyte);
                OrvaneSnackbarService::instance().show(l10n.ticketThreadFileTooLarge(QString::number(megabytes)));
                continue;
            }
            QFile source(path);
            if (!source.open(QIODevice::ReadOnly)) continue;
            QByteArray bytes = source.read(size + 1);
            if (bytes.size() != size) continue; // changed since it was chosen
            const std::function<bool()> stillWanted = [self] { return self && !self->isClosed(); };
            const std::optional<FileAttachment> attachment =
                co_await uploadAsAttachment(bytes, info.fileName(), password, uid, stillWanted);
            if (!self || isClosed()) break;
            if (!attachment) continue;
            m_pending.append(*attachment);
            rebuildPendingChips();
        }
    } catch (const std::exception& e) {
        qCWarning(lcTicketDetail).noquote() << "Ticket attachment upload failed" << e.what();
        if (self && !isClosed()) OrvaneSnackbarService::instance().show(l10n.ticketThreadUploadFailed());
    }
    if (!self || isClosed()) co_return;
    setUploading(false);
    Q_EMIT uploadsFinished();
}

bool TicketDetailScreen::staffActionsAllowed() const
{
    return m_staffMode && AuthState::instance().isAdmin();
}

void TicketDetailScreen::onAuthChanged()
{
    if (isClosed() || staffActionsAllowed() == m_staffShown) return;
    rebuildContent();
}

bool TicketDetailScreen::refuseWithoutAdminRight()
{
    if (AuthState::instance().isAdmin()) return false;
    OrvaneSnackbarService::instance().showError(AppLocalizations::forContext(this).pendingForumsNoAccess());
    if (m_staffShown) rebuildContent();
    return true;
}

QCoro::Task<void> TicketDetailScreen::changeStatus(TicketStatus status)
{
    if (m_busy || refuseWithoutAdminRight()) co_return;
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    QPointer<TicketDetailScreen> self(this);
    setBusy(true);
    const QString wire = wireText(status);
    const std::optional<QString> failure =
        co_await OvApiClient::instance().tickets().handleTicket(*uid, *password, m_ticketId, wire);
    if (!self || isClosed()) co_return;
    setBusy(false);
    if (failure) {
        showFailure(*failure);
        co_return;
    }
    OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).ticketThreadUpdated());
    co_await refresh(true);
}

QCoro::Task<void> TicketDetailScreen::updateMeta(std::optional<qint64> assigneeUid, bool clearAssignee,
                                                 std::optional<TicketPriority> priority)
{
    if (m_busy || refuseWithoutAdminRight()) co_return;
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    QPointer<TicketDetailScreen> self(this);
    setBusy(true);
    const std::optional<QString> failure = co_await OvApiClient::instance().tickets().updateTicketMeta(
        *uid, *password, m_ticketId, assigneeUid, clearAssignee, priority);
    if (!self || isClosed()) co_return;
    setBusy(false);
    if (failure) {
        showFailure(*failure);
        co_return;
    }
    co_await refresh(true);
}

void TicketDetailScreen::refreshTick()
{
    if (isClosed() || m_busy || !m_pending.isEmpty() || !m_reply->toPlainText().trimmed().isEmpty()) return;
    QCoro::Task<void> refreshing = refresh(true);
    Q_UNUSED(refreshing)
}

void TicketDetailScreen::counterTick()
{
    if (isClosed() || m_busy) return;
    QCoro::Task<void> refreshing = refresh(true);
    Q_UNUSED(refreshing)
}
