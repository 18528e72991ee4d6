#include "features/conversation/message_list_model.h"

#include "base/app_localizations.h"
#include "features/conversation/conversation_keys.h"

#include <utility>

using ConversationKeys::chatMessageStableKey;

MessageListModel::MessageListModel(QObject* parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_messages.size() + m_trailing.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
    case StableKeyRole:
        return keyAt(index.row());
    case RevisionRole:
        return QVariant::fromValue(revisionAt(index.row()));
    case Qt::DisplayRole:
        return messageAt(index.row()).text;
    default:
        return {};
    }
}

QString MessageListModel::keyAt(int row) const
{
    if (row >= m_messages.size()) return chatMessageStableKey(m_trailing.at(row - m_messages.size()));
    QString& key = m_keys[row];
    if (key.isNull()) key = chatMessageStableKey(m_messages.at(row));
    return key;
}

int MessageListModel::rowOfKey(const QString& key) const
{
    ensureIndex();
    const auto it = m_slotByKey.constFind(key);
    if (it != m_slotByKey.constEnd()) return static_cast<int>(it.value() - m_slotBase);
    for (qsizetype i = 0; i < m_trailing.size(); ++i) {
        if (chatMessageStableKey(m_trailing.at(i)) == key) return static_cast<int>(m_messages.size() + i);
    }
    return -1;
}

void MessageListModel::rebuildIndex()
{
    // Built on the first question: a room opened and followed at the bottom may never ask.
    m_slotByKey.clear();
    m_slotBase = 0;
    m_indexStale = true;
}

void MessageListModel::ensureIndex() const
{
    if (!m_indexStale) return;
    m_indexStale = false;
    m_slotByKey.clear();
    m_slotByKey.reserve(m_keys.size());
    m_slotBase = 0;
    for (int i = 0; i < m_keys.size(); ++i)
        m_slotByKey.insert(keyAt(i), i);
}

void MessageListModel::setRowOfKey(const QString& key, int row)
{
    if (!m_indexStale) m_slotByKey.insert(key, m_slotBase + row);
}

void MessageListModel::forgetRowsOfKeys(int first, int count)
{
    if (m_indexStale) return;
    for (int row = first; row < first + count; ++row) {
        const auto it = m_slotByKey.constFind(keyAt(row));
        if (it != m_slotByKey.constEnd() && it.value() == m_slotBase + row) m_slotByKey.erase(it);
    }
}

void MessageListModel::touchRow(int row)
{
    if (row < 0 || row >= m_revisions.size()) return;
    m_revisions[row] = m_nextRevision++;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

MessageListModel::Change MessageListModel::setMessages(const QList<ChatMessage>& messages)
{
    m_followsRoom = false;
    const int oldCount = static_cast<int>(m_messages.size());
    const int newCount = static_cast<int>(messages.size());
    if (oldCount == 0) {
        if (newCount == 0) return Change::none;
        // The first rows: the list is shared, not copied row by row, and the
        // rows' keys are made when first asked for.
        beginInsertRows({}, 0, newCount - 1);
        m_messages = messages;
        m_keys = QStringList(newCount);
        m_revisions.clear();
        m_revisions.reserve(newCount);
        for (int i = 0; i < newCount; ++i)
            m_revisions << m_nextRevision++;
        rebuildIndex();
        rebuildMidCounts();
        m_readAnchor = computeReadAnchor();
        endInsertRows();
        return Change::append;
    }
    QStringList keys;
    keys.reserve(messages.size());
    for (const ChatMessage& message : messages)
        keys << chatMessageStableKey(message);

    Change change = Change::reset;
    int offset = -1;
    if (newCount >= oldCount) {
        // Where the shown rows start in the new list, when they are all still there in order.
        const int at = static_cast<int>(keys.indexOf(keyAt(0)));
        if (at >= 0 && at + oldCount <= newCount) {
            bool same = true;
            for (int i = 0; i < oldCount && same; ++i)
                same = keys[at + i] == keyAt(i);
            if (same) offset = at;
        }
    }

    if (offset < 0) {
        beginResetModel();
        m_messages = messages;
        m_keys = keys;
        m_revisions.clear();
        for (int i = 0; i < newCount; ++i)
            m_revisions << m_nextRevision++;
        rebuildIndex();
        rebuildMidCounts();
        m_readAnchor = computeReadAnchor();
        endResetModel();
        return Change::reset;
    }

    // Changed content of the rows that stay.
    QList<int> changed;
    for (int i = 0; i < oldCount; ++i) {
        if (!ChatMessage::sameRenderedContent(m_messages[i], messages[offset + i]) ||
            m_messages[i].ackError != messages[offset + i].ackError)
            changed << i;
    }
    const int appended = newCount - offset - oldCount;
    for (int i : std::as_const(changed))
        m_messages[i] = messages[offset + i];

    if (offset > 0) {
        beginInsertRows({}, 0, offset - 1);
        m_messages = messages.mid(0, offset) + m_messages;
        m_keys = keys.mid(0, offset) + m_keys;
        QList<quint64> revisions;
        for (int i = 0; i < offset; ++i)
            revisions << m_nextRevision++;
        m_revisions = revisions + m_revisions;
        rebuildIndex();
        endInsertRows();
        Q_EMIT rowsPrepended(offset);
    }
    for (int i : std::as_const(changed))
        touchRow(i + offset);
    // The first old row may start or continue a sender group now.
    if (offset > 0) touchRow(offset);
    if (appended > 0) {
        const int first = static_cast<int>(m_messages.size());
        beginInsertRows({}, first, first + appended - 1);
        for (int i = offset + oldCount; i < newCount; ++i) {
            m_messages << messages[i];
            m_keys << keys[i];
            m_revisions << m_nextRevision++;
            setRowOfKey(keys[i], static_cast<int>(m_keys.size()) - 1);
        }
        endInsertRows();
    }
    rebuildMidCounts();
    refreshReadAnchor();

    if (offset > 0 && appended > 0)
        change = Change::prependAndAppend;
    else if (offset > 0)
        change = Change::prepend;
    else if (appended > 0)
        change = Change::append;
    else
        change = changed.isEmpty() ? Change::none : Change::rowsChanged;
    return change;
}

MessageListModel::Change MessageListModel::setRoomMessages(const QList<ChatMessage>& roomList)
{
    // Server ids rising down the list cannot repeat; only a list out of that
    // order is looked through for a repeated one (shown once).
    bool rising = true;
    std::optional<qint64> previous;
    for (const ChatMessage& message : roomList) {
        if (!message.mid) continue;
        if (previous && *message.mid <= *previous) {
            rising = false;
            break;
        }
        previous = message.mid;
    }
    const QList<ChatMessage> shown = rising ? roomList : ChatMessage::dedupeByMid(roomList);
    const Change change = setMessages(shown);
    m_followsRoom = shown.size() == roomList.size();
    return change;
}

MessageListModel::Applied MessageListModel::applyWhole(const QList<ChatMessage>& roomList)
{
    Applied applied;
    const QList<ChatMessage> previous = m_messages;
    applied.change = setRoomMessages(roomList);
    if (applied.change != Change::none) {
        applied.appendedKeys = ConversationKeys::newlyAppendedMessageKeys(previous, m_messages);
        applied.ownRowsChanged = true;
    }
    return applied;
}

void MessageListModel::countMid(const ChatMessage& message, int delta)
{
    if (!message.mid || m_midsStale) return;
    int& count = m_rowsWithMid[*message.mid];
    count += delta;
    if (count <= 0) m_rowsWithMid.remove(*message.mid);
}

bool MessageListModel::wouldRepeatMid(const ChatMessage& message, std::optional<qint64> replacedMid) const
{
    if (!message.mid) return false;
    ensureMidCounts();
    const int present = m_rowsWithMid.value(*message.mid, 0) - (replacedMid == message.mid ? 1 : 0);
    return present > 0;
}

void MessageListModel::rebuildMidCounts()
{
    // Counted on the first question, from the rows as they are then.
    m_rowsWithMid.clear();
    m_midsStale = true;
}

void MessageListModel::ensureMidCounts() const
{
    if (!m_midsStale) return;
    m_midsStale = false;
    m_rowsWithMid.reserve(m_messages.size());
    for (const ChatMessage& message : std::as_const(m_messages)) {
        if (message.mid) ++m_rowsWithMid[*message.mid];
    }
}

MessageListModel::Applied MessageListModel::applyRoomChange(const RoomChange& change,
                                                            const QList<ChatMessage>& roomList)
{
    if (!m_followsRoom || change.hasReset()) return applyWhole(roomList);
    Applied applied;
    const int before = static_cast<int>(m_messages.size());
    int prepended = 0;
    int appended = 0;
    bool onlyAppends = true;
    if (!applySteps(change, applied, prepended, appended, onlyAppends)) return applyWhole(roomList);
    // The rows must be the room's list again; anything else is taken as a whole.
    const int count = static_cast<int>(m_messages.size());
    if (count != roomList.size() || (count > 0 && (keyAt(0) != chatMessageStableKey(roomList.first()) ||
                                                   keyAt(count - 1) != chatMessageStableKey(roomList.last()))))
        return applyWhole(roomList);

    const bool onlyAppended = appended > 0 && onlyAppends;
    if (onlyAppended) {
        refreshReadAnchorAfterAppend(count - appended);
    } else if (change.hasSteps()) {
        refreshReadAnchor();
    }
    if (onlyAppended && before > 0 && appended <= ConversationKeys::kMaxNewlyAppendedMessages) {
        for (int row = count - appended; row < count; ++row)
            applied.appendedKeys.insert(keyAt(row));
    }
    if (prepended > 0 && appended > 0)
        applied.change = Change::prependAndAppend;
    else if (prepended > 0)
        applied.change = Change::prepend;
    else if (onlyAppended)
        applied.change = Change::append;
    else if (change.hasSteps())
        applied.change = Change::rowsChanged;
    return applied;
}

bool MessageListModel::applySteps(const RoomChange& change, Applied& applied, int& prepended, int& appended,
                                  bool& onlyAppends)
{
    for (const RoomChange::Step& step : change.steps) {
        const int size = static_cast<int>(m_messages.size());
        switch (step.kind) {
        case RoomChange::Kind::inserted: {
            const int count = static_cast<int>(step.messages.size());
            if (step.row < 0 || step.row > size || count == 0) return false;
            for (const ChatMessage& message : step.messages) {
                if (wouldRepeatMid(message)) return false;
            }
            const bool atEnd = step.row == size;
            beginInsertRows({}, step.row, step.row + count - 1);
            QStringList keys;
            QList<quint64> revisions;
            for (const ChatMessage& message : step.messages) {
                keys << chatMessageStableKey(message);
                revisions << m_nextRevision++;
                countMid(message, 1);
                if (message.isMe) applied.ownRowsChanged = true;
            }
            if (atEnd) {
                m_messages.append(step.messages);
                for (int i = 0; i < count; ++i)
                    setRowOfKey(keys.at(i), size + i);
                m_keys.append(keys);
                m_revisions.append(revisions);
            } else if (step.row == 0) {
                // Rows above the others, put in front of the lists (which keep
                // room there) from the last up; the rows below keep their slots.
                for (int i = count - 1; i >= 0; --i) {
                    m_messages.prepend(step.messages.at(i));
                    m_keys.prepend(keys.at(i));
                    m_revisions.prepend(revisions.at(i));
                }
                m_slotBase -= count;
                // On a repeated key the lower row keeps the index, as a rebuild would.
                for (int i = count - 1; i >= 0 && !m_indexStale; --i) {
                    if (!m_slotByKey.contains(keys.at(i))) setRowOfKey(keys.at(i), i);
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    m_messages.insert(step.row + i, step.messages.at(i));
                    m_keys.insert(step.row + i, keys.at(i));
                    m_revisions.insert(step.row + i, revisions.at(i));
                }
                rebuildIndex();
            }
            endInsertRows();
            if (atEnd) {
                appended += count;
            } else if (step.row == 0) {
                prepended += count;
                onlyAppends = false;
                Q_EMIT rowsPrepended(count);
            } else {
                onlyAppends = false; // rows arrived in between
            }
            // The row after the new ones may start or continue a sender group now.
            if (!atEnd) touchRow(step.row + count);
            break;
        }
        case RoomChange::Kind::removed: {
            if (step.row < 0 || step.count <= 0 || step.row + step.count > size) return false;
            beginRemoveRows({}, step.row, step.row + step.count - 1);
            for (int i = step.row; i < step.row + step.count; ++i)
                countMid(m_messages.at(i), -1);
            // Rows cut from the top (the trim of a long room) or from the bottom
            // leave the other rows' index entries as they are.
            const bool atTop = step.row == 0;
            const bool atBottom = step.row + step.count == size;
            if (atTop || atBottom) forgetRowsOfKeys(step.row, step.count);
            m_messages.remove(step.row, step.count);
            m_keys.remove(step.row, step.count);
            m_revisions.remove(step.row, step.count);
            if (atTop) {
                m_slotBase += step.count;
            } else if (!atBottom) {
                rebuildIndex();
            }
            endRemoveRows();
            applied.ownRowsChanged = true;
            onlyAppends = false;
            if (step.row < m_messages.size()) touchRow(step.row);
            break;
        }
        case RoomChange::Kind::changed: {
            const int count = static_cast<int>(step.messages.size());
            if (step.row < 0 || step.row + count > size) return false;
            for (int i = 0; i < count; ++i) {
                const int row = step.row + i;
                const ChatMessage& message = step.messages.at(i);
                if (wouldRepeatMid(message, m_messages.at(row).mid)) return false;
                countMid(m_messages.at(row), -1);
                countMid(message, 1);
                const QString key = chatMessageStableKey(message);
                if (key != keyAt(row)) {
                    if (rowOfKey(keyAt(row)) == row) m_slotByKey.remove(keyAt(row));
                    m_keys[row] = key;
                    setRowOfKey(key, row);
                }
                m_messages[row] = message;
                touchRow(row);
            }
            applied.ownRowsChanged = true;
            onlyAppends = false;
            break;
        }
        case RoomChange::Kind::reset:
            return false;
        }
    }
    return true;
}

void MessageListModel::refreshReadAnchorAfterAppend(int firstNewRow)
{
    if (!m_readEnabled) return;
    for (int i = static_cast<int>(m_messages.size()) - 1; i >= firstNewRow; --i) {
        const ChatMessage& message = m_messages[i];
        if (message.isMe && !message.isDeleted && message.mid && isReadByPeer(message)) {
            const int old = m_readAnchor;
            m_readAnchor = i;
            touchRow(old);
            touchRow(i);
            return;
        }
    }
}

bool MessageListModel::startsGroupAt(int row) const
{
    if (row <= 0 || row >= m_messages.size()) return true;
    const ChatMessage& previous = m_messages[row - 1];
    const ChatMessage& current = m_messages[row];
    if (previous.senderUid != current.senderUid) return true;
    if (!previous.timestamp.isValid() || !current.timestamp.isValid()) return true;
    const qint64 minutes = (current.timestamp.toMSecsSinceEpoch() - previous.timestamp.toMSecsSinceEpoch()) / 60000;
    return minutes >= 5;
}

bool MessageListModel::isReadByPeer(const ChatMessage& message) const
{
    if (m_group) return message.mid && m_groupReadCounts.value(*message.mid, 0) > 0;
    return message.roomSeq && m_peerReadSeq && *m_peerReadSeq >= *message.roomSeq;
}

int MessageListModel::computeReadAnchor() const
{
    if (!m_readEnabled) return -1;
    for (int i = static_cast<int>(m_messages.size()) - 1; i >= 0; --i) {
        const ChatMessage& message = m_messages[i];
        if (message.isMe && !message.isDeleted && message.mid && isReadByPeer(message)) return i;
    }
    return -1;
}

void MessageListModel::refreshReadAnchor()
{
    const int anchor = computeReadAnchor();
    if (anchor == m_readAnchor) return;
    const int old = m_readAnchor;
    m_readAnchor = anchor;
    touchRow(old);
    touchRow(anchor);
}

void MessageListModel::setGroupRoom(bool group)
{
    if (group == m_group) return;
    m_group = group;
    if (m_messages.isEmpty()) return;
    for (int i = 0; i < m_revisions.size(); ++i)
        m_revisions[i] = m_nextRevision++;
    for (quint64& revision : m_trailingRevisions)
        revision = m_nextRevision++;
    Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    refreshReadAnchor();
}

void MessageListModel::setReadState(bool enabled, std::optional<qint64> peerReadSeq,
                                    const QHash<qint64, qint64>& groupReadCounts)
{
    if (enabled == m_readEnabled && peerReadSeq == m_peerReadSeq && groupReadCounts.isSharedWith(m_groupReadCounts))
        return;
    m_readEnabled = enabled;
    m_peerReadSeq = peerReadSeq;
    m_groupReadCounts = groupReadCounts;
    const int anchor = m_readAnchor;
    refreshReadAnchor();
    // The group count of the same anchor may have changed.
    if (anchor == m_readAnchor) touchRow(anchor);
}

void MessageListModel::setHighlightedMid(std::optional<qint64> mid)
{
    if (mid == m_highlightedMid) return;
    const std::optional<qint64> old = m_highlightedMid;
    m_highlightedMid = mid;
    for (int i = 0; i < m_messages.size(); ++i) {
        const std::optional<qint64> at = m_messages[i].mid;
        if (at && (at == old || at == mid)) touchRow(i);
    }
}

void MessageListModel::setRowMarks(const RowMarks& marks)
{
    if (marks == m_marks) return;
    const RowMarks old = std::exchange(m_marks, marks);
    const bool everyRow = old.essenceEnabled != marks.essenceEnabled || old.canManage != marks.canManage;
    for (int i = 0; i < m_messages.size(); ++i) {
        const std::optional<qint64> mid = m_messages[i].mid;
        if (everyRow || (mid && (old.pinned.contains(*mid) != marks.pinned.contains(*mid) ||
                                 old.essence.contains(*mid) != marks.essence.contains(*mid))))
            touchRow(i);
    }
}

void MessageListModel::setSelection(bool mode, const QSet<QString>& selectedKeys)
{
    const QSet<QString> shown = mode ? selectedKeys : QSet<QString>();
    if (mode == m_selectionMode && shown == m_selected) return;
    const bool everyRow = mode != m_selectionMode;
    const QSet<QString> old = std::exchange(m_selected, shown);
    m_selectionMode = mode;
    if (everyRow) {
        for (int i = 0; i < m_messages.size(); ++i)
            touchRow(i);
        return;
    }
    for (const QString& key : old) {
        if (!m_selected.contains(key)) touchRow(rowOfKey(key));
    }
    for (const QString& key : std::as_const(m_selected)) {
        if (!old.contains(key)) touchRow(rowOfKey(key));
    }
}

void MessageListModel::setNewlyAppendedKeys(const QSet<QString>& keys)
{
    m_appended = keys;
    if (!keys.isEmpty()) Q_EMIT rowsNewlyAppended(keys);
}

MessageRowContext MessageListModel::contextAt(int row) const
{
    MessageRowContext context;
    const ChatMessage& message = messageAt(row);
    context.startsGroup = startsGroupAt(row);
    context.isGroupRoom = m_group;
    context.highlighted = m_highlightedMid && message.mid == m_highlightedMid;
    context.highlightLevel = m_highlightLevel;
    context.newlyAppended = !m_appended.isEmpty() && m_appended.contains(keyAt(row));
    if (message.mid && !message.isUploadPlaceholder) {
        context.pinned = m_marks.pinned.contains(*message.mid);
        context.essence = m_marks.essenceEnabled && m_marks.essence.contains(*message.mid);
    }
    context.essenceEnabled = m_marks.essenceEnabled;
    context.canManagePins = m_group && m_marks.canManage;
    context.selectionMode = m_selectionMode && !message.isUploadPlaceholder;
    context.selected = context.selectionMode && m_selected.contains(keyAt(row));
    if (row == m_readAnchor && message.isMe && !message.isDeleted && message.mid) {
        if (!m_group) {
            context.readLabel = AppLocalizations::forContext().convReadPrivate();
        } else {
            const qint64 count = m_groupReadCounts.value(*message.mid, 0);
            if (count > 0) context.readLabel = AppLocalizations::forContext().convReadGroup(QString::number(count));
        }
    }
    return context;
}

namespace {

// A placeholder drawn for a and b alike (its time is never shown).
bool sameTrailingRow(const ChatMessage& a, const ChatMessage& b)
{
    return chatMessageStableKey(a) == chatMessageStableKey(b) && a.uploadProgress == b.uploadProgress &&
           a.senderName == b.senderName && a.senderAvatar == b.senderAvatar && a.text == b.text;
}

} // namespace

MessageListModel::Change MessageListModel::setTrailingRows(const QList<ChatMessage>& rows)
{
    const int first = static_cast<int>(m_messages.size());
    bool sameKeys = rows.size() == m_trailing.size();
    for (qsizetype i = 0; sameKeys && i < rows.size(); ++i)
        sameKeys = chatMessageStableKey(rows.at(i)) == chatMessageStableKey(m_trailing.at(i));
    if (sameKeys) {
        bool changed = false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (sameTrailingRow(rows.at(i), m_trailing.at(i))) continue;
            m_trailing[i] = rows.at(i);
            m_trailingRevisions[i] = m_nextRevision++;
            const QModelIndex at = index(first + static_cast<int>(i));
            Q_EMIT dataChanged(at, at);
            changed = true;
        }
        return changed ? Change::rowsChanged : Change::none;
    }
    if (!m_trailing.isEmpty()) {
        beginRemoveRows({}, first, first + static_cast<int>(m_trailing.size()) - 1);
        m_trailing.clear();
        m_trailingRevisions.clear();
        endRemoveRows();
    }
    if (rows.isEmpty()) return Change::rowsChanged;
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_trailing = rows;
    for (qsizetype i = 0; i < rows.size(); ++i)
        m_trailingRevisions << m_nextRevision++;
    endInsertRows();
    return Change::append;
}
