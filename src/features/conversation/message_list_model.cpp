#include "features/conversation/message_list_model.h"

#include "base/app_localizations.h"
#include "features/conversation/conversation_keys.h"

using ConversationKeys::chatMessageStableKey;

namespace {

const AppLocalizations& texts()
{
    const AppLocalizations* current = AppLocalizations::current();
    return current ? *current : AppLocalizations::forKind(AppLocalizations::Kind::En);
}

} // namespace

MessageListModel::MessageListModel(QObject* parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_messages.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size()) return {};
    switch (role) {
    case StableKeyRole:
        return m_keys.at(index.row());
    case RevisionRole:
        return QVariant::fromValue(m_revisions.at(index.row()));
    case Qt::DisplayRole:
        return m_messages.at(index.row()).text;
    default:
        return {};
    }
}

void MessageListModel::rebuildIndex()
{
    m_rowByKey.clear();
    m_rowByKey.reserve(m_keys.size());
    for (int i = 0; i < m_keys.size(); ++i)
        m_rowByKey.insert(m_keys[i], i);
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
    QStringList keys;
    keys.reserve(messages.size());
    for (const ChatMessage& message : messages)
        keys << chatMessageStableKey(message);

    const int oldCount = static_cast<int>(m_messages.size());
    const int newCount = static_cast<int>(messages.size());
    Change change = Change::reset;
    int offset = -1;
    if (oldCount == 0) {
        if (newCount == 0) return Change::none;
        offset = 0; // the first rows come in as an insert
    } else if (newCount >= oldCount) {
        // Where the shown rows start in the new list, when they are all still there in order.
        const int at = static_cast<int>(keys.indexOf(m_keys.first()));
        if (at >= 0 && at + oldCount <= newCount) {
            bool same = true;
            for (int i = 0; i < oldCount && same; ++i)
                same = keys[at + i] == m_keys[i];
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
            m_rowByKey.insert(keys[i], static_cast<int>(m_keys.size()) - 1);
        }
        endInsertRows();
    }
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
    Q_EMIT dataChanged(index(0), index(static_cast<int>(m_messages.size()) - 1));
    refreshReadAnchor();
}

void MessageListModel::setReadState(bool enabled, std::optional<qint64> peerReadSeq,
                                    const QHash<qint64, qint64>& groupReadCounts)
{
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

void MessageListModel::setNewlyAppendedKeys(const QSet<QString>& keys)
{
    m_appended = keys;
}

MessageRowContext MessageListModel::contextAt(int row) const
{
    MessageRowContext context;
    const ChatMessage& message = m_messages.at(row);
    context.startsGroup = startsGroupAt(row);
    context.isGroupRoom = m_group;
    context.highlighted = m_highlightedMid && message.mid == m_highlightedMid;
    context.newlyAppended = m_appended.contains(m_keys.at(row));
    if (row == m_readAnchor && message.isMe && !message.isDeleted && message.mid) {
        if (!m_group) {
            context.readLabel = texts().convReadPrivate();
        } else {
            const qint64 count = m_groupReadCounts.value(*message.mid, 0);
            if (count > 0) context.readLabel = texts().convReadGroup(QString::number(count));
        }
    }
    return context;
}
