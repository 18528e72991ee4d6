/*
 * Two time windows, both counted from the moment a query is allowed, decide whether another may go
 * out. done() lifts only the pending one, so the same message still waits out the rest of its 3 s.
 */
#include "chat/read_receipt_throttle.h"

bool ReadReceiptThrottle::shouldQuery(qint64 messageId, const QDateTime& now)
{
    if (m_pending) {
        if (m_pendingSince && m_pendingSince->msecsTo(now) < kPendingWindow.count()) return false;
        // The earlier query is taken as lost.
        m_pending = false;
    }
    // A different id passes at once. A refusal leaves the recorded time alone, so repeated calls
    // do not stretch the window.
    if (m_lastMessageId == messageId && m_lastQueryTime && m_lastQueryTime->msecsTo(now) < kSameMessageWindow.count())
        return false;
    m_lastMessageId = messageId;
    m_lastQueryTime = now;
    m_pendingSince = now;
    m_pending = true;
    return true;
}

void ReadReceiptThrottle::done()
{
    m_pending = false;
    m_pendingSince.reset();
}

void ReadReceiptThrottle::reset()
{
    m_pending = false;
    m_lastMessageId.reset();
    m_lastQueryTime.reset();
    m_pendingSince.reset();
}
