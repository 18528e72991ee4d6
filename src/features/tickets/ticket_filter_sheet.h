#pragma once

#include "features/tickets/ticket_filters.h"

#include <QMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class KitButton;
class QLineEdit;
class QPushButton;

// The body of the staff queue's filter sheet: one type and one priority at
// most (toggle chips), and in queue mode the creator as a user id or a user
// name. Apply closes the sheet with the draft; a creator name is looked up
// first and a name that matches nobody keeps the sheet open.
class TicketFilterSheet : public QWidget
{
    Q_OBJECT
public:
    TicketFilterSheet(TicketFilters current, bool queueMode, QWidget* parent = nullptr);

    const TicketFilters& draft() const { return m_draft; }
    bool isResolving() const { return m_resolving; }
    QLineEdit* creatorField() const { return m_creator; }
    KitButton* applyButton() const { return m_apply; }
    KitButton* resetButton() const { return m_reset; }
    QPushButton* typeChip(TicketType type) const { return m_typeChips.value(type); }
    QPushButton* priorityChip(TicketPriority priority) const { return m_priorityChips.value(priority); }

    // Empties the draft; the creator field keeps its text.
    void reset();
    QCoro::Task<void> apply();

Q_SIGNALS:
    // The sheet is done: the filters to use.
    void applied(const TicketFilters& filters);

private:
    void toggleType(TicketType type);
    void togglePriority(TicketPriority priority);
    void syncChips();
    void setResolving(bool resolving);
    void finish(const TicketFilters& filters);

    TicketFilters m_draft;
    bool m_queueMode;
    bool m_resolving = false;
    bool m_finished = false;
    QLineEdit* m_creator = nullptr;
    KitButton* m_apply = nullptr;
    KitButton* m_reset = nullptr;
    QMap<TicketType, QPushButton*> m_typeChips;
    QMap<TicketPriority, QPushButton*> m_priorityChips;
};

// Opens the filter sheet over context's window; the filters it was applied
// with, or nothing when it was closed otherwise.
QCoro::Task<std::optional<TicketFilters>> showTicketFilterSheet(QWidget* context, TicketFilters current,
                                                                bool queueMode);
