#pragma once

#include "features/messages/bubble/message_bubble.h"
#include "features/messages/bubble/message_bubble_support.h"
#include "models/chat_message.h"
#include "models/file_task.h"

#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QFont;
class QPainter;

// What a row needs to know beyond its message.
struct MessageRowContext {
    bool startsGroup = true;     // shows the sender's avatar and name
    bool isGroupRoom = false;    // names senders
    QString readLabel;           // "Read" / "3 read" under the newest read own message
    bool highlighted = false;    // flashed after a jump
    double highlightLevel = 1;   // the flash's current strength, 0 .. 1
    bool newlyAppended = false;  // entry animation candidate
    bool pinned = false;         // among the group's pinned messages
    bool essence = false;        // among the group's essence messages (with the feature on)
    bool essenceEnabled = false; // the group has the essence feature on
    bool canManagePins = false;  // the viewer may pin, unpin and mark essence here
    bool selectionMode = false;  // the conversation is selecting messages
    bool selected = false;       // this row is selected

    // Filled by the list: the row's identity and what its drawing depends on
    // besides the message.
    QString key;               // the message's stable key
    quint64 revision = 0;      // changes whenever the message's drawing may change
    quint64 stateRevision = 0; // changes with the transient state below
    std::optional<FileTask> uploadTask;
    MessageBubble::AttachmentVisual attachment;
    int liveExtraHeight = 0; // room for a live view taller than the painted content
};

// What lies under a point of a row; the rectangle is in the list's coordinates.
struct MessageRowHit {
    MessageBubble::HitKind kind = MessageBubble::HitKind::none;
    QRect rect;
    QString detail; // the sticker code of a sticker hit
};

// Measures and draws one message row of the conversation's painted list. Each
// list makes its own painter (which may keep a cache of laid-out rows), asks
// it for a size at a width, paints into the row's rectangle and hit-tests
// pointer positions. The plain bubble is the fallback until a richer painter
// is installed.
class MessageRowPainter
{
public:
    using Factory = std::function<std::unique_ptr<MessageRowPainter>()>;

    virtual ~MessageRowPainter() = default;

    virtual QSize sizeFor(const ChatMessage& message, const MessageRowContext& context, int width,
                          const QFont& font) = 0;
    virtual void paint(QPainter& painter, const QRect& rect, const ChatMessage& message,
                       const MessageRowContext& context, const QPalette& palette, const QFont& font) = 0;
    virtual MessageRowHit hitTest(const QPoint& point, const QRect& rect, const ChatMessage& message,
                                  const MessageRowContext& context, const QFont& font) = 0;

    // The row laid out as a MessageBubble at the width (null when this painter
    // draws no bubbles). Valid until the next call on the painter. In selection
    // mode the bubble starts after the selection slot (SelectionRowDecor).
    virtual const MessageBubble* bubble(const ChatMessage& message, const MessageRowContext& context, int width)
    {
        Q_UNUSED(message)
        Q_UNUSED(context)
        Q_UNUSED(width)
        return nullptr;
    }
    // The settings, theme and locale the next rows are drawn with; true when
    // this changed what rows look like (the caller measures again).
    virtual bool setEnvironment(const MessageBubble::Environment& environment, MessageDisplayStyle style)
    {
        Q_UNUSED(environment)
        Q_UNUSED(style)
        return false;
    }
    // Drops every remembered row.
    virtual void clear() {}
    // How many rows the list keeps measured around its viewport: a painter
    // that remembers rows keeps about that many (a few times over, so
    // scrolling back and forth lays nothing out twice) and lets go of the rows
    // farthest from use.
    virtual void keepRowsNear(int rows) { Q_UNUSED(rows) }
    // Drops the remembered rows whose drawing waits for the script worker's
    // answer under scriptKey; gives their keys (the caller measures them again).
    virtual QStringList forgetWaitingFor(const QString& scriptKey)
    {
        Q_UNUSED(scriptKey)
        return {};
    }

    // A painter for a new list: the installed kind, else the plain bubble.
    static std::unique_ptr<MessageRowPainter> create();
    static void install(Factory factory);
};
