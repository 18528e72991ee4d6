#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

// A list model whose rows are keyed (no two rows share a key). A new list of
// rows is reached by removals, moves and insertions one by one, and a row
// whose key stays but whose content differs is redrawn in place: views keep
// their scroll position, selection and hover. Only an empty list before or
// after resets.
template <typename Row>
class KeyedListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

protected:
    virtual QString keyOf(const Row& row) const = 0;
    virtual bool sameContent(const Row& a, const Row& b) const = 0;

    const QList<Row>& rows() const { return m_rows; }

    // Redraws the row when next shows something else.
    void replaceRow(int row, const Row& next)
    {
        if (sameContent(m_rows[row], next)) return;
        m_rows[row] = next;
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at);
    }

    void reconcile(const QList<Row>& target)
    {
        if (m_rows.isEmpty() || target.isEmpty()) {
            if (m_rows.isEmpty() && target.isEmpty()) return;
            beginResetModel();
            m_rows = target;
            endResetModel();
            return;
        }
        QSet<QString> wanted;
        wanted.reserve(target.size());
        for (const Row& row : target)
            wanted.insert(keyOf(row));
        // Rows that go, a run at a time from the bottom.
        for (int last = static_cast<int>(m_rows.size()) - 1; last >= 0;) {
            if (wanted.contains(keyOf(m_rows[last]))) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !wanted.contains(keyOf(m_rows[first - 1])))
                --first;
            beginRemoveRows({}, first, last);
            m_rows.remove(first, last - first + 1);
            endRemoveRows();
            last = first - 1;
        }
        // Then each place in turn takes its row: already there, moved up from below, or new.
        for (int i = 0; i < target.size(); ++i) {
            const QString key = keyOf(target[i]);
            if (i < m_rows.size() && keyOf(m_rows[i]) == key) {
                replaceRow(i, target[i]);
                continue;
            }
            int from = -1;
            for (int j = i + 1; j < m_rows.size(); ++j) {
                if (keyOf(m_rows[j]) == key) {
                    from = j;
                    break;
                }
            }
            if (from < 0) {
                beginInsertRows({}, i, i);
                m_rows.insert(i, target[i]);
                endInsertRows();
                continue;
            }
            beginMoveRows({}, from, from, {}, i);
            m_rows.move(from, i);
            endMoveRows();
            replaceRow(i, target[i]);
        }
    }

private:
    QList<Row> m_rows;
};
