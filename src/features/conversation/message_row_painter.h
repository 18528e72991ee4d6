#pragma once

#include "models/chat_message.h"

#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class QFont;
class QPainter;

// What a row needs to know beyond its message.
struct MessageRowContext {
    bool startsGroup = true;    // shows the sender's avatar and name
    bool isGroupRoom = false;   // names senders
    QString readLabel;          // "Read" / "3 read" under the newest read own message
    bool highlighted = false;   // flashed after a jump
    bool newlyAppended = false; // entry animation candidate
};

// What lies under a point of a row.
enum class MessageRowHit { none, bubble, resend };

// Measures and draws one message row of the conversation's painted list. The
// list asks for a size at a width (and caches it), paints into the row's
// rectangle and hit-tests clicks; a richer bubble replaces the plain one by
// installing another painter.
class MessageRowPainter
{
public:
    virtual ~MessageRowPainter() = default;

    virtual QSize sizeFor(const ChatMessage& message, const MessageRowContext& context, int width,
                          const QFont& font) const = 0;
    virtual void paint(QPainter& painter, const QRect& rect, const ChatMessage& message,
                       const MessageRowContext& context, const QPalette& palette, const QFont& font) const = 0;
    virtual MessageRowHit hitTest(const QPoint& point, const QRect& rect, const ChatMessage& message,
                                  const MessageRowContext& context, const QFont& font) const = 0;

    // The painter the conversation list uses (the plain bubble until another is installed).
    static const MessageRowPainter& current();
    static void install(std::shared_ptr<const MessageRowPainter> painter);
};
