#pragma once

#include "models/chat_message.h"
#include "models/pinned_message.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class PinnedMessageTile;
class QVBoxLayout;
class SheetScaffold;

// The body of the sheet that lists a group's pins, one tile each, in the
// order it was opened with. It starts from the room's loaded messages and
// looks up the others one by one (store, then server history) while it is
// open. A tapped tile closes the sheet and jumps to its message; managers
// can unpin from a tile (the list itself stays as it was opened).
class PinnedMessagesSheet : public QWidget
{
    Q_OBJECT
public:
    struct Params {
        QString roomId;
        QList<PinnedMessage> pins;
        bool canUnpin = false;
        std::function<void(qint64 pinId)> onUnpin; // only when canUnpin
        std::function<void(qint64 messageId)> onJump;
    };

    explicit PinnedMessagesSheet(Params params, QWidget* parent = nullptr);

    // Opens the sheet over anchor's window; nullptr when it could not be shown.
    static SheetScaffold* open(QWidget* anchor, Params params);

    const QHash<qint64, ChatMessage>& messagesByMid() const { return m_messagesByMid; }
    const QList<PinnedMessageTile*>& tiles() const { return m_tiles; }
    // The lookups of messages not loaded in the room have finished.
    bool resolved() const { return m_resolved; }
    // Called instead of closing by itself (the sheet frame closes it).
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    // The sheet went: lookups still running stop.
    void markClosed() { m_closed = true; }

private:
    QCoro::Task<> seedAndResolve();
    void rebuild();

    Params m_params;
    QHash<qint64, ChatMessage> m_messagesByMid;
    QVBoxLayout* m_list = nullptr;
    QList<PinnedMessageTile*> m_tiles;
    std::function<void()> m_onClose;
    bool m_closed = false;
    bool m_resolved = false;
};
