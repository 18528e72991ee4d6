// Recall, local delete, the group's members and own role, the video call, and
// the group's essence messages (bar, header action, list marks, add/remove).
#include "features/conversation/chat_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "chat/notification_service.h"
#include "features/calls/call_service.h"
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/chat_detail_notice.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_room_settings_screen.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/essence_bar.h"
#include "features/conversation/group_member_list.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/messages/bubble_glyphs.h"
#include "models/lenient_readers.h"
#include "models/message_dedup.h"
#include "session/auth_state.h"
#include "shell/route_table.h"
#include "storage/draft_service.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

// Handles what can be done to messages and groups beyond sending: recalling and deleting, loading
// members and the user's role, starting a call, and keeping the essence list. Setup wires the row
// actions, header button and banners to these methods; the reset clears their state for another
// room. Server work runs in coroutines that note the room and its generation counter beforehand
// and compare them before changing the screen, which discards late answers. Loaded state is kept
// in members, and the refresh methods derive the visible bar, button, notice and row marks from
// it, so a state change must be followed by a refresh.
Q_DECLARE_LOGGING_CATEGORY(lcChatDetail)

namespace {

// "deleted_at" of a recall answer: seconds since the epoch, or a date text.
std::optional<QDateTime> recallTimeOf(const OvJson& answer)
{
    if (!answer.is_object()) return std::nullopt;
    const auto it = answer.find("deleted_at");
    if (it == answer.end() || it->is_null()) return std::nullopt;
    if (it->is_number()) {
        // Fractions of a second survive because the scaling comes before the cut: 1700000000.5
        // becomes 1700000000500 ms. A value that does not convert gives no time at all.
        const std::optional<qint64> ms = LenientReaders::truncatedToInt(it->get<double>() * 1000.0);
        if (!ms) return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(*ms);
    }
    if (it->is_string()) return LenientReaders::parseIsoDateTime(fromStd(it->get<std::string>()));
    return std::nullopt;
}

// Gives no value when the answer does not name who recalled the message; recallMessage then falls
// back to the user's own id.
std::optional<qint64> recallerOf(const OvJson& answer)
{
    if (!answer.is_object()) return std::nullopt;
    const auto it = answer.find("deleted_by");
    if (it == answer.end()) return std::nullopt;
    return LenientReaders::integerPartOf(*it);
}

} // namespace

// --- set-up -------------------------------------------------------------------

void ChatDetailScreen::setupManage()
{
    // The row actions are stored in the list view, so they hold a guarded pointer and do nothing
    // once the screen is gone.
    QPointer<ChatDetailScreen> self(this);
    // The current actions are read, extended and written back, so handlers set elsewhere stay in
    // place.
    MessageListView::RowActions actions = m_list->rowActions();
    actions.recall = [self](const ChatMessage& message) {
        if (self) self->recallMessage(message);
    };
    actions.canRecall = [self](const ChatMessage& message) { return self && self->canRecall(message); };
    actions.deleteLocally = [self](const ChatMessage& message) {
        if (self) self->deleteLocalMessage(message);
    };
    actions.toggleEssence = [self](const ChatMessage& message) {
        if (self) self->toggleEssence(message);
    };
    m_list->setRowActions(std::move(actions));

    // The header's essence action, just before "more".
    m_essenceAction = new QToolButton(m_header);
    m_essenceAction->setObjectName(QStringLiteral("essenceAction"));
    m_essenceAction->setIcon(bubbleGlyphIcon(BubbleGlyph::essence, KitStyle::color(this, KitRole::onSurfaceVariant)));
    m_essenceAction->setAutoRaise(true);
    m_essenceAction->setIconSize(QSize(22, 22));
    // Stays hidden until refreshEssenceViews knows that the room is a group with the essence
    // feature enabled.
    m_essenceAction->hide();
    if (auto* headerRow = qobject_cast<QHBoxLayout*>(m_header->layout()))
        headerRow->insertWidget(headerRow->indexOf(m_more), m_essenceAction);
    connect(m_essenceAction, &QToolButton::clicked, this, [this] { openEssenceScreen(); });

    m_essenceBar = new EssenceBar();
    m_banners->setPart(ChatDetailBanners::essenceBar, m_essenceBar);
    connect(m_essenceBar, &EssenceBar::activated, this, [this] { openEssenceScreen(); });

    // The group's entry hint, last in the stack.
    m_enterHintNotice = new ChatDetailNotice();
    m_banners->setPart(ChatDetailBanners::notice, m_enterHintNotice);
    connect(m_enterHintNotice, &ChatDetailNotice::dismissed, this, &ChatDetailScreen::dismissGroupEnterHint);

    // Visibility depends on the room's type, so both views are worked out again whenever the room
    // changes.
    connect(this, &ChatDetailScreen::roomChanged, this, &ChatDetailScreen::refreshEssenceViews);
    connect(this, &ChatDetailScreen::roomChanged, this, &ChatDetailScreen::refreshEnterHint);
    connect(&NotificationService::instance(), &NotificationService::essenceChanged, this,
            &ChatDetailScreen::onEssenceChanged);
    // The group's list changed a while ago: its essence list may have too.
    connect(m_groupReceiptTimer, &QTimer::timeout, this, [this] { fetchEssenceMessages(); });
}

// Returns everything this part knows to the state of a room not loaded yet, then redraws, so
// nothing of the previous group stays visible while the new answers are on their way.
void ChatDetailScreen::resetManageState()
{
    m_isGroupAdmin = false;
    m_showGroupEnterHint = true;
    // Forgets a dismissal made in the previous room; otherwise loadMentionUsers would suppress the
    // hint of the next group as well.
    m_enterHintDismissed = false;
    m_groupEnterHint.clear();
    m_essenceMids = {};
    m_essenceEnabled = true;
    // Frees the one-query-at-a-time marker, so a query still running from before cannot hold back
    // the first one after the reset.
    m_essenceFetchRoom.reset();
    m_essenceRefetch = false;
    // Both counters move on, so an essence or member answer requested before the reset no longer
    // matches and is not applied.
    ++m_essenceGeneration;
    ++m_membersGeneration;
    // Row marks are shared with other features, so the present set is read and only the one flag
    // is changed.
    MessageListModel::RowMarks marks = m_list->listModel()->rowMarks();
    marks.canManage = false;
    m_list->listModel()->setRowMarks(marks);
    refreshEssenceViews();
    refreshEnterHint();
}

// Gives the number in the room id for group rooms only, which lets the callers use an empty result
// as "not a group".
std::optional<qint64> ChatDetailScreen::groupIdOfRoom() const
{
    if (!ChatDataService::isGroupRoom(m_roomId)) return std::nullopt;
    return ChatDataService::parseUid(m_roomId);
}

// Collects user id, password and group id in one step: either all three are there or the result is
// empty. Callers hold the copy across suspensions, so a later room change cannot mix one group's
// id into another's request.
std::optional<ChatDetailScreen::GroupRequest> ChatDetailScreen::groupRequest() const
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    const std::optional<qint64> gid = groupIdOfRoom();
    if (!uid || !password || !gid) return std::nullopt;
    return GroupRequest{*uid, *password, *gid};
}

// Called after the members are loaded and after a recall in a group, to tell listeners that what
// depends on the role should be looked at again.
void ChatDetailScreen::onGroupRoleKnown()
{
    Q_EMIT groupRoleKnown();
}

// --- recall and local delete ----------------------------------------------------

bool ChatDetailScreen::canRecall(const ChatMessage& message) const
{
    // Messages without a server id cannot be named in a recall request, and deleted ones have
    // nothing left to recall. After that the first match decides: own message, then the user's
    // administrator access, then the role in this group.
    if (!message.mid || message.isDeleted) return false;
    if (message.isMe) return true;
    const std::optional<UserProfile>& profile = AuthState::instance().profile();
    if (profile && profile->hasAdminAccess()) return true;
    if (m_room && m_room->type == ChatType::group) return m_isGroupAdmin;
    return false;
}

// Asks first, then lets the server recall the message, and changes the local copy only after the
// server has answered. A failed request therefore leaves the message as it was.
QCoro::Task<> ChatDetailScreen::recallMessage(ChatMessage message)
{
    // Checked here too, since the action can be triggered from a row whose state has changed since
    // its menu was built.
    if (!canRecall(message)) co_return;
    QPointer<ChatDetailScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {OrvaneDialogAction<bool>{l10n.convCancel(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.convRecallConfirm(), true, true, true}};
    const QString title = l10n.convRecallTitle();
    const QString text = l10n.convRecallText();
    const std::optional<bool> confirmed = co_await showOrvaneErrorDialog<bool>(this, text, title, options, false);
    // Closing the dialog without a choice gives an empty result, which counts as a refusal just
    // like Cancel.
    if (!self || !confirmed || !*confirmed) co_return;

    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password || !message.mid) co_return;
    const qint64 mid = *message.mid;
    const QString roomId = m_roomId;
    // Stays empty when the request throws, which is how the code after the handler tells failure
    // from an answer.
    std::optional<OvJson> answer;
    try {
        answer = co_await OvApiClient::instance().messages().recallMessage(*uid, *password, mid);
    } catch (const std::exception& e) {
        qCWarning(lcChatDetail) << "ChatDetail: recall failed:" << e.what();
    }
    if (!self) co_return;
    if (!answer) {
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).convRecallFailed());
        co_return;
    }
    const std::optional<qint64> deletedBy = recallerOf(*answer);
    // If the answer does not say who recalled the message, the current user is recorded, being the
    // one who asked for it.
    ChatDataService::instance().markMessageRecalled(mid, recallTimeOf(*answer), deletedBy ? deletedBy : uid, roomId);
    // A reply being composed to this message is dropped, as it would quote something that no
    // longer exists.
    if (const std::optional<ChatMessage> target = replyingTo(); target && target->mid == mid && m_roomState)
        m_roomState->setReplyingTo(std::nullopt);
    if (ChatDataService::isGroupRoom(roomId)) onGroupRoleKnown();
}

// Covers only messages the server has not confirmed: own, without a server id, and failed or still
// pending. Anything with a server id has to go through recallMessage.
bool ChatDetailScreen::canDeleteLocally(const ChatMessage& message) const
{
    return message.isMe && !message.mid && !message.isDeleted &&
           (message.status == MessageStatus::failed || message.status == MessageStatus::pending);
}

void ChatDetailScreen::deleteLocalMessage(const ChatMessage& message)
{
    if (!canDeleteLocally(message)) return;
    // No acknowledgement is awaited for it any more, so no fallback send follows.
    if (message.clientMid) cancelAckTimer(*message.clientMid);
    if (const std::optional<ChatMessage> target = replyingTo(); target && m_roomState) {
        // The comparison goes through sameLocalMessage because neither side needs to have a server
        // id here.
        if (sameLocalMessage(message, *target)) m_roomState->setReplyingTo(std::nullopt);
    }
    ChatDataService::instance().deleteLocalMessage(m_roomId, message);
}

// --- group members ---------------------------------------------------------------

QCoro::Task<> ChatDetailScreen::loadMentionUsers()
{
    const std::optional<GroupRequest> request = groupRequest();
    if (!request) co_return;
    QPointer<ChatDetailScreen> self(this);
    const QString roomId = m_roomId;
    const int roomGeneration = m_roomGeneration;
    // Each load takes a new number. If two overlap, as numbers 4 and 5, only the one holding 5 may
    // still change the screen, whichever answer comes first.
    const int generation = ++m_membersGeneration;

    std::optional<OvJson> reply;
    try {
        reply =
            co_await OvApiClient::instance().groups().getGroupMembers(request->uid, request->password, request->gid);
    } catch (const std::exception& e) {
        qCWarning(lcChatDetail) << "ChatDetail: group members failed:" << e.what();
    }
    // A failed request or a reply without a member array keeps the members known so far, instead
    // of replacing them with an empty list.
    if (!reply || !reply->is_object() || !reply->contains("members") || !(*reply)["members"].is_array()) co_return;
    const QString baseUrl = co_await OvApiClient::instance().transport().getBaseUrl();
    const std::optional<GroupMemberList> members = GroupMemberList::fromReply(*reply, request->uid, baseUrl);
    if (!members) co_return;
    bool showHint = false;
    if (!members->enterHint.isEmpty()) {
        // Assumed unread until the store says otherwise, so a store that cannot be read leads to
        // the hint being shown rather than lost.
        bool acknowledged = false;
        try {
            acknowledged =
                co_await DraftService::instance().isAcknowledged(QString::number(request->gid), members->enterHint);
        } catch (const std::exception& e) {
            qCWarning(lcChatDetail) << "ChatDetail: entry hint state unreadable:" << e.what();
        }
        showHint = !acknowledged;
    }
    // The cache keeps real profiles: a member entry only fills a gap or replaces another member entry.
    ChatDataService& data = ChatDataService::instance();
    for (const UserProfile& profile : members->profiles)
        data.cacheFabricatedUser(profile.uid, profile);

    // The cache above is filled even for an outdated answer, since profiles do not belong to one
    // room. What follows belongs to this room and this load, so all three values must still match.
    if (!self || self->m_roomId != roomId || self->m_roomGeneration != roomGeneration ||
        self->m_membersGeneration != generation)
        co_return;
    m_mentionUsers = members->candidates;
    m_inputBar->setMentionUsers(m_mentionUsers);
    m_groupEnterHint = members->enterHint;
    // The user may have closed the notice while this load was running; the flag keeps the answer
    // from bringing it back.
    m_showGroupEnterHint = showHint && !m_enterHintDismissed;
    refreshEnterHint();
    m_isGroupAdmin = members->isAdmin();
    MessageListModel::RowMarks marks = m_list->listModel()->rowMarks();
    // The rows get the role as a mark of their own, so the mark has to be set again each time the
    // role changes.
    marks.canManage = m_isGroupAdmin;
    m_list->listModel()->setRowMarks(marks);
    onGroupRoleKnown();
}

void ChatDetailScreen::refreshEnterHint()
{
    // The notice is created in setupManage; before that there is nothing to refresh.
    if (!m_enterHintNotice) return;
    // The room id decides as long as the room's data are not loaded; once they are, their type
    // must agree.
    const bool group = ChatDataService::isGroupRoom(m_roomId) && (!m_room || m_room->type == ChatType::group);
    const bool shown = group && !m_groupEnterHint.isEmpty() && m_showGroupEnterHint;
    if (shown) m_enterHintNotice->setText(m_groupEnterHint);
    m_banners->setPartShown(ChatDetailBanners::notice, shown);
}

void ChatDetailScreen::dismissGroupEnterHint()
{
    if (!m_showGroupEnterHint) return;
    m_showGroupEnterHint = false;
    // Remembered separately from the shown flag, because loadMentionUsers sets that flag anew with
    // each answer.
    m_enterHintDismissed = true;
    refreshEnterHint();
    const std::optional<qint64> gid = groupIdOfRoom();
    // The dismissal is stored together with the hint's text, so without a group or a text there is
    // nothing to record.
    if (!gid || m_groupEnterHint.isEmpty()) return;
    // Not waited for: the notice is gone already; a failed write only means it shows again next time.
    [](QString id, QString hint) -> QCoro::Task<void> {
        try {
            co_await DraftService::instance().acknowledge(id, hint);
        } catch (const std::exception& e) {
            qCWarning(lcChatDetail) << "ChatDetail: entry hint dismissal not stored:" << e.what();
        }
    }(QString::number(*gid), m_groupEnterHint);
}

// --- video call -----------------------------------------------------------------

void ChatDetailScreen::startVideoCall()
{
    if (!m_room || m_room->type != ChatType::direct || !m_roomId.startsWith(u'U')) return;
    const std::optional<qint64> peer = ChatDataService::parseUid(m_roomId);
    if (!peer) return;
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine and survive a suspension, while captures would be gone with the temporary
    // lambda.
    [](QPointer<ChatDetailScreen> self, qint64 uid) -> QCoro::Task<void> {
        const CallService& calls = CallService::instance();
        // The id from before the start is what distinguishes the new call from one already running
        // to the same peer.
        const std::optional<QString> before = calls.callId();
        // The task runs up to its first suspension before this line returns, so the call state can
        // be examined below without waiting for the result.
        QCoro::Task<bool> starting = CallService::instance().startCall(uid);
        // The call is placed (and rings) before its media are ready: the page
        // opens at once and shows "Calling…" while the camera starts.
        bool shown = false;
        // Three conditions together identify the new call: it is outgoing, it goes to this peer,
        // and its id has changed.
        if (calls.state() == RtcCallState::outgoing && calls.peerUid() == uid && calls.callId() != before) {
            ConversationNavigation::push(AppRoutes::callPath(uid));
            shown = true;
        }
        const bool started = co_await std::move(starting);
        // The page must not be pushed twice, and without the screen there is nothing to open it
        // from. The await comes first, so the start is still seen through in both cases.
        if (!self || shown) co_return;
        // A call that could not start (no camera or microphone, say) still
        // opens the page, which says why; a call already in progress does not.
        const bool failedHere = calls.state() == RtcCallState::failed && calls.lastPeerUid() == uid;
        if (started || failedHere) ConversationNavigation::push(AppRoutes::callPath(uid));
    }(QPointer<ChatDetailScreen>(this), *peer);
}

// --- conversation settings ------------------------------------------------------

QCoro::Task<> ChatDetailScreen::openRoomSettings()
{
    if (!m_room) co_return;
    QPointer<ChatDetailScreen> self(this);
    const int generation = m_roomGeneration;
    const std::optional<ChatMessage> picked = co_await ChatRoomSettingsScreen::open(this, *m_room);
    if (!self || generation != m_roomGeneration) co_return;
    if (picked) jumpToMessage(*picked);
    // Members and essence messages may have changed while the settings were open, so both are
    // loaded again even when nothing was picked.
    if (m_roomId.startsWith(u'G')) {
        loadMentionUsers();
        fetchEssenceMessages();
    }
}

// --- essence messages -------------------------------------------------------------

void ChatDetailScreen::onEssenceChanged(qint64 gid)
{
    // Outside a group the id is empty and equals no number, so notices for other groups are
    // ignored without a separate check.
    if (groupIdOfRoom() == gid) fetchEssenceMessages();
}

// Loads the essence list, at most one query per room at a time. With requests A, B and C in quick
// succession, A runs, B and C only set the refetch flag, and a single further query follows when A
// is done.
QCoro::Task<> ChatDetailScreen::fetchEssenceMessages()
{
    const QString roomId = m_roomId;
    if (!roomId.startsWith(u'G')) co_return;
    if (m_essenceFetchRoom == roomId) {
        // One query per room at a time; the newest request runs once this one is done.
        m_essenceRefetch = true;
        co_return;
    }
    const std::optional<GroupRequest> request = groupRequest();
    if (!request) co_return;
    QPointer<ChatDetailScreen> self(this);
    const int roomGeneration = m_roomGeneration;
    // Noted so that a local add or remove during the query can be detected: toggleEssence moves
    // this counter on.
    const int essenceGeneration = m_essenceGeneration;
    m_essenceFetchRoom = roomId;
    m_essenceRefetch = false;
    std::optional<EssenceResult> result;
    try {
        result = co_await OvApiClient::instance().groups().queryEssence(request->uid, request->password, request->gid);
    } catch (const std::exception& e) {
        qCWarning(lcChatDetail) << "ChatDetail: essence query failed:" << e.what();
    }
    // After a new opening the marker is left alone, because it may by then belong to a newer query
    // of the same room.
    if (!self || self->m_roomGeneration != roomGeneration) co_return;
    if (m_essenceFetchRoom == roomId) m_essenceFetchRoom.reset();
    if (m_roomId != roomId) co_return;
    // A failed query keeps the list as it is, but a request that arrived in the meantime still
    // gets its turn below.
    if (result) {
        if (m_essenceGeneration == essenceGeneration) {
            m_essenceMids = result->essence;
            m_essenceEnabled = result->essenceEnabled;
            refreshEssenceViews();
        } else {
            // A change made here while the query ran may be missing from its answer.
            m_essenceRefetch = true;
        }
    }
    if (m_essenceRefetch) {
        // Cleared before the call, so that one remembered request leads to one more query and not
        // to an endless chain.
        m_essenceRefetch = false;
        fetchEssenceMessages();
    }
}

// Adds or removes one message, depending on whether the local list holds it when the request
// starts. Nothing is changed in advance: the list and the views follow only after the server has
// agreed.
QCoro::Task<> ChatDetailScreen::toggleEssence(ChatMessage message)
{
    const std::optional<GroupRequest> request = groupRequest();
    if (!request || !message.mid) co_return;
    const qint64 mid = *message.mid;
    QPointer<ChatDetailScreen> self(this);
    const QString roomId = m_roomId;
    const int roomGeneration = m_roomGeneration;
    OvApiClient& api = OvApiClient::instance();
    // An exception and a refusal by the server both leave this false and end in the same failure
    // message.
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
    if (!self || self->m_roomId != roomId || self->m_roomGeneration != roomGeneration) co_return;
    if (!ok) {
        showEssenceOperationFailed();
        co_return;
    }
    if (!m_essenceMids.removeOne(mid)) m_essenceMids.append(mid);
    // Tells a query still in flight that its answer may predate this change. It then drops the
    // answer and asks again.
    ++m_essenceGeneration;
    refreshEssenceViews();
}

void ChatDetailScreen::showEssenceOperationFailed()
{
    OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).convOperationFailed());
}

// Derives the header button, the bar and the row marks from the essence list and its enabled flag.
// It changes none of that state, so it can be called whenever either may have changed.
void ChatDetailScreen::refreshEssenceViews()
{
    // The bar is created in setupManage together with the other views used here, so a missing bar
    // means the setup has not run.
    if (!m_essenceBar) return;
    const bool group = m_room ? m_room->type == ChatType::group : ChatDataService::isGroupRoom(m_roomId);
    // The button needs loaded room data because openEssenceScreen does nothing without them. It
    // shows for an empty list too, whereas the bar needs at least one message.
    m_essenceAction->setVisible(m_room && group && m_essenceEnabled);
    m_essenceBar->setCount(static_cast<int>(m_essenceMids.size()));
    m_banners->setPartShown(ChatDetailBanners::essenceBar, group && m_essenceEnabled && !m_essenceMids.isEmpty());
    MessageListModel::RowMarks marks = m_list->listModel()->rowMarks();
    // Handed over as a set, so a row can look up its message id without walking the list.
    marks.essence = QSet<qint64>(m_essenceMids.cbegin(), m_essenceMids.cend());
    marks.essenceEnabled = group && m_essenceEnabled;
    m_list->listModel()->setRowMarks(marks);
}

// Shows the group's essence page and waits for it to close. The list may have been edited there,
// so it is fetched again, provided the same opening of the same room is still on screen.
QCoro::Task<> ChatDetailScreen::openEssenceScreen()
{
    if (!m_room || m_room->type != ChatType::group) co_return;
    const std::optional<qint64> gid = groupIdOfRoom();
    if (!gid) co_return;
    QPointer<ChatDetailScreen> self(this);
    const QString roomId = m_roomId;
    const int roomGeneration = m_roomGeneration;
    QVariantMap extra;
    extra.insert(QStringLiteral("groupName"), m_room->name);
    const QString location = QStringLiteral("/group/") + QString::number(*gid) + QStringLiteral("/essence");
    co_await ConversationNavigation::pushForResult(location, extra);
    if (!self || self->m_roomId != roomId || self->m_roomGeneration != roomGeneration) co_return;
    fetchEssenceMessages();
}
