#pragma once

#include "features/messages/bubble/message_bubble_params.h"
#include "features/messages/bubble_glyphs.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppLocalizations;
class QMenu;

enum class MessageActionKind { copy, reply, forward, selectMultiple, pin, essence, recall, remove, viewOriginal };

// One offered action on a message.
struct MessageAction {
    MessageActionKind kind;
    BubbleGlyph icon;
    QString label;
    std::function<void()> onTap;
    std::optional<QColor> color; // the error colour for destructive actions
};

// What the ordered action list is built from besides the bubble's parameters.
struct MessageActionContext {
    const AppLocalizations* l10n = nullptr;
    QColor errorColor;
    bool withSelectMultiple = false; // only the long-press sheet offers it
    // The signed-in user's role text, trimmed and lower-cased ("root" sees
    // the former content of recalled messages).
    QString viewerStat;
    std::function<void()> copy;         // carries out "Copy"
    std::function<void()> viewOriginal; // carries out "View Original"
};

QList<MessageAction> buildMessageActions(const MessageBubbleParams& params, const MessageActionContext& context);

bool isReplyGroupKind(MessageActionKind kind);
bool isHoverKind(MessageActionKind kind);
bool isMenuKind(MessageActionKind kind);
QList<MessageAction> filterActions(const QList<MessageAction>& actions, bool (*keep)(MessageActionKind));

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

// Copies the message text and reports it with a transient message.
void copyMessageText(QWidget* context, const ChatMessage& message);
// Asks the server for a recalled message's former content and shows it.
void showRecalledOriginalDialog(QWidget* context, const ChatMessage& message);
// The text shown for the server's former-content answer.
QString recalledOriginalText(const OvJson& original, const AppLocalizations& l10n);
// The long-press sheet; returns it when it opened.
QWidget* showMessageActionSheet(QWidget* context, const QList<MessageAction>& actions);
// The right-click menu (not executed); null when there is nothing to offer.
QMenu* buildMessageContextMenu(QWidget* parent, const QList<MessageAction>& actions);
