/*
 * Small factories for the widgets of a ticket's thread; each result belongs to the parent passed
 * in.
 */
#include "features/tickets/ticket_thread_parts.h"

#include "features/tickets/ticket_symbols.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>

QLabel* ticketThreadBody(const QString& text, QWidget* parent)
{
    QLabel* label = kitLabel(text, parent, KitRole::onSurface);
    label->setObjectName(QStringLiteral("ticketThreadContent"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QToolButton* ticketThreadIconButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(ticketSymbolIcon(symbol));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    // The button shows only an icon, so the tip also serves as the name that screen readers
    // announce.
    button->setAccessibleName(tip);
    return button;
}

QFrame* ticketThreadRoundedFrame(QWidget* parent, const QString& name, const QColor& background, int radius)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground);
    // name is both the object name and the selector, which keeps the fill off child widgets.
    // QColor::name() gives #rrggbb, so any transparency in background is dropped.
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
                             .arg(name, background.name(), QString::number(radius)));
    return frame;
}
