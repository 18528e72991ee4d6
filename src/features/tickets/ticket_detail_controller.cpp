/*
 * Keeps one support ticket up to date and carries out the actions on it, reporting results through
 * signals. The timer, inbox changes and successful actions lead to refresh(), where only the
 * newest request may replace the ticket. Requests are coroutines, so after an await they check
 * that the controller still exists and is not closed before touching members. addFiles() fills the
 * pending attachments, and sendReply() sends their hashes and clears them on success. Replies and
 * staff changes share one busy flag, so they do not overlap.
 */
#include "features/tickets/ticket_detail_controller.h"

#include "api/ov_api_client.h"
#include "chat/ticket_inbox_service.h"
#include "session/auth_state.h"
#include "storage/attachment_upload.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>
#include <exception>
#include <functional>

Q_LOGGING_CATEGORY(lcTicketDetail, "TicketDetailController")

namespace {

constexpr double kTicketMebibyte = 1048576.0;

} // namespace

TicketDetailController::TicketDetailController(TicketDetailServices services, qint64 ticketId, SupportTicket initial,
                                               bool staffMode, QObject* parent)
    : QObject(parent), m_services(services), m_ticketId(ticketId), m_staffMode(staffMode), m_ticket(std::move(initial))
{
    // Baselines for later comparison: refresh() reports growth only beyond this reply count, and
    // onAuthChanged() signals only when the staff right differs from this value.
    m_knownReplyCount = m_ticket.messages.size();
    m_staffAllowed = staffActionsAllowed();
    QPointer<TicketDetailController> self(this);
    if (m_services.inbox) {
        connect(m_services.inbox, &TicketInboxService::changed, this, [self] {
            // Waiting for the next event loop pass lets the inbox finish emitting before a refresh
            // starts. The controller may be destroyed in between, hence the guarded pointer.
            // Without an inbox, the timer is the only automatic trigger.
            QTimer::singleShot(0, self, [self] {
                if (self) self->counterTick();
            });
        });
    }
    m_refreshTimer.setInterval(kRefreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TicketDetailController::refreshTick);
    m_refreshTimer.start();
    // The staff controls follow the user's administrator right.
    connect(&m_services.auth, &AuthState::changed, this, &TicketDetailController::onAuthChanged);
}

TicketDetailController::~TicketDetailController() = default;

// Resolved and rejected are final and give an empty list. This only lists the choices:
// changeStatus() sends whatever status it is given.
QList<TicketStatus> TicketDetailController::nextStatuses(TicketStatus status)
{
    switch (status) {
    case TicketStatus::open:
        return {TicketStatus::processing, TicketStatus::resolved, TicketStatus::rejected};
    case TicketStatus::processing:
        return {TicketStatus::resolved, TicketStatus::rejected};
    case TicketStatus::resolved:
    case TicketStatus::rejected:
        break;
    }
    return {};
}

// Needs both staff mode and the administrator right. The right is read live, so the result can
// change during the controller's life.
bool TicketDetailController::staffActionsAllowed() const
{
    return m_staffMode && m_services.auth.isAdmin();
}

std::optional<qint64> TicketDetailController::myUid() const
{
    return m_services.auth.uid();
}

std::optional<QString> TicketDetailController::myAvatar() const
{
    const std::optional<UserProfile>& me = m_services.auth.profile();
    return me ? me->avatar() : std::nullopt;
}

bool TicketDetailController::signedIn() const
{
    return m_services.auth.uid() && m_services.auth.password();
}

// Does not cancel requests under way. Their coroutines see the flag when they resume and return
// without further signals, so a busy or uploading state may never be reported as ended.
void TicketDetailController::close()
{
    m_closed = true;
    m_refreshTimer.stop();
}

void TicketDetailController::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT busyChanged();
}

// Shares busyChanged with setBusy(), so listeners must read both flags.
void TicketDetailController::setUploading(bool uploading)
{
    m_uploading = uploading;
    Q_EMIT busyChanged();
}

void TicketDetailController::removePending(int index)
{
    // While a reply is being sent its hashes are already copied, so removing an attachment then
    // would not keep it out of the message.
    if (m_busy || index < 0 || index >= m_pending.size()) return;
    m_pending.removeAt(index);
    Q_EMIT pendingChanged();
}

void TicketDetailController::onAuthChanged()
{
    if (m_closed || staffActionsAllowed() == m_staffAllowed) return;
    m_staffAllowed = staffActionsAllowed();
    Q_EMIT staffActionsChanged();
}

// Returns true when the action must stop. It also corrects the remembered staff state and
// announces it, so the controls disappear even if onAuthChanged() has not run yet, and a later
// call there finds no difference to signal.
bool TicketDetailController::refuseWithoutAdminRight()
{
    if (m_services.auth.isAdmin()) return false;
    Q_EMIT noticeRaised(Notice::noAdminRight, QString());
    if (m_staffAllowed) {
        m_staffAllowed = false;
        Q_EMIT staffActionsChanged();
    }
    return true;
}

// silent suppresses only the failure notice; the other signals are still emitted.
QCoro::Task<void> TicketDetailController::refresh(bool silent)
{
    const std::optional<qint64> uid = m_services.auth.uid();
    const std::optional<QString> password = m_services.auth.password();
    if (!uid || !password) {
        Q_EMIT refreshFinished();
        co_return;
    }
    QPointer<TicketDetailController> self(this);
    // Each request takes a new number. If 5 starts while 4 is waiting, the answer to 4 is dropped,
    // whether it succeeded or failed.
    const quint64 seq = ++m_refreshSeq;
    const std::optional<SupportTicket> answer =
        co_await m_services.api.tickets().getTicketDetail(*uid, *password, m_ticketId);
    // The pointer is tested first because m_closed cannot be read from a destroyed controller.
    if (!self || m_closed) co_return;
    // A newer refresh is under way: its answer is the one to show.
    if (seq != m_refreshSeq) {
        Q_EMIT refreshFinished();
        co_return;
    }
    if (answer) {
        // The old count is saved before the ticket is replaced: going from 3 to 5 messages signals
        // growth, while an equal or lower count does not.
        const qsizetype known = m_knownReplyCount;
        m_ticket = *answer;
        m_knownReplyCount = m_ticket.messages.size();
        Q_EMIT ticketChanged();
        // Not awaited, so the thread is shown at once and names follow. A QCoro task starts
        // immediately and keeps running after its Task object is dropped.
        QCoro::Task<void> people = resolvePeople();
        Q_UNUSED(people)
        if (m_knownReplyCount > known) Q_EMIT threadGrew();
    } else if (!silent) {
        Q_EMIT noticeRaised(Notice::refreshFailed, QString());
    }
    Q_EMIT refreshFinished();
}

QCoro::Task<void> TicketDetailController::resolvePeople()
{
    // Collects the ticket's owner, the senders and the assignee without duplicates. The list is
    // local because a refresh may replace m_ticket while a lookup is waiting.
    QList<qint64> ids{m_ticket.uid};
    for (const TicketMessage& message : std::as_const(m_ticket.messages)) {
        if (!ids.contains(message.senderUid)) ids << message.senderUid;
    }
    if (m_ticket.assigneeUid && !ids.contains(*m_ticket.assigneeUid)) ids << *m_ticket.assigneeUid;
    QPointer<TicketDetailController> self(this);
    for (const qint64 id : std::as_const(ids)) {
        // A name found once is not fetched again. A failed lookup stores nothing, so the next
        // refresh tries it again.
        if (m_names.contains(id)) continue;
        const std::optional<UserProfile> profile = co_await m_services.api.users().getUserByUid(id);
        if (!self || m_closed) co_return;
        if (!profile) continue;
        m_avatars.insert(id, profile->avatar().value_or(QString()));
        m_names.insert(id, profile->username);
        // Emitted per resolved profile, so listeners must cope with several ticketChanged signals
        // for one refresh.
        Q_EMIT ticketChanged();
    }
}

QCoro::Task<void> TicketDetailController::sendReply()
{
    if (m_busy) co_return;
    const std::optional<qint64> uid = m_services.auth.uid();
    const std::optional<QString> password = m_services.auth.password();
    const QString text = m_draft.trimmed();
    // Attachments without text are enough for a reply, but whitespace alone is not.
    if (!uid || !password || (text.isEmpty() && m_pending.isEmpty())) co_return;
    QPointer<TicketDetailController> self(this);
    QStringList hashes;
    for (const FileAttachment& attachment : std::as_const(m_pending))
        hashes << attachment.fileHash;
    setBusy(true);
    const std::optional<QString> failure =
        co_await m_services.api.tickets().sendTicketMessage(*uid, *password, m_ticketId, text, hashes);
    if (!self || m_closed) co_return;
    setBusy(false);
    // A refusal leaves the draft and attachments in place, so the user can send them again.
    if (failure) {
        Q_EMIT noticeRaised(Notice::submitFailed, *failure);
        co_return;
    }
    m_draft.clear();
    m_pending.clear();
    Q_EMIT replySent();
    Q_EMIT pendingChanged();
    co_await refresh(true);
    if (!self || m_closed) co_return;
    // Emitted even if the refresh failed or found no new message. When the count did rise,
    // refresh() has already emitted it, so listeners may receive it twice.
    Q_EMIT threadGrew();
}

QCoro::Task<void> TicketDetailController::addFiles(QStringList paths)
{
    const std::optional<qint64> uid = m_services.auth.uid();
    const std::optional<QString> password = m_services.auth.password();
    if (!uid || !password || paths.isEmpty()) co_return;
    QPointer<TicketDetailController> self(this);
    setUploading(true);
    try {
        for (const QString& path : std::as_const(paths)) {
            const QFileInfo info(path);
            // A file without contents is left out.
            if (!info.isFile() || !info.isReadable() || info.size() <= 0) continue;
            const qint64 size = info.size();
            // The limit is checked before the file is read or compressed.
            const std::optional<qint64> limit = co_await m_services.api.files().getMaxFileSize();
            if (!self || m_closed) break;
            // An unknown or non-positive limit skips this check.
            if (limit && *limit > 0 && size > *limit) {
                // Rounded to whole units for the notice: 2621440 bytes is 2.5, shown as 3.
                const qint64 megabytes = std::llround(double(*limit) / kTicketMebibyte);
                Q_EMIT noticeRaised(Notice::fileTooLarge, QString::number(megabytes));
                continue;
            }
            QFile source(path);
            if (!source.open(QIODevice::ReadOnly)) continue;
            // Asking for one byte more than expected reveals a file that grew: for 100 bytes it
            // requests 101, and any result other than 100 is skipped.
            QByteArray bytes = source.read(size + 1);
            if (bytes.size() != size) continue; // changed since it was chosen
            // Lets the upload ask whether its result is still needed, without keeping the
            // controller alive.
            const std::function<bool()> stillWanted = [self] { return self && !self->m_closed; };
            const std::optional<FileAttachment> attachment =
                co_await uploadAsAttachment(bytes, info.fileName(), password, uid, stillWanted);
            if (!self || m_closed) break;
            if (!attachment) continue;
            m_pending.append(*attachment);
            Q_EMIT pendingChanged();
        }
    } catch (const std::exception& e) {
        // An exception ends the whole batch, but attachments added before it stay pending. Control
        // then reaches the common end, so the uploading flag is cleared.
        qCWarning(lcTicketDetail).noquote() << "Ticket attachment upload failed" << e.what();
        if (self && !m_closed) Q_EMIT noticeRaised(Notice::uploadFailed, QString());
    }
    if (!self || m_closed) co_return;
    setUploading(false);
    Q_EMIT uploadsFinished();
}

QCoro::Task<void> TicketDetailController::changeStatus(TicketStatus status)
{
    // Busy is tested first, so a repeated click during a request raises no notice about rights.
    if (m_busy || refuseWithoutAdminRight()) co_return;
    const std::optional<qint64> uid = m_services.auth.uid();
    const std::optional<QString> password = m_services.auth.password();
    if (!uid || !password) co_return;
    QPointer<TicketDetailController> self(this);
    setBusy(true);
    const QString wire = wireText(status);
    const std::optional<QString> failure =
        co_await m_services.api.tickets().handleTicket(*uid, *password, m_ticketId, wire);
    if (!self || m_closed) co_return;
    setBusy(false);
    if (failure) {
        Q_EMIT noticeRaised(Notice::submitFailed, *failure);
        co_return;
    }
    // Raised before the refresh, so m_ticket still holds the old status at this moment.
    Q_EMIT noticeRaised(Notice::updated, QString());
    co_await refresh(true);
}

// Passes the three values on unchanged. Unlike changeStatus(), success raises no notice and shows
// only through the refreshed ticket.
QCoro::Task<void> TicketDetailController::updateMeta(std::optional<qint64> assigneeUid, bool clearAssignee,
                                                     std::optional<TicketPriority> priority)
{
    if (m_busy || refuseWithoutAdminRight()) co_return;
    const std::optional<qint64> uid = m_services.auth.uid();
    const std::optional<QString> password = m_services.auth.password();
    if (!uid || !password) co_return;
    QPointer<TicketDetailController> self(this);
    setBusy(true);
    const std::optional<QString> failure = co_await m_services.api.tickets().updateTicketMeta(
        *uid, *password, m_ticketId, assigneeUid, clearAssignee, priority);
    if (!self || m_closed) co_return;
    setBusy(false);
    if (failure) {
        Q_EMIT noticeRaised(Notice::submitFailed, *failure);
        co_return;
    }
    co_await refresh(true);
}

QCoro::Task<void> TicketDetailController::assignToMe()
{
    const std::optional<qint64> me = m_services.auth.uid();
    if (!me) co_return;
    // The administrator and busy checks happen inside updateMeta().
    co_await updateMeta(me, false, std::nullopt);
}

void TicketDetailController::refreshTick()
{
    // The timed refresh pauses while a reply is being written or has attachments; a draft of
    // spaces does not count.
    if (m_closed || m_busy || !m_pending.isEmpty() || !m_draft.trimmed().isEmpty()) return;
    QCoro::Task<void> refreshing = refresh(true);
    Q_UNUSED(refreshing)
}

// An inbox change refreshes even over an unfinished draft, which refresh() leaves untouched. A
// change that arrives while busy is not queued.
void TicketDetailController::counterTick()
{
    if (m_closed || m_busy) return;
    QCoro::Task<void> refreshing = refresh(true);
    Q_UNUSED(refreshing)
}
