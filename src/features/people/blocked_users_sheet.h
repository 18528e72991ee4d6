#pragma once

#include "models/user_profile.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

// The body of the "Blocked" sheet: one row per blocked user with "Unblock".
// Holds its own copy of the list, taken when the sheet opened; an unblock goes
// through the owner's function and, when it succeeds, the row leaves.
class BlockedUsersSheet : public QWidget
{
    Q_OBJECT
public:
    using NameFor = std::function<QString(qint64 uid)>;
    using Unblock = std::function<QCoro::Task<bool>(qint64 uid)>;
    using Open = std::function<void(qint64 uid)>;

    BlockedUsersSheet(QList<qint64> uids, QHash<qint64, std::optional<UserProfile>> profiles, NameFor nameFor,
                      Unblock unblock, Open open, QWidget* parent = nullptr);

    const QList<qint64>& uids() const { return m_uids; }
    std::optional<qint64> unblocking() const { return m_unblocking; }
    QCoro::Task<> unblockRow(qint64 uid);

Q_SIGNALS:
    void unblockFinished(qint64 uid, bool ok);

private:
    void rebuild();

    QList<qint64> m_uids;
    QHash<qint64, std::optional<UserProfile>> m_profiles;
    NameFor m_nameFor;
    Unblock m_unblock;
    Open m_open;
    std::optional<qint64> m_unblocking;
    QVBoxLayout* m_rows = nullptr;
};
