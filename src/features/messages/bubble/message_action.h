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
