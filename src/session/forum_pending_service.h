#pragma once

#include <QObject>

// The number of forums waiting for an administrator's review, shared by every
// view that shows it. Only administrators ever have a count above zero; until
// the forum pages keep it current it stays 0.
class ForumPendingService : public QObject
{
    Q_OBJECT
public:
    static ForumPendingService& instance();

    int pendingCount() const { return m_pendingCount; }
    // Sets the count (negative counts as 0) and tells the listeners when it changed.
    void setPendingCount(int count);

Q_SIGNALS:
    void changed();

private:
    ForumPendingService() = default;
    int m_pendingCount = 0;
};
