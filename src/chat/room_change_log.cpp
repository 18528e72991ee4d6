/*
 * Turns reports about single rows into a short list of steps for each room. insertedRows(),
 * changed() and removed() fetch the room's record through entry(), stop if it is already one
 * reset, try to fold the report into the last step, and otherwise append a step and let capSteps()
 * bound the total. Only the last step can absorb a report, because row numbers count in the list
 * as it stood just before their step.
 */
#include "chat/room_change_log.h"

bool RoomChange::hasReset() const
{
    for (const Step& step : steps) {
        if (step.kind == Kind::reset) return true;
    }
    return false;
}

namespace {

bool isReset(const RoomChange& change)
{
    // Later steps can be skipped after a lone reset: whoever handles it takes the room's current
    // list, which already contains them.
    return change.steps.size() == 1 && change.steps.first().kind == RoomChange::Kind::reset;
}

// A room with too many steps is cheaper to take again as a whole.
void capSteps(RoomChange& change)
{
    if (change.steps.size() <= RoomChangeLog::kMaxSteps) return;
    // The 65th step leads here. The readReceipts flag of the record survives.
    change.steps.clear();
    change.steps.append({RoomChange::Kind::reset, 0, 0, {}});
}

} // namespace

// The reference points into m_changes, so it must not be kept across a call that adds another room
// or takes the log.
RoomChange& RoomChangeLog::entry(const QString& roomId)
{
    const auto it = m_index.constFind(roomId);
    if (it != m_index.constEnd()) return m_changes[it.value()];
    m_index.insert(roomId, m_changes.size());
    RoomChange change;
    change.roomId = roomId;
    m_changes.append(change);
    return m_changes.last();
}

void RoomChangeLog::inserted(const QString& roomId, int row, const ChatMessage& message)
{
    insertedRows(roomId, row, {message});
}

void RoomChangeLog::insertedRows(const QString& roomId, int row, const QList<ChatMessage>& messages)
{
    if (messages.isEmpty()) return;
    RoomChange& change = entry(roomId);
    if (isReset(change)) return;
    if (!change.steps.isEmpty()) {
        RoomChange::Step& last = change.steps.last();
        // An insert at row 5 followed by one at row 6 (5 + 1) becomes one step with row 5 and
        // count 2. A second insert at row 5 goes before the first and gets its own step.
        if (last.kind == RoomChange::Kind::inserted && row == last.row + last.count) {
            last.messages.append(messages);
            last.count = static_cast<int>(last.messages.size());
            return;
        }
    }
    change.steps.append({RoomChange::Kind::inserted, row, static_cast<int>(messages.size()), messages});
    capSteps(change);
}

void RoomChangeLog::changed(const QString& roomId, int row, const ChatMessage& message)
{
    RoomChange& change = entry(roomId);
    if (isReset(change)) return;
    if (!change.steps.isEmpty()) {
        RoomChange::Step& last = change.steps.last();
        const bool covers = row >= last.row && row < last.row + last.count;
        if ((last.kind == RoomChange::Kind::inserted || last.kind == RoomChange::Kind::changed) && covers) {
            // The step carries the messages themselves, so the newer one has to replace the older:
            // with rows 5 to 7 in the step, a change of row 6 overwrites messages[1].
            last.messages[row - last.row] = message;
            return;
        }
        // Only a changed step may grow this way. The row after an inserted block was there before,
        // so it cannot join the insert.
        if (last.kind == RoomChange::Kind::changed && row == last.row + last.count) {
            last.messages.append(message);
            ++last.count;
            return;
        }
    }
    change.steps.append({RoomChange::Kind::changed, row, 1, {message}});
    capSteps(change);
}

void RoomChangeLog::removed(const QString& roomId, int row, int count)
{
    if (count <= 0) return;
    RoomChange& change = entry(roomId);
    if (isReset(change)) return;
    if (!change.steps.isEmpty()) {
        RoomChange::Step& last = change.steps.last();
        // Removing row 4 twice takes the former rows 4 and 5; removing row 5 and then row 4 takes
        // the same two. Both end as row 4, count 2.
        if (last.kind == RoomChange::Kind::removed && (row == last.row || row + count == last.row)) {
            last.row = row;
            last.count += count;
            return;
        }
    }
    change.steps.append({RoomChange::Kind::removed, row, count, {}});
    capSteps(change);
}

void RoomChangeLog::reset(const QString& roomId)
{
    RoomChange& change = entry(roomId);
    change.steps.clear();
    change.steps.append({RoomChange::Kind::reset, 0, 0, {}});
}

void RoomChangeLog::readReceipts(const QString& roomId)
{
    entry(roomId).readReceipts = true;
}

void RoomChangeLog::touch(const QString& roomId)
{
    entry(roomId);
}

QList<RoomChange> RoomChangeLog::take()
{
    QList<RoomChange> changes;
    changes.swap(m_changes);
    // The index holds positions in the list just handed over, so it has to be emptied together
    // with it.
    m_index.clear();
    return changes;
}

void RoomChangeLog::clear()
{
    m_changes.clear();
    m_index.clear();
}
