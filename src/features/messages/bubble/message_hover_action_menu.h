#pragma once

#include "features/messages/bubble/message_action.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

// The hover toolbar's width: 32 px per button and 9 px per separator (before
// every button but the first and a forward button).
int hoverMenuWidth(const QList<MessageAction>& actions);
// Where the toolbar goes: right-aligned just above the body, 4 px inside the overlay.
QPoint hoverMenuPosition(const QRect& body, const QSize& overlay, int menuWidth);

// The hover toolbar: 32-px icon buttons with separators on a rounded card.
class MessageHoverActionMenu : public QWidget
{
    Q_OBJECT
public:
    MessageHoverActionMenu(const QList<MessageAction>& actions, const QString& messageId, QWidget* parent);
    const QList<MessageAction>& actions() const { return m_actions; }

Q_SIGNALS:
    void entered();
    void left();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QList<MessageAction> m_actions;
};
