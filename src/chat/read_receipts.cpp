/*
 * Stores positions and counts and reports through the returned bool whether anything changed. The
 * setters leave the revision alone, so a caller that wants it to grow calls bump() itself.
 */
#include "chat/read_receipts.h"

std::optional<qint64> ReadReceipts::peerReadSeq(const QString& roomId) const
{
    const auto it = m_peerReadSeqs.constFind(roomId);
    if (it == m_peerReadSeqs.constEnd()) return std::nullopt;
    return it.value();
}

bool ReadReceipts::advancePeer(const QString& roomId, qint64 seq)
{
    if (roomId.isEmpty() || seq <= 0) return false;
    const auto it = m_peerReadSeqs.constFind(roomId);
    // With 7 stored, 7 and 5 are refused and 8 is taken, so a late report cannot move the position
    // back.
    if (it != m_peerReadSeqs.constEnd() && it.value() >= seq) return false;
    m_peerReadSeqs.insert(roomId, seq);
    return true;
}

bool ReadReceipts::clearPeer(const QString& roomId)
{
    return m_peerReadSeqs.remove(roomId);
}

bool ReadReceipts::setGroupReadCount(qint64 mid, qint64 count)
{
    if (count < 0) return false;
    const auto it = m_groupReadCounts.constFind(mid);
    if (it != m_groupReadCounts.constEnd() && it.value() == count) return false;
    // Moving mid to the end keeps it in the order once. A second entry would let the loop below
    // drop a count that was just set.
    m_groupReadOrder.removeOne(mid);
    m_groupReadOrder.append(mid);
    m_groupReadCounts.insert(mid, count);
    while (m_groupReadCounts.size() > kMaxGroupReadCounts && !m_groupReadOrder.isEmpty())
        m_groupReadCounts.remove(m_groupReadOrder.takeFirst());
    return true;
}

void ReadReceipts::clear()
{
    m_peerReadSeqs.clear();
    m_groupReadCounts.clear();
    m_groupReadOrder.clear();
}
