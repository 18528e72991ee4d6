#pragma once

#include "chat/image_gallery.h"
#include "models/chat_message.h"

#include <QString>

#include <functional>

class MessageListDelegate;
class MessageListModel;
class MessageRowPainter;

// What the conversation offers on a message besides reply and resend; an unset
// hook is not offered where the action depends on it.
struct MessageRowActions {
    std::function<void(const ChatMessage&)> forward;
    std::function<void(const ChatMessage&)> recall;
    std::function<bool(const ChatMessage&)> canRecall;
    std::function<void(const ChatMessage&)> deleteLocally;
    std::function<void(qint64 mid)> quoteTap;
    std::function<void(const ChatMessage&)> enterSelection;
    std::function<void(const ChatMessage&)> toggleSelection; // a tap on a row in selection mode
    std::function<void(const ChatMessage&)> togglePin;
    std::function<void(const ChatMessage&)> toggleEssence;
};

// The painted list as its pointer handling sees it: the rows, how they are
// drawn, what the conversation offers on them, and a way to draw one again.
class MessageListHost
{
public:
    virtual MessageListModel* listModel() const = 0;
    virtual MessageListDelegate* listDelegate() const = 0;
    virtual MessageRowPainter& rowPainter() const = 0;
    virtual const MessageRowActions& rowActions() const = 0;
    // The room's pictures: a picture opened from a row pages through them in the viewer.
    virtual const ImageGalleryState& gallery() const = 0;
    // Measures the rows again (their transient state or the environment changed).
    virtual void relayoutRows() = 0;
    // The row's look changed: it is painted again, or measured again when its height may have moved.
    virtual void repaintRow(const QString& key, bool relayout) = 0;

protected:
    ~MessageListHost() = default;
};
