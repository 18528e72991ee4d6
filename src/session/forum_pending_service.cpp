/*
 * Stores the new count before changed() goes out, so a listener reading pendingCount() sees the
 * new value.
 */
#include "session/forum_pending_service.h"

#include <algorithm>

ForumPendingService& ForumPendingService::instance()
{
    static ForumPendingService service;
    return service;
}

void ForumPendingService::setPendingCount(int count)
{
    count = std::max(count, 0);
    if (count == m_pendingCount) return;
    m_pendingCount = count;
    Q_EMIT changed();
}
