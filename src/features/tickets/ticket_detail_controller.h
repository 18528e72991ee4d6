#pragma once

#include "models/file_attachment.h"
#include "models/ticket_records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AuthState;
class OvApiClient;
class TicketInboxService;

// What a ticket's thread talks to; filled where the screen is built.
struct TicketDetailServices {
    AuthState& auth;
    OvApiClient& api;
    TicketInboxService* inbox; // the session's ticket counters; null: none to follow
};

// The state of one support ticket's thread and what changes it: the ticket as
// the server last sent it, the names and avatars of the people in it, the
// reply being written with its uploaded files, and the staff's changes of
// status, priority and assignee. It refreshes silently every 60 s while nobody
// is writing or sending, when the ticket counters change, and after every
// change made here. Texts are the view's: the controller reports what happened
// as a notice.
class TicketDetailController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{60000};

    enum class Notice {
        // A reply or a staff change was refused; the argument is the server's error code.
        submitFailed,
        // A visible refresh found nothing.
        refreshFailed,
        // A status change was accepted.
        updated,
        // A file was left out; the argument is the limit in MiB, rounded.
        fileTooLarge,
        uploadFailed,
        // A staff change of a user who is no administrator (any more).
        noAdminRight,
    };
    Q_ENUM(Notice)

    TicketDetailController(TicketDetailServices services, qint64 ticketId, SupportTicket initial, bool staffMode,
                           QObject* parent = nullptr);
    ~TicketDetailController() override;

    // The statuses staff may move a ticket to from status, in the order offered.
    static QList<TicketStatus> nextStatuses(TicketStatus status);

    qint64 ticketId() const { return m_ticketId; }
    bool staffMode() const { return m_staffMode; }
    // Staff mode and the signed-in user an administrator now: the status
    // controls show, and their changes are sent.
    bool staffActionsAllowed() const;
    const SupportTicket& ticket() const { return m_ticket; }
    bool isBusy() const { return m_busy; }
    bool isUploading() const { return m_uploading; }
    bool isClosed() const { return m_closed; }
    const QList<FileAttachment>& pendingAttachments() const { return m_pending; }
    const QString& draft() const { return m_draft; }
    // The user's name as the server listed it, once looked up; empty before.
    QString knownName(qint64 uid) const { return m_names.value(uid); }
    // The user's avatar, once looked up; empty before or without one.
    QString knownAvatar(qint64 uid) const { return m_avatars.value(uid); }
    std::optional<qint64> myUid() const;
    std::optional<QString> myAvatar() const;
    bool signedIn() const;
    const QTimer& refreshTimer() const { return m_refreshTimer; }

    // The reply as written; the timer leaves a thread alone while it has words.
    void setDraft(const QString& text) { m_draft = text; }
    void removePending(int index);

    // silent: a failure changes nothing and says nothing.
    QCoro::Task<void> refresh(bool silent = false);
    // Sends the draft (trimmed) with the pending files; blank text and no files send nothing.
    QCoro::Task<void> sendReply();
    // Uploads these files and adds them to the pending ones; empty, unreadable
    // or changed files and those over the server's limit are left out.
    QCoro::Task<void> addFiles(QStringList paths);
    QCoro::Task<void> changeStatus(TicketStatus status);
    QCoro::Task<void> updateMeta(std::optional<qint64> assigneeUid, bool clearAssignee,
                                 std::optional<TicketPriority> priority);
    QCoro::Task<void> assignToMe();
    // What the 60-second timer runs: a silent refresh while nothing is being
    // sent or written.
    void refreshTick();
    // What a ticket counter notification runs after the frame.
    void counterTick();
    // The page is gone: the timer stops and answers still on their way are dropped.
    void close();

Q_SIGNALS:
    // The ticket, or a name or avatar in it, changed.
    void ticketChanged();
    // The thread grew: a refresh brought more replies than were known, or the
    // user's reply went out.
    void threadGrew();
    // Whether staff controls are allowed has changed.
    void staffActionsChanged();
    void busyChanged();
    void pendingChanged();
    // The reply went out: the draft is emptied.
    void replySent();
    void noticeRaised(TicketDetailController::Notice notice, const QString& argument);
    // A refresh has ended, whatever its outcome.
    void refreshFinished();
    void uploadsFinished();

private:
    void setBusy(bool busy);
    void setUploading(bool uploading);
    void onAuthChanged();
    // Refuses a staff action of a user who is no administrator (any more).
    bool refuseWithoutAdminRight();
    QCoro::Task<void> resolvePeople();

    TicketDetailServices m_services;
    const qint64 m_ticketId;
    const bool m_staffMode;
    bool m_staffAllowed = false;
    bool m_closed = false;
    SupportTicket m_ticket;
    QList<FileAttachment> m_pending;
    QString m_draft;
    bool m_busy = false;
    bool m_uploading = false;
    qsizetype m_knownReplyCount = 0;
    QHash<qint64, QString> m_avatars;
    QHash<qint64, QString> m_names;
    QTimer m_refreshTimer;
    quint64 m_refreshSeq = 0;
};
