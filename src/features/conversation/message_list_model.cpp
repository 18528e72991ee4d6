/*
 * Keeps the rows of a conversation for a list view: the room's messages, then trailing placeholder
 * rows. New content comes as a whole list, compared with the shown rows, or as room change steps
 * replayed one by one; steps that don't fit fall back to the whole list. A row's revision number
 * is renewed when something it is drawn from changes, and dataChanged follows. Key index and
 * revisions are stored by slot, a row number counted from a movable base, so rows put on top leave
 * the others' entries valid. Key index, id counts and the read label's row are worked out when
 * first asked for.
 */
#include "features/conversation/message_list_model.h"

#include "base/app_localizations.h"
#include "features/conversation/conversation_keys.h"

#include <algorithm>
#include <utility>

using ConversationKeys::chatMessageStableKey;

MessageListModel::MessageListModel(QObject* parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    // Messages come first and trailing rows after them: with 40 messages and 2 trailing rows, rows
    // 40 and 41 are the trailing ones. A valid parent gets 0 because the list is flat.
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
    return chatMessageStableKey(m_messages.at(row));
}

// Answers from the index, else extends it upwards until the key turns up, then looks through the
// trailing rows, which are not indexed. Slots from m_indexFrom down to the newest message have
// been indexed; the ones above have not. An unknown key costs a walk to the top once, and -1 comes
// back.
int MessageListModel::rowOfKey(const QString& key) const
{
    const auto it = m_slotByKey.constFind(key);
    if (it != m_slotByKey.constEnd()) return static_cast<int>(it.value() - m_slotBase);
    // Upwards from the rows indexed so far: most questions are about rows near
    // the newest. On a repeated key the lower row keeps the entry.
    while (m_indexFrom > m_slotBase) {
        // Moved before the key is looked at, so the walk can stop at any row and the next question
        // goes on from there. With base 0, 100 messages and m_indexFrom at 100, the first row read
        // is 99.
        --m_indexFrom;
        const int row = static_cast<int>(m_indexFrom - m_slotBase);
        const QString rowKey = chatMessageStableKey(m_messages.at(row));
        // The key asked for can't be passed over here: had it been in the index, the lookup at the
        // start would have found it.
        if (m_slotByKey.contains(rowKey)) continue;
        m_slotByKey.insert(rowKey, m_indexFrom);
        if (rowKey == key) return row;
    }
    for (qsizetype i = 0; i < m_trailing.size(); ++i) {
        if (chatMessageStableKey(m_trailing.at(i)) == key) return static_cast<int>(m_messages.size() + i);
    }
    return -1;
}

void MessageListModel::rebuildIndex()
{
    // Built again from the bottom as questions come: a room opened and followed at the bottom may never ask.
    m_slotByKey.clear();
    // One past the last message's slot, which means that nothing is indexed yet.
    m_indexFrom = m_slotBase + m_messages.size();
}

void MessageListModel::setRowOfKey(const QString& key, int row)
{
    const qint64 slot = slotOf(row);
    // A slot above the indexed part is left out, because rowOfKey will reach it on its way up. For
    // an appended row the insert replaces an entry with the same key, so the lower row holds it
    // here too.
    if (slot >= m_indexFrom) m_slotByKey.insert(key, slot);
}

void MessageListModel::forgetRowsOfKeys(int first, int count)
{
    // Rows above m_indexFrom have no entries to drop. The keys are read from the rows themselves,
    // so this has to run before they are taken out of m_messages and before m_slotBase moves.
    for (int row = std::max<qint64>(first, m_indexFrom - m_slotBase); row < first + count; ++row) {
        const auto it = m_slotByKey.constFind(keyAt(row));
        // On a repeated key the entry may belong to another row, which has to keep it.
        if (it != m_slotByKey.constEnd() && it.value() == slotOf(row)) m_slotByKey.erase(it);
    }
}

// Moves the revisions from this row on by delta slots, for rows put in or cut out in the middle.
// Putting 2 rows in at row 3 with base 0 moves slot 3 to 5 and slot 4 to 6. For a cut, the
// revisions of the removed rows must be forgotten first, or the moved ones would land on them.
void MessageListModel::shiftSlots(int row, int delta)
{
    // Only the revisions given since the list was set are kept by slot; the index starts again.
    const qint64 from = slotOf(row);
    // Collected in a second hash, since moving in place could overwrite an entry that has yet to
    // be moved.
    QHash<qint64, quint64> moved;
    moved.reserve(m_ownRevisions.size());
    for (auto it = m_ownRevisions.cbegin(); it != m_ownRevisions.cend(); ++it)
        moved.insert(it.key() >= from ? it.key() + delta : it.key(), it.value());
    m_ownRevisions = std::move(moved);
}

quint64 MessageListModel::revisionAt(int row) const
{
    // Trailing rows keep their revisions in a list of their own. A message row without its own
    // number has m_baseRevision, so setting a whole list takes one number and no entry per row.
    if (row >= m_messages.size()) return m_trailingRevisions.at(row - m_messages.size());
    if (m_ownRevisions.isEmpty()) return m_baseRevision;
    return m_ownRevisions.value(slotOf(row), m_baseRevision);
}

void MessageListModel::renewRevisions()
{
    // With the own numbers gone, every message row falls back to the new base number, which no row
    // had before.
    m_ownRevisions.clear();
    m_baseRevision = m_nextRevision++;
}

void MessageListModel::forgetRevisions(int first, int count)
{
    if (m_ownRevisions.isEmpty()) return;
    // Takes the shorter way: cutting 500 rows when 3 have their own revision walks those 3 entries
    // instead of trying 500 slots.
    if (count > m_ownRevisions.size()) {
        const qint64 from = slotOf(first);
        const qint64 to = from + count;
        m_ownRevisions.removeIf([&](const auto& entry) { return entry.key() >= from && entry.key() < to; });
        return;
    }
    for (int row = first; row < first + count; ++row)
        m_ownRevisions.remove(slotOf(row));
}

void MessageListModel::touchRow(int row)
{
    // Callers rely on -1 being ignored: it stands for no read label row and for a key that was not
    // found. Trailing rows are passed over as well, their revisions being kept elsewhere.
    if (row < 0 || row >= m_messages.size()) return;
    // Renewed before the signal, so a listener that asks for RevisionRole at once gets the new
    // number.
    m_ownRevisions.insert(slotOf(row), m_nextRevision++);
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

void MessageListModel::touchAllRows()
{
    if (m_messages.isEmpty()) return;
    renewRevisions();
    Q_EMIT dataChanged(index(0), index(static_cast<int>(m_messages.size()) - 1));
}

// Starts all that is derived from the rows afresh. It reads the size and slots of the new list, so
// m_messages has to be replaced before it is called, and it belongs between the begin and end
// calls of the model change.
void MessageListModel::resetRows()
{
    renewRevisions();
    rebuildIndex();
    rebuildMidCounts();
    m_midsRising = false;
    const int count = static_cast<int>(m_messages.size());
    m_readAnchor = -1;
    // Scan and low both at the row count mean that no row has been looked at for the read label
    // and none has been asked about.
    m_anchorScan = count;
    m_anchorLow = count;
}

// Compares the list with the shown rows by key. When all shown rows are still there, in order and
// without gaps, just the rows above and below them are inserted and changed ones touched, which
// lets a view keep its place; otherwise the model is reset.
MessageListModel::Change MessageListModel::setMessages(const QList<ChatMessage>& messages)
{
    // Cleared here and set again by setRoomMessages once this returns. After a direct call,
    // applyRoomChange therefore takes the whole list, because its steps may not match these rows.
    m_followsRoom = false;
    const int oldCount = static_cast<int>(m_messages.size());
    const int newCount = static_cast<int>(messages.size());
    if (oldCount == 0) {
        if (newCount == 0) return Change::none;
        // The first rows: the list is shared, not copied row by row; keys,
        // index, id counts and the read label's row are made when first asked for.
        beginInsertRows({}, 0, newCount - 1);
        m_messages = messages;
        resetRows();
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
        // With c, d shown and a, b, c, d, e coming in, c is found at 2 and 2 + 2 <= 5, so the rows
        // can be compared. A first row that is gone gives -1 and leads to the reset.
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
        resetRows();
        endResetModel();
        return Change::reset;
    }

    // Changed content of the rows that stay.
    QList<int> changed;
    // Collected as old row numbers, before anything moves; the offset is added when the rows are
    // touched further down.
    for (int i = 0; i < oldCount; ++i) {
        if (!ChatMessage::sameRenderedContent(m_messages.at(i), messages[offset + i]) ||
            m_messages.at(i).ackError != messages[offset + i].ackError)
            changed << i;
    }
    // What remains below the shown rows: for 5 new rows, offset 2 and 2 old rows, it is 5 - 2 - 2
    // = 1.
    const int appended = newCount - offset - oldCount;
    // Replaced while old row numbers still fit m_messages. The keys are equal, so the index stays
    // right, and the signals wait until the rows above are in.
    for (int i : std::as_const(changed))
        m_messages[i] = messages[offset + i];

    if (offset > 0) {
        beginInsertRows({}, 0, offset - 1);
        m_messages = messages.mid(0, offset) + m_messages;
        // Has to come before slotOf is used for the new rows. With base 0 and 20 rows put on top
        // the base becomes -20, and the old row 5, now row 25, still has slot 5.
        m_slotBase -= offset;
        for (int i = 0; i < offset; ++i)
            m_ownRevisions.insert(slotOf(i), m_nextRevision++);
        rowsInsertedForAnchor(0, offset);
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
            const int row = static_cast<int>(m_messages.size()) - 1;
            m_ownRevisions.insert(slotOf(row), m_nextRevision++);
            setRowOfKey(keys[i], row);
        }
        endInsertRows();
    }
    // Replaced rows may carry other ids, so the counts start again. The ids count as unordered
    // until setRoomMessages, which has looked at them, says otherwise.
    rebuildMidCounts();
    m_midsRising = false;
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

// Takes the room's own list, with each server id shown once, and records whether later steps can
// be applied to the rows.
MessageListModel::Change MessageListModel::setRoomMessages(const QList<ChatMessage>& roomList)
{
    // Server ids rising down the list cannot repeat; only a list out of that
    // order is looked through for a repeated one (shown once).
    bool rising = true;
    std::optional<qint64> previous;
    for (const ChatMessage& message : roomList) {
        // Rows without an id don't break the order: 5, none, 7 rises, while 5, 7, 7 does not.
        if (!message.mid) continue;
        if (previous && *message.mid <= *previous) {
            rising = false;
            break;
        }
        previous = message.mid;
    }
    const QList<ChatMessage> shown = rising ? roomList : ChatMessage::dedupeByMid(roomList);
    const Change change = setMessages(shown);
    // Steps name rows of the room's list. If a repeated message was left out, the row numbers
    // below it would be off, so the steps can't be followed.
    m_followsRoom = shown.size() == roomList.size();
    // While the ids rise, whether one is shown already is a binary search; else they are counted.
    m_midsRising = rising;
    return change;
}

MessageListModel::Applied MessageListModel::applyWhole(const QList<ChatMessage>& roomList)
{
    Applied applied;
    // Kept because setRoomMessages replaces the rows, and the new keys are found by comparing
    // before with after. The copy shares its data until m_messages is written to.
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
    // Stale counts are left alone: ensureMidCounts will count the rows as they are by then, and a
    // change added now would count twice.
    if (!message.mid || m_midsStale) return;
    int& count = m_rowsWithMid[*message.mid];
    count += delta;
    if (count <= 0) m_rowsWithMid.remove(*message.mid);
}

// Tells whether showing this message would put its id in the list a second time. For a message
// that takes the place of a row, replacedMid is that row's id: replacing 7 by 7 gives 1 - 1 = 0
// and is no repeat, while replacing 7 by an 8 shown elsewhere gives 1 - 0 and is one.
bool MessageListModel::wouldRepeatMid(const ChatMessage& message, std::optional<qint64> replacedMid) const
{
    if (!message.mid) return false;
    int present = 0;
    if (m_midsRising) {
        present = hasMidRising(*message.mid) ? 1 : 0;
    } else {
        ensureMidCounts();
        present = m_rowsWithMid.value(*message.mid, 0);
    }
    return present - (replacedMid == message.mid ? 1 : 0) > 0;
}

// Binary search that holds only while m_midsRising is set. In the rows 10, none, none, 20 a search
// for 10 starts at row 1, steps down to row 3, finds 20 too large and goes on with row 0.
bool MessageListModel::hasMidRising(qint64 mid) const
{
    // Rows without an id (pending sends) are stepped over to the next one below.
    int low = 0;
    int high = static_cast<int>(m_messages.size()) - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        int row = middle;
        while (row <= high && !m_messages.at(row).mid)
            ++row;
        // No id from the middle down to the end of the range, so the rest of the search is above
        // it. Using middle here rather than row also makes the range shrink each time.
        if (row > high) {
            high = middle - 1;
            continue;
        }
        const qint64 at = *m_messages.at(row).mid;
        if (at == mid) return true;
        if (at < mid)
            low = row + 1;
        else
            high = middle - 1;
    }
    return false;
}

// Checks the order after rows were put in or changed. The other rows were in order already, so it
// is enough to compare from the nearest id above to the nearest below. Removing rows can't break
// the order and needs no check.
void MessageListModel::checkMidsRiseAround(int first, int last)
{
    if (!m_midsRising) return;
    // From the nearest id above the rows to the nearest one below them.
    const int count = static_cast<int>(m_messages.size());
    int from = std::max(0, first - 1);
    while (from > 0 && !m_messages.at(from).mid)
        --from;
    int to = std::min(count - 1, last + 1);
    while (to < count - 1 && !m_messages.at(to).mid)
        ++to;
    std::optional<qint64> previous;
    for (int row = from; row <= to; ++row) {
        const std::optional<qint64>& mid = m_messages.at(row).mid;
        if (!mid) continue;
        if (previous && *mid <= *previous) {
            // Out of order from now on: counted, from the rows as they are when first asked.
            m_midsRising = false;
            rebuildMidCounts();
            return;
        }
        previous = mid;
    }
}

void MessageListModel::rebuildMidCounts()
{
    // Counted on the first question, from the rows as they are then.
    m_rowsWithMid.clear();
    m_midsStale = true;
}

void MessageListModel::ensureMidCounts() const
{
    // Runs once after each rebuildMidCounts, which has emptied the hash; from then on countMid
    // keeps the numbers up to date.
    if (!m_midsStale) return;
    m_midsStale = false;
    m_rowsWithMid.reserve(m_messages.size());
    for (const ChatMessage& message : std::as_const(m_messages)) {
        if (message.mid) ++m_rowsWithMid[*message.mid];
    }
}

// Replays the steps and reports what they did. The steps are taken up while the rows equal the
// room's list; if that doesn't hold, or the result doesn't match roomList, applyWhole compares
// everything instead.
MessageListModel::Applied MessageListModel::applyRoomChange(const RoomChange& change,
                                                            const QList<ChatMessage>& roomList)
{
    if (!m_followsRoom || change.hasReset()) return applyWhole(roomList);
    Applied applied;
    const int before = static_cast<int>(m_messages.size());
    int prepended = 0;
    int appended = 0;
    bool onlyAppends = true;
    // Some steps may have been applied by now. Their model signals are complete, so applyWhole can
    // compare from the rows as they stand, and it fills an Applied of its own.
    if (!applySteps(change, applied, prepended, appended, onlyAppends)) return applyWhole(roomList);
    // The rows must be the room's list again; anything else is taken as a whole.
    const int count = static_cast<int>(m_messages.size());
    if (count != roomList.size() || (count > 0 && (keyAt(0) != chatMessageStableKey(roomList.first()) ||
                                                   keyAt(count - 1) != chatMessageStableKey(roomList.last()))))
        return applyWhole(roomList);

    // onlyAppends also stays true when there are no steps at all, hence the count beside it.
    const bool onlyAppended = appended > 0 && onlyAppends;
    if (onlyAppended) {
        refreshReadAnchorAfterAppend(count - appended);
    } else if (change.hasSteps()) {
        refreshReadAnchor();
    }
    // The first rows of an empty list are not reported as newly appended, nor is a batch above the
    // limit. With 40 rows before and 2 appended, the keys are those of rows 40 and 41.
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

// Applies the steps in order, each one's row numbers referring to the list the previous step left.
// Returns false at a step that doesn't fit the rows or would repeat an id.
bool MessageListModel::applySteps(const RoomChange& change, Applied& applied, int& prepended, int& appended,
                                  bool& onlyAppends)
{
    for (const RoomChange::Step& step : change.steps) {
        const int size = static_cast<int>(m_messages.size());
        switch (step.kind) {
        case RoomChange::Kind::inserted: {
            const int count = static_cast<int>(step.messages.size());
            if (step.row < 0 || step.row > size || count == 0) return false;
            // All messages are checked before beginInsertRows, so a refused insert leaves nothing
            // half done.
            for (const ChatMessage& message : step.messages) {
                if (wouldRepeatMid(message)) return false;
            }
            // The size counts messages alone, so these rows still go above the trailing ones. Into
            // an empty list, row 0 is the end as well, and the rows count as appended, not
            // prepended.
            const bool atEnd = step.row == size;
            beginInsertRows({}, step.row, step.row + count - 1);
            QStringList keys;
            for (const ChatMessage& message : step.messages) {
                keys << chatMessageStableKey(message);
                countMid(message, 1);
                if (message.isMe) applied.ownRowsChanged = true;
            }
            if (atEnd) {
                m_messages.append(step.messages);
                for (int i = 0; i < count; ++i)
                    setRowOfKey(keys.at(i), size + i);
            } else if (step.row == 0) {
                // Rows above the others, put in front of the list (which keeps
                // room there) from the last up; the rows below keep their slots.
                const bool indexedToTop = m_indexFrom == m_slotBase;
                for (int i = count - 1; i >= 0; --i)
                    m_messages.prepend(step.messages.at(i));
                // Moved before slotOf is used: with base 0 and 2 rows on top, the new rows get
                // slots -2 and -1 and the old first row keeps 0.
                m_slotBase -= count;
                // If the index doesn't reach the top yet, the new rows are left for rowOfKey to
                // find; entering them now would leave a gap of rows not indexed below them.
                if (indexedToTop) {
                    // On a repeated key the lower row keeps the index, as a lookup from the bottom would.
                    for (int i = count - 1; i >= 0; --i) {
                        if (!m_slotByKey.contains(keys.at(i))) m_slotByKey.insert(keys.at(i), slotOf(i));
                    }
                    m_indexFrom = m_slotBase;
                }
            } else {
                // Frees the slots that the new rows are about to take, before their own revisions
                // are written.
                shiftSlots(step.row, count);
                for (int i = 0; i < count; ++i)
                    m_messages.insert(step.row + i, step.messages.at(i));
                rebuildIndex();
            }
            // After the branches, because the slot base must be final. Without a number of its own
            // a row would fall back to m_baseRevision, which a row with the same key may have had
            // before it was removed.
            for (int i = 0; i < count; ++i)
                m_ownRevisions.insert(slotOf(step.row + i), m_nextRevision++);
            // Brought up to date before endInsertRows, whose signal may make a view ask for rows
            // and their labels at once.
            rowsInsertedForAnchor(step.row, count);
            endInsertRows();
            checkMidsRiseAround(step.row, step.row + count - 1);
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
            // leave the other rows' slots as they are.
            const bool atTop = step.row == 0;
            const bool atBottom = step.row + step.count == size;
            // Revisions and keys are found by the old slots, so both are dropped before the list
            // and the base change. A cut in the middle skips the keys, as the index is built
            // again.
            forgetRevisions(step.row, step.count);
            if (atTop || atBottom) forgetRowsOfKeys(step.row, step.count);
            if (!atTop && !atBottom) shiftSlots(step.row + step.count, -step.count);
            m_messages.remove(step.row, step.count);
            if (atTop) {
                m_slotBase += step.count;
                // The index can't start above the first row. With base 0, 30 rows cut and
                // m_indexFrom 0, both become 30; an m_indexFrom of 80 stays.
                m_indexFrom = std::max(m_indexFrom, m_slotBase);
            } else if (atBottom) {
                m_indexFrom = std::min(m_indexFrom, m_slotBase + m_messages.size());
            } else {
                rebuildIndex();
            }
            rowsRemovedForAnchor(step.row, step.count);
            endRemoveRows();
            applied.ownRowsChanged = true;
            onlyAppends = false;
            // The row now at the cut has another row above it, so its sender group may start
            // differently.
            if (step.row < m_messages.size()) touchRow(step.row);
            break;
        }
        case RoomChange::Kind::changed: {
            const int count = static_cast<int>(step.messages.size());
            if (step.row < 0 || step.row + count > size) return false;
            for (int i = 0; i < count; ++i) {
                const int row = step.row + i;
                const ChatMessage& message = step.messages.at(i);
                // The row's present id is passed along, so a message that keeps its id isn't taken
                // for a repeat of itself.
                if (wouldRepeatMid(message, m_messages.at(row).mid)) return false;
                countMid(m_messages.at(row), -1);
                countMid(message, 1);
                const QString oldKey = keyAt(row);
                const QString key = chatMessageStableKey(message);
                // The old entry goes if it is this row's own, and the new key is entered if the
                // row lies in the indexed part.
                if (key != oldKey) {
                    const auto it = m_slotByKey.constFind(oldKey);
                    if (it != m_slotByKey.constEnd() && it.value() == slotOf(row)) m_slotByKey.erase(it);
                    setRowOfKey(key, row);
                }
                m_messages[row] = message;
                touchRow(row);
            }
            if (count > 0) checkMidsRiseAround(step.row, step.row + count - 1);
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

// --- the read label ------------------------------------------------------------------------------

bool MessageListModel::isAnchorCandidate(int row) const
{
    const ChatMessage& message = m_messages.at(row);
    return message.isMe && !message.isDeleted && message.mid && isReadByPeer(message);
}

// Looks from the bottom up for the lowest row that can carry the read label, no further than the
// given row. m_anchorScan is the highest row looked at so far, m_anchorLow the highest one asked
// about. With 100 rows and row 90 asked for, rows 99 to 90 are tried; a match at 95 ends the
// search for good until the next refresh.
void MessageListModel::resolveReadAnchorDownTo(int row) const
{
    // Recorded even while read labels are off, so that turning them on searches as far up as rows
    // were drawn.
    m_anchorLow = std::max(0, std::min(m_anchorLow, row));
    if (!m_readEnabled) return;
    while (m_readAnchor < 0 && m_anchorScan > m_anchorLow) {
        --m_anchorScan;
        if (isAnchorCandidate(m_anchorScan)) m_readAnchor = m_anchorScan;
    }
}

int MessageListModel::readAnchorRow() const
{
    resolveReadAnchorDownTo(0);
    return m_readEnabled ? m_readAnchor : -1;
}

void MessageListModel::rowsInsertedForAnchor(int first, int count)
{
    // The rows keep their place in the search; new rows below its reach are looked at by the refresh that follows.
    if (m_readAnchor >= first) m_readAnchor += count;
    // With the scan at 5, two rows put in at 3 move it to 7, as the rows above it are still to be
    // searched. Put in at 5, they lie below the scan, which stays.
    if (m_anchorScan > first) m_anchorScan += count;
    if (m_anchorLow > first) m_anchorLow += count;
}

void MessageListModel::rowsRemovedForAnchor(int first, int count)
{
    // Cutting 5 rows at row 10 takes 20 to 15, 12 to 10 and leaves 4: a position inside the cut
    // falls back to its start.
    const auto moved = [&](int row) { return row >= first + count ? row - count : std::min(row, first); };
    if (m_readAnchor >= first + count)
        m_readAnchor -= count;
    else if (m_readAnchor >= first)
        m_readAnchor = -1; // gone with its row; the refresh that follows looks again
    m_anchorScan = moved(m_anchorScan);
    m_anchorLow = moved(m_anchorLow);
}

void MessageListModel::refreshReadAnchorAfterAppend(int firstNewRow)
{
    if (!m_readEnabled) {
        m_anchorScan = static_cast<int>(m_messages.size());
        return;
    }
    // Only the new rows need a look: a match among them is lower than the old label row, and
    // without one the old row keeps the label.
    for (int i = static_cast<int>(m_messages.size()) - 1; i >= firstNewRow; --i) {
        if (isAnchorCandidate(i)) {
            const int old = m_readAnchor;
            m_readAnchor = i;
            m_anchorScan = i;
            touchRow(old);
            touchRow(i);
            return;
        }
    }
}

bool MessageListModel::startsGroupAt(int row) const
{
    // The first message has nothing above it to join, and trailing rows start a group of their
    // own.
    if (row <= 0 || row >= m_messages.size()) return true;
    const ChatMessage& previous = m_messages[row - 1];
    const ChatMessage& current = m_messages[row];
    if (previous.senderUid != current.senderUid) return true;
    if (!previous.timestamp.isValid() || !current.timestamp.isValid()) return true;
    // Whole minutes, rounded down: 4 min 59 s gives 4 and stays in the group, 5 min gives 5 and
    // starts a new one.
    const qint64 minutes = (current.timestamp.toMSecsSinceEpoch() - previous.timestamp.toMSecsSinceEpoch()) / 60000;
    return minutes >= 5;
}

bool MessageListModel::isReadByPeer(const ChatMessage& message) const
{
    // In a group, one reader is enough. In a private room the peer's read position has to reach
    // the message: position 12 covers sequence 12 but not 13. A missing value counts as unread.
    if (m_group) return message.mid && m_groupReadCounts.value(*message.mid, 0) > 0;
    return message.roomSeq && m_peerReadSeq && *m_peerReadSeq >= *message.roomSeq;
}

void MessageListModel::refreshReadAnchor()
{
    // Looked for again from the bottom, at least as far up as any row was drawn
    // or asked about: a row drawn without the label that now has it is found.
    const int old = m_readEnabled ? m_readAnchor : -1;
    m_readAnchor = -1;
    m_anchorScan = static_cast<int>(m_messages.size());
    m_anchorLow = std::min(m_anchorLow, m_anchorScan);
    resolveReadAnchorDownTo(m_anchorLow);
    const int anchor = m_readEnabled ? m_readAnchor : -1;
    if (anchor == old) return;
    // The old row number is valid in the present list, since inserts and removals have moved it
    // along. Both rows are touched, one to lose the label and one to gain it.
    touchRow(old);
    touchRow(anchor);
}

void MessageListModel::setGroupRoom(bool group)
{
    if (group == m_group) return;
    m_group = group;
    if (m_messages.isEmpty()) return;
    renewRevisions();
    // Trailing rows don't use the base revision, so each needs a new number to be drawn again with
    // the rest.
    for (quint64& revision : m_trailingRevisions)
        revision = m_nextRevision++;
    Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    refreshReadAnchor();
}

void MessageListModel::setReadState(bool enabled, std::optional<qint64> peerReadSeq,
                                    const QHash<qint64, qint64>& groupReadCounts)
{
    // isSharedWith compares whether both hashes share the same data, not their contents, so it
    // costs nothing for large ones. An equal but separate hash merely goes through the refresh.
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
        // A row without an id is passed over, or it would match when the old or new highlight is
        // empty.
        const std::optional<qint64> at = m_messages.at(i).mid;
        if (at && (at == old || at == mid)) touchRow(i);
    }
}

void MessageListModel::setRowMarks(const RowMarks& marks)
{
    if (marks == m_marks) return;
    const RowMarks old = std::exchange(m_marks, marks);
    const bool everyRow = old.essenceEnabled != marks.essenceEnabled || old.canManage != marks.canManage;
    if (everyRow) {
        touchAllRows();
        return;
    }
    // Touches the rows whose pinned or essence mark differs between old and new. The new marks are
    // already stored, so contextAt answers with them during the signals.
    for (int i = 0; i < m_messages.size(); ++i) {
        const std::optional<qint64> mid = m_messages.at(i).mid;
        if (mid && (old.pinned.contains(*mid) != marks.pinned.contains(*mid) ||
                    old.essence.contains(*mid) != marks.essence.contains(*mid)))
            touchRow(i);
    }
}

void MessageListModel::setSelection(bool mode, const QSet<QString>& selectedKeys)
{
    // Outside selection mode no key counts as selected, so a change of keys meanwhile touches no
    // row.
    const QSet<QString> shown = mode ? selectedKeys : QSet<QString>();
    if (mode == m_selectionMode && shown == m_selected) return;
    const bool everyRow = mode != m_selectionMode;
    const QSet<QString> old = std::exchange(m_selected, shown);
    m_selectionMode = mode;
    if (everyRow) {
        touchAllRows();
        return;
    }
    // With a, b selected before and b, c now, a is touched here and c in the next loop; b stays as
    // it is. A key without a row gives -1, which touchRow ignores.
    for (const QString& key : old) {
        if (!m_selected.contains(key)) touchRow(rowOfKey(key));
    }
    for (const QString& key : std::as_const(m_selected)) {
        if (!old.contains(key)) touchRow(rowOfKey(key));
    }
}

void MessageListModel::setNewlyAppendedKeys(const QSet<QString>& keys)
{
    // Stored before the signal, so contextAt already knows the keys when a listener asks. Clearing
    // them sends no signal, and revisions are not renewed in either case.
    m_appended = keys;
    if (!keys.isEmpty()) Q_EMIT rowsNewlyAppended(keys);
}

// Gathers what a row is drawn with besides its message. State read here has to renew the revision
// of the rows it affects when it changes, as the setters above do.
MessageRowContext MessageListModel::contextAt(int row) const
{
    MessageRowContext context;
    const ChatMessage& message = messageAt(row);
    context.startsGroup = startsGroupAt(row);
    context.isGroupRoom = m_group;
    // Without the first test, two empty ids would compare equal and every row lacking one would be
    // highlighted when nothing is.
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
    // Searching down to this row is enough: a label row found below rules this one out. It must
    // come before m_readAnchor is read.
    resolveReadAnchorDownTo(row);
    // The message is tested again because, while steps are being applied, rows can be asked for
    // before the refresh has moved the label.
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
    // A field that the drawing of a placeholder comes to depend on has to be compared here too, or
    // setTrailingRows leaves the shown row as it was.
    return chatMessageStableKey(a) == chatMessageStableKey(b) && a.uploadProgress == b.uploadProgress &&
           a.senderName == b.senderName && a.senderAvatar == b.senderAvatar && a.text == b.text;
}

} // namespace

// Replaces the placeholder rows below the messages. With the same keys in the same order, rows are
// updated in place, so a progress change redraws one row; otherwise all are removed and the new
// ones inserted.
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
    // Reached with no rows just when there were some before, since two empty lists count as having
    // the same keys.
    if (rows.isEmpty()) return Change::rowsChanged;
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_trailing = rows;
    for (qsizetype i = 0; i < rows.size(); ++i)
        m_trailingRevisions << m_nextRevision++;
    endInsertRows();
    return Change::append;
}
