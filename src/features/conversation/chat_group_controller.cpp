/*
 * Handles what an open conversation does beyond plain sending: it loads a group's members, own
 * role and entry hint, keeps the essence list in step with the server, recalls messages and drops
 * unsent ones. Server work runs in coroutines that copy what they need before waiting. The loads
 * and toggleEssence then compare room and generation, so that a late answer does not overwrite the
 * state of a newer opening. reset() clears that state for a new opening and raises the
 * controller's own counters. Results reach the view through signals rather than return values,
 * apart from the success flag of recallMessage and toggleEssence.
 */
#include "features/conversation/chat_group_controller.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "chat/session.h"
#include "features/conversation/chat_message_sender.h"
#include "features/conversation/chat_room_context.h"
#include "features/conversation/group_member_list.h"
#include "models/lenient_readers.h"
#include "models/message_dedup.h"
#include "session/auth_state.h"
#include "storage/draft_service.h"
#include "ui/orvane_snackbar_service.h"

#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcChatDetail)

namespace {

// "deleted_at" of a recall answer: seconds since the epoch, or a date text.
std::optional<QDateTime> recallTimeOf(const OvJson& answer)
{
    // An answer without a usable time gives nullopt, which recallMessage passes on as it is; the
    // recall itself still counts.
    if (!answer.is_object()) return std::nullopt;
    const auto it = answer.find("deleted_at");
    if (it == answer.end() || it->is_null()) return std::nullopt;
    if (it->is_number()) {
        // The factor is applied before truncation, so fractions of a second survive: 1700000000.5
        // becomes 1700000000500 ms.
        const std::optional<qint64> ms = LenientReaders::truncatedToInt(it->get<double>() * 1000.0);
        if (!ms) return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(*ms);
    }
    if (it->is_string()) return LenientReaders::parseIsoDateTime(fromStd(it->get<std::string>()));
    return std::nullopt;
}

std::optional<qint64> recallerOf(const OvJson& answer)
{
    // With nullopt from here, recallMessage records the signed-in user as the one who recalled.
    if (!answer.is_object()) return std::nullopt;
    const auto it = answer.find("deleted_by");
    if (it == answer.end()) return std::nullopt;
    return LenientReaders::integerPartOf(*it);
}

} // namespace

ChatGroupController::ChatGroupController(ChatRoomContext& room, ChatMessageSender& sender, QObject* parent)
    : QObject(parent), m_room(room), m_sender(sender)
{
    // The notice names a group, which need not be the open one; onEssenceNotice compares the two.
    connect(&m_room.services.sessions, &SessionHolder::essenceChanged, this, &ChatGroupController::onEssenceNotice);
}

void ChatGroupController::reset()
{
    m_isGroupAdmin = false;
    m_showGroupEnterHint = true;
    m_enterHintDismissed = false;
    m_groupEnterHint.clear();
    m_essenceMids = {};
    m_essenceEnabled = true;
    // Forgetting the running query lets the new opening start its own at once instead of queueing
    // behind the old one.
    m_essenceFetchRoom.reset();
    m_essenceRefetch = false;
    // The counters are raised, not set to zero: a request still running holds the old number, and
    // a return to zero could make that number match again.
    ++m_essenceGeneration;
    ++m_membersGeneration;
    Q_EMIT essenceChanged();
    Q_EMIT enterHintChanged();
}

std::optional<qint64> ChatGroupController::groupId() const
{
    if (!m_room.isGroupRoom()) return std::nullopt;
    return ChatRoomIds::parseUid(m_room.roomId);
}

std::optional<ChatGroupController::GroupRequest> ChatGroupController::groupRequest() const
{
    // All three values or nothing, so callers need a single check. They are returned as copies and
    // stay the same across a caller's waits, even if the room or the sign-in changes meanwhile.
    const AuthState& auth = m_room.services.auth;
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    const std::optional<qint64> gid = groupId();
    if (!uid || !password || !gid) return std::nullopt;
    return GroupRequest{*uid, *password, *gid};
}

void ChatGroupController::setGroupAdminForTests(bool admin)
{
    // Emits the same signal as a finished members load, so listeners react as they would to a real
    // role.
    m_isGroupAdmin = admin;
    Q_EMIT groupRoleKnown();
}

// --- recall and local delete ----------------------------------------------------

bool ChatGroupController::canRecall(const ChatMessage& message) const
{
    // This check comes before the role checks: without a server id there is nothing to recall,
    // whoever asks, and a deleted message is not recalled twice.
    if (!message.mid || message.isDeleted) return false;
    if (message.isMe) return true;
    const std::optional<UserProfile>& profile = m_room.services.auth.profile();
    if (profile && profile->hasAdminAccess()) return true;
    // The loaded role counts only once the room is known to be a group; with no room record yet,
    // another member's message cannot be recalled.
    const std::optional<ChatRoom>& room = m_room.room;
    if (room && room->type == ChatType::group) return m_isGroupAdmin;
    return false;
}

QCoro::Task<bool> ChatGroupController::recallMessage(ChatMessage message)
{
    const ChatDetailServices& services = m_room.services;
    const std::optional<qint64> uid = services.auth.uid();
    const std::optional<QString> password = services.auth.password();
    if (!canRecall(message) || !uid || !password || !message.mid) co_return false;
    ChatDataService& data = services.data;
    const qint64 mid = *message.mid;
    // Copied because the user may open another conversation during the wait; the recall must be
    // recorded in the room it was made in.
    const QString roomId = m_room.roomId;
    QPointer<ChatGroupController> self(this);
    // Null on no reply or a refusal (the request logs a failure).
    const std::optional<OvJson> answer = co_await services.api.messages().recallMessage(*uid, *password, mid);
    // The controller may have been destroyed during the wait, so no member may be touched before
    // this check.
    if (!self) co_return false;
    if (!answer) {
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).convRecallFailed());
        co_return false;
    }
    const std::optional<qint64> deletedBy = recallerOf(*answer);
    data.synced().markMessageRecalled(mid, recallTimeOf(*answer), deletedBy ? deletedBy : uid, roomId);
    // A reply must not go on quoting a message that has just been recalled.
    if (const std::optional<ChatMessage> target = m_room.replyingTo(); target && target->mid == mid)
        m_room.roomState->setReplyingTo(std::nullopt);
    if (ChatRoomIds::isGroupRoom(roomId)) Q_EMIT groupRoleKnown();
    co_return true;
}

bool ChatGroupController::canDeleteLocally(const ChatMessage& message)
{
    // A server id means the server has the message, and then recallMessage is the way to remove
    // it.
    return message.isMe && !message.mid && !message.isDeleted &&
           (message.status == MessageStatus::failed || message.status == MessageStatus::pending);
}

void ChatGroupController::deleteLocalMessage(const ChatMessage& message)
{
    if (!canDeleteLocally(message)) return;
    // No acknowledgement is awaited for it any more, so no fallback send follows.
    if (message.clientMid) m_sender.cancelAckTimer(*message.clientMid);
    // The reply target is dropped before the message goes, so the composer does not keep pointing
    // at a deleted entry.
    if (const std::optional<ChatMessage> target = m_room.replyingTo(); target && m_room.roomState) {
        if (sameLocalMessage(message, *target)) m_room.roomState->setReplyingTo(std::nullopt);
    }
    m_room.services.data.history().deleteLocalMessage(m_room.roomId, message);
}

// --- group members ---------------------------------------------------------------

QCoro::Task<> ChatGroupController::loadMentionUsers()
{
    const std::optional<GroupRequest> request = groupRequest();
    if (!request) co_return;
    QPointer<ChatGroupController> self(this);
    // These references and copies are taken before the first wait; the code up to the liveness
    // check below uses only them, never a member.
    const ChatDetailServices& services = m_room.services;
    OvApiClient& api = services.api;
    DraftService& drafts = services.drafts;
    ChatDataService& data = services.data;
    const QString roomId = m_room.roomId;
    const int roomGeneration = m_room.generation;
    // Each load takes a new number and applies its result only if the number is still the latest.
    // If load 3 answers after load 4 has started, its answer is dropped.
    const int generation = ++m_membersGeneration;

    const std::optional<OvJson> reply =
        co_await api.groups().getGroupMembers(request->uid, request->password, request->gid);
    if (!reply || !reply->is_object() || !reply->contains("members") || !(*reply)["members"].is_array()) co_return;
    const QString baseUrl = co_await api.transport().getBaseUrl();
    const std::optional<GroupMemberList> members = GroupMemberList::fromReply(*reply, request->uid, baseUrl);
    if (!members) co_return;
    bool showHint = false;
    if (!members->enterHint.isEmpty()) {
        // Stays false when the stored state cannot be read, so in doubt the hint is shown rather
        // than lost.
        bool acknowledged = false;
        try {
            acknowledged = co_await drafts.isAcknowledged(QString::number(request->gid), members->enterHint);
        } catch (const std::exception& e) {
            qCWarning(lcChatDetail) << "ChatDetail: entry hint state unreadable:" << e.what();
        }
        showHint = !acknowledged;
    }
    // The cache keeps real profiles: a member entry only fills a gap or replaces another member entry.
    for (const UserProfile& profile : members->profiles)
        data.profiles().cacheFabricatedUser(profile.uid, profile);

    // Checked only after the profiles are cached: they are kept per user and stay useful for a
    // room already left, while everything below belongs to this opening.
    if (!self || self->m_room.roomId != roomId || self->m_room.generation != roomGeneration ||
        self->m_membersGeneration != generation)
        co_return;
    Q_EMIT mentionUsersLoaded(members->candidates);
    m_groupEnterHint = members->enterHint;
    // The user may have closed the hint while this load was running; it must not come back in the
    // same opening.
    m_showGroupEnterHint = showHint && !m_enterHintDismissed;
    Q_EMIT enterHintChanged();
    m_isGroupAdmin = members->isAdmin();
    Q_EMIT groupRoleKnown();
}

bool ChatGroupController::enterHintShown() const
{
    const std::optional<ChatRoom>& room = m_room.room;
    // Until the room record arrives, the room id alone decides; afterwards the record must agree.
    const bool group = m_room.isGroupRoom() && (!room || room->type == ChatType::group);
    return group && !m_groupEnterHint.isEmpty() && m_showGroupEnterHint;
}

void ChatGroupController::dismissGroupEnterHint()
{
    if (!m_showGroupEnterHint) return;
    m_showGroupEnterHint = false;
    // Kept apart from the visible flag because loadMentionUsers sets that one again when it
    // finishes.
    m_enterHintDismissed = true;
    Q_EMIT enterHintChanged();
    const std::optional<qint64> gid = groupId();
    if (!gid || m_groupEnterHint.isEmpty()) return;
    // Not waited for: the notice is gone already; a failed write only means it shows again next time.
    [](DraftService* drafts, QString id, QString hint) -> QCoro::Task<void> {
        // The coroutine works on its parameters, not on captures: the lambda object is gone after
        // this statement, while parameters live in the coroutine's own frame. For the same reason
        // it does not touch the controller.
        try {
            co_await drafts->acknowledge(id, hint);
        } catch (const std::exception& e) {
            qCWarning(lcChatDetail) << "ChatDetail: entry hint dismissal not stored:" << e.what();
        }
    }(&m_room.services.drafts, QString::number(*gid), m_groupEnterHint);
}

// --- essence messages -------------------------------------------------------------

void ChatGroupController::onEssenceNotice(qint64 gid)
{
    // Outside a group groupId() is empty and equals no id, so nothing is fetched.
    if (groupId() == gid) fetchEssenceMessages();
}

QCoro::Task<> ChatGroupController::fetchEssenceMessages()
{
    const QString roomId = m_room.roomId;
    if (!roomId.startsWith(u'G')) co_return;
    if (m_essenceFetchRoom == roomId) {
        // One query per room at a time; the newest request runs once this one is done.
        m_essenceRefetch = true;
        co_return;
    }
    const std::optional<GroupRequest> request = groupRequest();
    if (!request) co_return;
    QPointer<ChatGroupController> self(this);
    OvApiClient& api = m_room.services.api;
    const int roomGeneration = m_room.generation;
    const int essenceGeneration = m_essenceGeneration;
    // Set only after the request data is known to be complete; set earlier, a return above would
    // leave the room marked as busy and block later queries.
    m_essenceFetchRoom = roomId;
    m_essenceRefetch = false;
    const ApiResult<std::optional<EssenceResult>> queried =
        co_await api.groups().queryEssence(request->uid, request->password, request->gid);
    if (!queried.ok())
        qCWarning(lcChatDetail) << "ChatDetail: essence query failed:" << qUtf8Printable(queried.error().toString());
    // A failed query ends as no result, which leaves the known ids and the switch as they were.
    const std::optional<EssenceResult> result = queried.valueOr(std::nullopt);
    // Returns without clearing the marker, since by now it may belong to the query of a newer
    // opening.
    if (!self || self->m_room.generation != roomGeneration) co_return;
    if (m_essenceFetchRoom == roomId) m_essenceFetchRoom.reset();
    if (m_room.roomId != roomId) co_return;
    if (result) {
        // If the query started at generation 4 and toggleEssence raised it to 5 meanwhile, the
        // answer is discarded and the query runs again.
        if (m_essenceGeneration == essenceGeneration) {
            m_essenceMids = result->essence;
            m_essenceEnabled = result->essenceEnabled;
            Q_EMIT essenceChanged();
        } else {
            // A change made here while the query ran may be missing from its answer.
            m_essenceRefetch = true;
        }
    }
    if (m_essenceRefetch) {
        // The flag is cleared first, and the room marker was cleared above; otherwise the new call
        // would take itself for a second query and only set the flag again.
        m_essenceRefetch = false;
        fetchEssenceMessages();
    }
}

QCoro::Task<bool> ChatGroupController::toggleEssence(ChatMessage message)
{
    const std::optional<GroupRequest> request = groupRequest();
    if (!request || !message.mid) co_return false;
    const qint64 mid = *message.mid;
    QPointer<ChatGroupController> self(this);
    const QString roomId = m_room.roomId;
    const int roomGeneration = m_room.generation;
    OvApiClient& api = m_room.services.api;
    // Stays false when the request throws, so an exception and a refusal end in the same message
    // to the user.
    bool ok = false;
    try {
        if (m_essenceMids.contains(mid))
            ok = co_await api.groups().removeEssence(request->uid, request->password, request->gid, mid);
        else
            ok = co_await api.groups().addEssence(request->uid, request->password, request->gid, mid);
    } catch (const std::exception& e) {
        qCWarning(lcChatDetail) << "ChatDetail: essence change failed:" << e.what();
    }
    // A late answer for an earlier opening changes nothing and shows nothing.
    if (!self || self->m_room.roomId != roomId || self->m_room.generation != roomGeneration) co_return false;
    if (!ok) {
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).convOperationFailed());
        co_return false;
    }
    if (!m_essenceMids.removeOne(mid)) m_essenceMids.append(mid);
    // Tells a query still in flight that its answer may predate this change.
    ++m_essenceGeneration;
    Q_EMIT essenceChanged();
    co_return true;
}
