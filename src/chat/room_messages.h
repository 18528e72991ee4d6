#pragma once

#include "chat/message_history_page.h"
#include "models/chat_message.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// One room's message list (oldest first) as the conversation view shows it:
// a copy of the conversation model's cached list, replaced only when
// something would render differently. changed() after every replacement.
class RoomMessages : public QObject
{
    Q_OBJECT
public:
    using OlderLoader = std::function<QCoro::Task<MessageHistoryPage>(QString roomId)>;

    explicit RoomMessages(QString roomId);
    ~RoomMessages() override;

    // How older history is fetched (the conversation model's history paging).
    static void setOlderLoader(OlderLoader loader);

    const QString& roomId() const { return m_roomId; }
    const QList<ChatMessage>& messages() const { return m_messages; }

    // Fetches an older page; true when more history may exist.
    QCoro::Task<bool> loadOlder();

    void _refreshMessages();
    bool _sameContent(const QList<ChatMessage>& list) const;

Q_SIGNALS:
    void changed();

private:
    QString m_roomId;
    QList<ChatMessage> m_messages;
    quint64 m_listenerId = 0;
};
