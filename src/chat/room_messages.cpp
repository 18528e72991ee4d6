#include "chat/room_messages.h"

#include "chat/chat_data_service.h"

#include <QPointer>

namespace {

RoomMessages::OlderLoader& olderLoader()
{
    static RoomMessages::OlderLoader loader;
    return loader;
}

} // namespace

RoomMessages::RoomMessages(QString roomId) : m_roomId(std::move(roomId))
{
    ChatDataService& data = ChatDataService::instance();
    m_listenerId = data.addRoomListener(m_roomId, [this] { _refreshMessages(); });
    m_messages = data.getMessages(m_roomId);
}

RoomMessages::~RoomMessages()
{
    ChatDataService::instance().removeRoomListener(m_roomId, m_listenerId);
}

void RoomMessages::setOlderLoader(OlderLoader loader)
{
    olderLoader() = std::move(loader);
}

bool RoomMessages::_sameContent(const QList<ChatMessage>& list) const
{
    if (list.size() != m_messages.size()) return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!ChatMessage::sameRenderedContent(list[i], m_messages[i])) return false;
    }
    return true;
}

void RoomMessages::_refreshMessages()
{
    const QList<ChatMessage> latest = ChatDataService::instance().getMessages(m_roomId);
    if (_sameContent(latest)) return;
    m_messages = latest;
    Q_EMIT changed();
}

QCoro::Task<bool> RoomMessages::loadOlder()
{
    const OlderLoader loader = olderLoader();
    if (!loader) co_return false;
    QPointer<RoomMessages> self(this);
    const MessageHistoryPage page = co_await loader(m_roomId);
    if (self) _refreshMessages();
    co_return page.hasMore;
}
