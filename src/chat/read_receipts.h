#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// How far others have read: the peer's read sequence of each private room and
// the read counts of group messages (at most kMaxGroupReadCounts, the least
// recently set go first), with a revision that grows with every change.
class ReadReceipts
{
public:
    static constexpr int kMaxGroupReadCounts = 500;

    std::optional<qint64> peerReadSeq(const QString& roomId) const;
    const QHash<qint64, qint64>& groupReadCounts() const { return m_groupReadCounts; }
    int revision() const { return m_revision; }

    // True when the position moved forward (a blank room or a sequence below 1 is ignored).
    bool advancePeer(const QString& roomId, qint64 seq);
    // True when the room had a position.
    bool clearPeer(const QString& roomId);
    // True when the count changed (a negative count is ignored).
    bool setGroupReadCount(qint64 mid, qint64 count);
    // The next revision.
    int bump() { return ++m_revision; }
    // Forgets every position and count; the revision stays.
    void clear();
    void resetRevision() { m_revision = 0; }

private:
    QHash<QString, qint64> m_peerReadSeqs;
    QHash<qint64, qint64> m_groupReadCounts;
    QList<qint64> m_groupReadOrder; // least recently set first
    int m_revision = 0;
};
