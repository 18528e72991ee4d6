/*
 * Numbers each forum post change and stores it before emitting, so listeners already find it in
 * changes().
 */
#include "features/forums/forum_change_bus.h"

ForumDataBus& ForumDataBus::instance()
{
    static ForumDataBus* bus = new ForumDataBus();
    return *bus;
}

void ForumDataBus::notifyPostsChanged(std::optional<QString> postId)
{
    m_change = ForumPostChange{m_change.version + 1, std::move(postId)};
    Q_EMIT changed(m_change);
}
