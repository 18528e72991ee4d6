#pragma once

#include "chat/room_change.h"
#include "features/conversation/message_row_painter.h"
#include "models/chat_message.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// One conversation's messages as list rows, oldest first, identified by their
// stable keys. It follows its room through the conversation model's changes:
// each turn's steps are applied as row inserts, removals and dataChanged of
// the rows concerned, without looking at the rest of the list. A whole new
// list (setMessages) is diffed against the shown one instead: rows added at
// the top or bottom are inserted, rows whose content changed get dataChanged,
// and only a change of the order itself resets the model.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { StableKeyRole = Qt::UserRole + 1, RevisionRole };
    // How the last setMessages reached the new list.
    enum class Change { none, reset, prepend, append, prependAndAppend, rowsChanged };

    static constexpr qint64 kGroupGapMs = 5 * 60 * 1000;

    explicit MessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // What applying a room's change did.
    struct Applied {
        Change change = Change::none;
        // Up to ten rows that arrived at the bottom of a list that had rows, and nothing else moved.
        QSet<QString> appendedKeys;
        // Own messages arrived, or rows changed or went (a count of failed sends may have moved).
        bool ownRowsChanged = false;
    };

    Change setMessages(const QList<ChatMessage>& messages);
    // Shows a room's list (messages of the same server id shown once) and
    // follows it from here on through applyRoomChange.
    Change setRoomMessages(const QList<ChatMessage>& roomList);
    // Applies one turn's change of the room; roomList is the room's list after
    // it. Falls back to setRoomMessages(roomList) for a reset, for rows that
    // would show a server id twice, and when the rows went out of step.
    Applied applyRoomChange(const RoomChange& change, const QList<ChatMessage>& roomList);
    // The room's messages; the trailing rows come after them.
    const QList<ChatMessage>& messages() const { return m_messages; }
    int messageRowCount() const { return static_cast<int>(m_messages.size()); }
    const ChatMessage& messageAt(int row) const
    {
        return row < m_messages.size() ? m_messages.at(row) : m_trailing.at(row - m_messages.size());
    }
    QString keyAt(int row) const;
    int rowOfKey(const QString& key) const;
    // Bumped whenever the row's drawing may change; with the row's key, part of
    // the layout cache key. Rows given at once share one until they change.
    quint64 revisionAt(int row) const;
    // Rows shown below the room's messages that are no part of the room (the
    // peers' upload placeholders): replaced as a whole; rows of the same keys
    // in the same order are changed in place. Insert, remove or none.
    Change setTrailingRows(const QList<ChatMessage>& rows);
    const QList<ChatMessage>& trailingRows() const { return m_trailing; }

    void setGroupRoom(bool group);
    bool isGroupRoom() const { return m_group; }
    // Read state for the one read label: the peer's read sequence (private) or counts per mid (group).
    void setReadState(bool enabled, std::optional<qint64> peerReadSeq, const QHash<qint64, qint64>& groupReadCounts);
    void setHighlightedMid(std::optional<qint64> mid);
    std::optional<qint64> highlightedMid() const { return m_highlightedMid; }
    // The flash's strength (0 .. 1); only painting depends on it, so rows are not measured again.
    void setHighlightLevel(double level) { m_highlightLevel = level; }
    void setNewlyAppendedKeys(const QSet<QString>& keys);
    // The group's pinned and essence messages and whether the viewer manages them.
    struct RowMarks {
        QSet<qint64> pinned;
        QSet<qint64> essence;
        bool essenceEnabled = false;
        bool canManage = false;
        bool operator==(const RowMarks&) const = default;
    };
    void setRowMarks(const RowMarks& marks);
    const RowMarks& rowMarks() const { return m_marks; }
    // Selection mode and the selected rows' stable keys.
    void setSelection(bool mode, const QSet<QString>& selectedKeys);
    bool selectionMode() const { return m_selectionMode; }
    const QSet<QString>& selectedKeys() const { return m_selected; }

    MessageRowContext contextAt(int row) const;
    bool startsGroupAt(int row) const;
    // The newest own message the peer has read (-1 when none or read state is off).
    int readAnchorRow() const;

Q_SIGNALS:
    void rowsPrepended(int count);
    // Rows that just arrived at the bottom (their entrance may play).
    void rowsNewlyAppended(const QSet<QString>& keys);

private:
    Applied applyWhole(const QList<ChatMessage>& roomList);
    bool applySteps(const RoomChange& change, Applied& applied, int& prepended, int& appended, bool& onlyAppends);
    // Starts the rows' bookkeeping afresh for a new list of messages.
    void resetRows();

    // --- server ids: each shown once ---
    void countMid(const ChatMessage& message, int delta);
    bool wouldRepeatMid(const ChatMessage& message, std::optional<qint64> replacedMid = std::nullopt) const;
    void rebuildMidCounts();
    void ensureMidCounts() const;
    // Whether a row holds the server id, while the ids rise down the list (a binary search).
    bool hasMidRising(qint64 mid) const;
    // After rows first..last came or changed: do the ids still rise? Else they are counted from now on.
    void checkMidsRiseAround(int first, int last);

    // --- the rows' slots: a row's slot is its row plus m_slotBase, so rows put
    // above the others or cut from the top only move the base ---
    qint64 slotOf(int row) const { return row + m_slotBase; }
    // Rows came or went in the middle: the rows from row on moved by delta.
    void shiftSlots(int row, int delta);

    // --- the index of keys, built from the bottom up as far as a question needs ---
    void rebuildIndex();
    void setRowOfKey(const QString& key, int row);
    // Drops the index entries of count rows from first on (before the rows go).
    void forgetRowsOfKeys(int first, int count);

    // --- revisions ---
    void renewRevisions();
    void forgetRevisions(int first, int count);
    void touchRow(int row);
    // Every room row may draw differently: one new revision for all, one dataChanged.
    void touchAllRows();

    // --- the read label's row, looked for from the bottom up as far as asked ---
    bool isAnchorCandidate(int row) const;
    void resolveReadAnchorDownTo(int row) const;
    void rowsInsertedForAnchor(int first, int count);
    void rowsRemovedForAnchor(int first, int count);
    void refreshReadAnchor();
    void refreshReadAnchorAfterAppend(int firstNewRow);
    bool isReadByPeer(const ChatMessage& message) const;

    QList<ChatMessage> m_messages;
    QList<ChatMessage> m_trailing;
    QList<quint64> m_trailingRevisions;
    qint64 m_slotBase = 0;
    // Key to slot for the rows from slot m_indexFrom to the last one: a lookup
    // that misses extends it upwards, the first miss of an absent key to the top.
    mutable QHash<QString, qint64> m_slotByKey;
    mutable qint64 m_indexFrom = 0;
    mutable QHash<qint64, int> m_rowsWithMid; // rows per server id
    mutable bool m_midsStale = false;
    bool m_midsRising = false;  // the server ids rise down the list (so none repeats)
    bool m_followsRoom = false; // the rows are the room's list one to one
    // A row's revision: its own (by slot) when it came or changed since the
    // list was set, else the one the list's rows were given together.
    QHash<qint64, quint64> m_ownRevisions;
    quint64 m_baseRevision = 1;
    quint64 m_nextRevision = 2;
    bool m_group = false;
    bool m_readEnabled = false;
    std::optional<qint64> m_peerReadSeq;
    QHash<qint64, qint64> m_groupReadCounts;
    // The read label's row when found; the rows from m_anchorScan down were
    // looked at; rows above m_anchorLow were never drawn with the label's state.
    mutable int m_readAnchor = -1;
    mutable int m_anchorScan = 0;
    mutable int m_anchorLow = 0;
    std::optional<qint64> m_highlightedMid;
    double m_highlightLevel = 1;
    QSet<QString> m_appended;
    RowMarks m_marks;
    bool m_selectionMode = false;
    QSet<QString> m_selected;
};
