#pragma once

#include "ui/load_state_body.h"

#include "models/friend_request_entry.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

class EmptyState;
class ErrorState;
class QToolButton;
class QVBoxLayout;

// The friend requests other users sent to the signed-in user, each accepted or
// rejected from its row. A sender whose answer is on its way shows a spinner
// and cannot be answered twice. Loads when it opens and on the user's request.
class FriendRequestsScreen : public QWidget
{
    Q_OBJECT
public:
    using State = LoadStateBody::State;

    explicit FriendRequestsScreen(QWidget* parent = nullptr);

    State state() const;
    const QList<FriendRequestEntry>& requests() const { return m_requests; }
    bool isInFlight(qint64 uid) const { return m_inFlight.contains(uid); }
    QToolButton* refreshButton() const { return m_refresh; }
    ErrorState* errorState() const { return m_errorState; }
    EmptyState* emptyState() const { return m_emptyState; }
    // The row of the request at index (in list order).
    QWidget* row(int index) const;

    QCoro::Task<> load();
    // accept: "allow", else "reject".
    QCoro::Task<> answer(qint64 uid, bool accept);

Q_SIGNALS:
    void loadFinished();
    void answerFinished(qint64 uid);

private:
    void showState();
    void rebuildList();

    bool m_loading = true;
    bool m_error = false;
    QList<FriendRequestEntry> m_requests;
    QSet<qint64> m_inFlight;

    QToolButton* m_refresh = nullptr;
    LoadStateBody* m_body = nullptr;
    ErrorState* m_errorState = nullptr;
    EmptyState* m_emptyState = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};
