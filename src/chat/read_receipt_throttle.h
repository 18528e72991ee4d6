#pragma once

#include <QDateTime>

#include <chrono>
#include <optional>

// Keeps a conversation view from asking the server for the read state of its
// newest own message too often: one query at a time (a query whose end is
// never reported stops blocking after 15 s), and the same message at most once
// every 3 s. A plain value owned by the view; times are passed in.
class ReadReceiptThrottle
{
public:
    static constexpr std::chrono::milliseconds kSameMessageWindow{3000};
    static constexpr std::chrono::milliseconds kPendingWindow{15000};

    // True when a query for messageId may go out now; records it as pending.
    bool shouldQuery(qint64 messageId, const QDateTime& now);
    // The query that shouldQuery allowed has finished (either way).
    void done();
    // Forget everything (the view's room was set up again).
    void reset();

    bool isPending() const { return m_pending; }

private:
    bool m_pending = false;
    std::optional<qint64> m_lastMessageId;
    std::optional<QDateTime> m_lastQueryTime;
    std::optional<QDateTime> m_pendingSince;
};
