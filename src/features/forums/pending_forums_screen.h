#pragma once

#include "models/forum_records.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class SessionHolder;
class AdminPageScaffold;
class InlineLoadingIndicator;
class KitButton;
class LoadStateBody;
class QScrollArea;

// The administrators' queue of forum requests ("create" or "edit"), oldest
// first, each approved or rejected from its card. Every accepted decision
// reloads the queue from the server and then refreshes the review watch.
// Anybody without administrator access sees a notice and sends nothing.
class PendingForumsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 720;

    enum class Action { approve, reject };

    explicit PendingForumsScreen(SessionHolder& sessions, QWidget* parent = nullptr);
    ~PendingForumsScreen() override;

    const QList<PendingForumApproval>& requests() const { return m_requests; }
    std::optional<Action> actionFor(qint64 requestId) const;
    bool isLoading() const { return m_loading; }
    // "loadFailed" or "unauthorized"; none otherwise.
    std::optional<QString> error() const { return m_error; }
    AdminPageScaffold* scaffold() const { return m_scaffold; }
    // The card of a request and its two buttons; null when it is not shown.
    QWidget* cardFor(qint64 requestId) const;
    KitButton* approveButtonFor(qint64 requestId) const;
    KitButton* rejectButtonFor(qint64 requestId) const;

    QCoro::Task<void> loadPendingForums();
    QCoro::Task<void> approve(PendingForumApproval request);
    QCoro::Task<void> reject(PendingForumApproval request);

Q_SIGNALS:
    // After each load, accepted or not, once the view shows its outcome.
    void loadFinished();

private:
    struct Card {
        QPointer<QWidget> card;
        QPointer<KitButton> reject;
        QPointer<KitButton> approve;
        QPointer<InlineLoadingIndicator> rejectSpinner;
        QPointer<InlineLoadingIndicator> approveSpinner;
    };

    void rebuild();
    LoadStateBody* buildBody();
    QWidget* buildCard(const PendingForumApproval& request, QWidget* parent);
    void syncCard(qint64 requestId);
    void setAction(qint64 requestId, std::optional<Action> action);
    // Sends a decision while its card shows it; tells how it went and, once
    // accepted, reloads the queue and the review count.
    QCoro::Task<void> sendDecision(qint64 requestId, Action action, QCoro::Task<bool> sent, QString doneText,
                                   QString failedText);

    SessionHolder& m_sessions;
    AdminPageScaffold* m_scaffold = nullptr;
    QPointer<LoadStateBody> m_body; // gone while the notice for non-administrators is shown
    QScrollArea* m_list = nullptr;
    QList<PendingForumApproval> m_requests;
    QHash<qint64, Action> m_actions;
    QHash<qint64, Card> m_cards;
    bool m_loading = true;
    std::optional<QString> m_error;
    quint64 m_loadSequence = 0;
};
