#pragma once

#include "ui/load_state_body.h"

#include "models/chat_message.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class EmptyState;
class ErrorState;
class EssenceMessageTile;
class QLabel;
class QVBoxLayout;

// The essence (featured) messages of one group. The server keeps only their
// ids; each is shown from the room's history on this device, paging further
// back (at most kMaxOlderPages pages per load) until all are found. Group
// owners, group admins and site administrators may take a message off the
// list. Loads when it opens, on "Retry", on a pull and after a removal.
class GroupEssenceScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxOlderPages = 10;
    using State = LoadStateBody::State;

    GroupEssenceScreen(qint64 gid, const QString& groupName, QWidget* parent = nullptr);

    qint64 groupId() const { return m_gid; }
    QString roomId() const { return QStringLiteral("G") + QString::number(m_gid); }
    State state() const;
    // In the order shown: largest id first.
    const QList<qint64>& essenceIds() const { return m_ids; }
    std::optional<ChatMessage> messageFor(qint64 mid) const { return m_messages.value(mid); }
    bool mayRemove() const { return m_mayRemove; }
    QList<EssenceMessageTile*> tiles() const;
    QLabel* titleLabel() const { return m_title; }
    ErrorState* errorState() const { return m_errorState; }
    EmptyState* emptyState() const { return m_emptyState; }

    QCoro::Task<> load(bool showLoading = true);
    QCoro::Task<> removeEssence(qint64 mid);

Q_SIGNALS:
    // A load finished (with a list or with an error).
    void loadFinished();

private:
    // Whether the signed-in user may remove essence messages of the group.
    static QCoro::Task<bool> checkAdmin(qint64 gid);
    void showState();
    // The error page with this text as its title.
    void showLoadFailure(const QString& text);
    void rebuildList();

    qint64 m_gid;
    QList<qint64> m_ids;
    QHash<qint64, std::optional<ChatMessage>> m_messages;
    bool m_loading = true;
    bool m_error = false;
    bool m_mayRemove = false;

    QLabel* m_title = nullptr;
    LoadStateBody* m_body = nullptr;
    ErrorState* m_errorState = nullptr;
    EmptyState* m_emptyState = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};
