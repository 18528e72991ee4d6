#pragma once

#include "models/ticket_records.h"

#include <QFrame>
#include <QList>
#include <QMap>

class KitButton;
class QLabel;
class QPushButton;

// The staff's controls of a ticket's thread: who handles it (assign to me,
// clear), how urgent it is (one chip per priority; the selected one sends its
// priority again) and where it goes next (a button per status offered, or the
// final status). It is drawn for one state of the ticket and only reports the
// choices made; the thread draws a new panel when the ticket changes.
class TicketStaffPanel : public QFrame
{
    Q_OBJECT
public:
    // assigneeName: the name shown for the ticket's assignee, if it has one;
    // offered: the statuses it may move to; themed: whose colours it takes.
    TicketStaffPanel(const SupportTicket& ticket, const QString& assigneeName, QList<TicketStatus> offered,
                     const QWidget* themed, QWidget* parent);

    KitButton* assignToMeButton() const { return m_assignToMe; }
    // Null while nobody is assigned.
    KitButton* clearAssigneeButton() const { return m_clearAssignee; }
    QPushButton* priorityChip(TicketPriority priority) const { return m_priorityChips.value(priority); }
    QList<KitButton*> statusButtons() const { return m_statusButtons; }
    // What the panel says where no status is offered; empty otherwise.
    QString statusText() const;
    // While a change is sent nothing can be chosen; assigning needs a known user.
    void setBusy(bool busy, bool knownUser);

Q_SIGNALS:
    void assignToMeChosen();
    void clearAssigneeChosen();
    void priorityChosen(TicketPriority priority);
    void statusChosen(TicketStatus status);

private:
    KitButton* m_assignToMe = nullptr;
    KitButton* m_clearAssignee = nullptr;
    QMap<TicketPriority, QPushButton*> m_priorityChips;
    QList<KitButton*> m_statusButtons;
    QLabel* m_status = nullptr;
};
