#pragma once

#include "chat/chat_ws_event.h"
#include "models/chat_room.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// Who else is typing (or uploading) in one conversation, from the socket's
// "typing.start" and "typing.stop" packets. One entry per user and scope, in
// the order they first arrived; an entry not repeated within 5 s is swept
// away. A plain value owned by the conversation view; times are passed in.
class TypingTracker
{
public:
    static constexpr std::chrono::milliseconds kExpiry{5000};

    // Applies one packet of the event stream when it is a typing packet of
    // roomId from another user (selfUid is the signed-in user); true when the
    // entries changed. Malformed packets change nothing.
    bool onEvent(const ChatWsEvent& event, const QString& roomId, std::optional<qint64> selfUid, const QDateTime& now);
    // Removes the entries received more than 5 s before now; true when any went.
    bool sweep(const QDateTime& now);
    // Forgets everything; true when there was something.
    bool clear();
    // Forgets one user's entry of one scope; true when there was one.
    bool remove(qint64 uid, const QString& scope);

    bool isEmpty() const { return m_entries.isEmpty(); }
    // The entries of one scope ("typing" or "uploading"), in arrival order.
    QList<TypingStatus> statuses(const QString& scope) const;
    const QList<TypingStatus>& entries() const { return m_entries; }

private:
    qsizetype indexOf(const QString& key) const;

    QList<TypingStatus> m_entries;
};
