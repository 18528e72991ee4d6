#pragma once

#include "models/ticket_records.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class AppLocalizations;

// The support screens' one vocabulary: the label and colour of every ticket
// type, status and priority, the label of a ticket's target type and the
// notice of the server's account-restriction codes. The colours are read from
// the theme of the given widget.
QString ticketTypeLabel(const AppLocalizations& l10n, TicketType type);
QString ticketStatusLabel(const AppLocalizations& l10n, TicketStatus status);
QString ticketPriorityLabel(const AppLocalizations& l10n, TicketPriority priority);
QColor ticketTypeColor(const QWidget* themed, TicketType type);
QColor ticketStatusColor(const QWidget* themed, TicketStatus status);
QColor ticketPriorityColor(const QWidget* themed, TicketPriority priority);
// The Material Symbols names drawn for each value.
QString ticketTypeIconName(TicketType type);
QString ticketStatusIconName(TicketStatus status);
// "post", "comment", "user" and "forum" have a label; anything else none.
std::optional<QString> ticketTargetTypeLabel(const AppLocalizations& l10n, const std::optional<QString>& targetType);
// "account_muted", "account_banned" and "pending_activation" have a notice; anything else none.
std::optional<QString> restrictionNotice(const AppLocalizations& l10n, const QString& errorCode);

// A list row's small tag: the label in the colour on a 12 % tint of it.
class TicketTagChip : public QWidget
{
    Q_OBJECT
public:
    TicketTagChip(const QString& label, const QColor& color, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QColor m_color;
};

// The thread's pill: an icon and a one-line label (cut with an ellipsis) on a
// 12 % tint, outlined at 18 %.
class TicketMetaChip : public QWidget
{
    Q_OBJECT
public:
    TicketMetaChip(const QString& label, const QColor& color, const QString& iconName, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QColor m_color;
    QString m_iconName;
};
