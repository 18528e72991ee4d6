/*
 * Draws the staff controls for one snapshot of a ticket and turns clicks into signals. The
 * constructor builds three blocks, for assignee, priority and next status, and which widgets exist
 * depends on the ticket and on the statuses offered. Nothing here alters the ticket: a choice
 * leaves as a signal and the panel goes on showing the old state. Afterwards setBusy() only
 * enables or disables what was built.
 */
#include "features/tickets/ticket_staff_panel.h"

#include "base/app_localizations.h"
#include "features/support/ticket_labels.h"
#include "features/tickets/ticket_flow_layout.h"
#include "features/tickets/ticket_symbols.h"
#include "features/tickets/ticket_thread_parts.h"
#include "ui/kit_button.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Sets which chips are made and their order from left to right. A priority that is not listed gets
// no chip, and priorityChip() then returns null for it.
const TicketPriority kStaffPriorities[] = {TicketPriority::low, TicketPriority::normal, TicketPriority::high,
                                           TicketPriority::urgent};

} // namespace

TicketStaffPanel::TicketStaffPanel(const SupportTicket& ticket, const QString& assigneeName,
                                   QList<TicketStatus> offered, const QWidget* themed, QWidget* parent)
    : QFrame(parent)
{
    const QString name = QStringLiteral("ticketStaffPanel");
    setObjectName(name);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                      .arg(name, KitStyle::color(themed, KitRole::surfaceContainerHigh).name()));
    const AppLocalizations& l10n = AppLocalizations::forContext(themed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    // Who handles it.
    auto* assigneeRow = new QHBoxLayout();
    assigneeRow->setSpacing(8);
    assigneeRow->addWidget(new KitIcon(ticketSymbolIcon(QStringLiteral("badge")), 18, KitRole::onSurfaceVariant, this));
    // assigneeName counts only when the ticket has an assigneeUid; otherwise the unassigned text
    // is shown whatever name was passed.
    const QString assignee = ticket.assigneeUid ? l10n.ticketsAssignee() + QStringLiteral("：") + assigneeName
                                                : l10n.ticketThreadUnassigned();
    QLabel* assigneeLabel = kitLabel(assignee, this, KitRole::onSurface);
    assigneeLabel->setObjectName(QStringLiteral("ticketStaffAssignee"));
    assigneeRow->addWidget(assigneeLabel, 1);
    m_assignToMe = new KitButton(KitButton::Kind::text, l10n.ticketThreadAssignToMe(), false, this);
    m_assignToMe->setObjectName(QStringLiteral("ticketAssignToMe"));
    connect(m_assignToMe, &QPushButton::clicked, this, &TicketStaffPanel::assignToMeChosen);
    assigneeRow->addWidget(m_assignToMe);
    // The clear button exists only while there is someone to clear, so m_clearAssignee may be null
    // and has to be tested before use.
    if (ticket.assigneeUid) {
        m_clearAssignee = new KitButton(KitButton::Kind::text, l10n.ticketThreadClearAssignee(), false, this);
        m_clearAssignee->setObjectName(QStringLiteral("ticketClearAssignee"));
        connect(m_clearAssignee, &QPushButton::clicked, this, &TicketStaffPanel::clearAssigneeChosen);
        assigneeRow->addWidget(m_clearAssignee);
    }
    column->addLayout(assigneeRow);

    // How urgent it is: every chip sends its priority, the selected one too.
    auto* priorityRow = new QHBoxLayout();
    priorityRow->setSpacing(8);
    priorityRow->addWidget(kitLabel(l10n.ticketsPriority(), this, KitRole::onSurfaceVariant, 0.95));
    const QString chipStyle =
        QStringLiteral(
            "QPushButton { border: 1px solid %1; border-radius: 8px; padding: 3px 10px; "
            "background: transparent; color: %3; } QPushButton:checked { background: %2; border-color: %2; }")
            .arg(KitStyle::color(themed, KitRole::outlineVariant).name(),
                 KitStyle::color(themed, KitRole::secondaryContainer).name(),
                 KitStyle::color(themed, KitRole::onSurface).name());
    const TicketPriority current = ticket.priority;
    for (const TicketPriority priority : kStaffPriorities) {
        auto* chip = new QPushButton(ticketPriorityLabel(l10n, priority), this);
        chip->setObjectName(QStringLiteral("ticketStaffPriority_") + wireText(priority));
        chip->setCheckable(true);
        chip->setChecked(current == priority);
        chip->setStyleSheet(chipStyle);
        chip->setCursor(Qt::PointingHandCursor);
        // A checkable button has already toggled itself when clicked arrives, so the handler first
        // puts the check mark back. With normal as the current priority, a click on high unchecks
        // high again and emits high; a click on normal checks normal again and still emits normal.
        // setChecked() does not emit clicked, so this cannot loop. current and priority are
        // copied, as the locals are gone when the click comes.
        connect(chip, &QPushButton::clicked, this, [this, chip, current, priority] {
            // The chip shows the ticket's priority until the server has changed it.
            chip->setChecked(current == priority);
            Q_EMIT priorityChosen(priority);
        });
        priorityRow->addWidget(chip);
        m_priorityChips.insert(priority, chip);
    }
    priorityRow->addStretch(1);
    column->addLayout(priorityRow);

    // Where it goes next.
    auto* statusRow = new QWidget(this);
    auto* statusFlow = new TicketFlowLayout(8, 6, statusRow);
    statusFlow->addWidget(kitLabel(l10n.ticketThreadChangeStatus(), statusRow, KitRole::onSurfaceVariant, 0.95));
    // With nowhere to go the present status is shown as plain text in place of buttons. Otherwise
    // m_status stays null and statusText() returns an empty string.
    if (offered.isEmpty()) {
        m_status = kitLabel(ticketStatusLabel(l10n, ticket.status), statusRow, KitRole::onSurface, 0.95, true);
        m_status->setObjectName(QStringLiteral("ticketStaffStatus"));
        statusFlow->addWidget(m_status);
    }
    for (const TicketStatus status : std::as_const(offered)) {
        auto* button = new KitButton(KitButton::Kind::tonal, ticketStatusLabel(l10n, status), false, statusRow);
        button->setObjectName(QStringLiteral("ticketStaffStatus_") + wireText(status));
        button->setLeadingIcon(ticketSymbolIcon(ticketStatusIconName(status), ticketStatusColor(themed, status)));
        // status is captured by value, so each button keeps its own status after the loop has
        // moved on.
        connect(button, &QPushButton::clicked, this, [this, status] { Q_EMIT statusChosen(status); });
        statusFlow->addWidget(button);
        m_statusButtons << button;
    }
    column->addWidget(statusRow);
}

QString TicketStaffPanel::statusText() const
{
    return m_status ? m_status->text() : QString();
}

// knownUser bears on the assign button alone: with busy false and knownUser false, clearing,
// priorities and statuses can still be chosen. The call sets every control outright, so repeating
// it or calling it in any order is harmless.
void TicketStaffPanel::setBusy(bool busy, bool knownUser)
{
    m_assignToMe->setEnabled(!busy && knownUser);
    if (m_clearAssignee) m_clearAssignee->setEnabled(!busy);
    for (QPushButton* chip : std::as_const(m_priorityChips))
        chip->setEnabled(!busy);
    for (KitButton* button : std::as_const(m_statusButtons))
        button->setEnabled(!busy);
}
