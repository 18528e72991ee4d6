/*
 * Connects message selection in a conversation with copying and merged forwarding. The selection
 * itself lives in the room state as a set of stable keys; selectedMessages turns those keys back
 * into messages from the history. planMergedForward checks that list and gives either the server
 * ids to send or a text saying why not, and sendMergedForward posts such ids and leaves selection
 * mode once they are accepted. copyLinesOf works only on the list it is given.
 */
#include "features/conversation/chat_selection_controller.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "features/conversation/chat_room_context.h"
#include "features/conversation/conversation_keys.h"
#include "models/api_error.h"
#include "session/auth_state.h"
#include "ui/orvane_snackbar_service.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

// Log lines from here appear under ChatDetailScreen, so a logging filter has to use that name.
Q_LOGGING_CATEGORY(lcChatSelection, "ChatDetailScreen")

using ConversationKeys::chatMessageStableKey;

namespace {

// A reply object that carries a refusal ("error", or "success": false) is no acceptance.
bool isRefusalReply(const OvJson& reply)
{
    // A null "error" does not count as a refusal. Nor does a missing "success" or one that is not
    // a boolean, such as 0.
    if (reply.contains("error") && !reply.at("error").is_null()) return true;
    const auto success = reply.find("success");
    return success != reply.end() && success->is_boolean() && !success->get<bool>();
}

} // namespace

ChatSelectionController::ChatSelectionController(ChatRoomContext& room, QObject* parent) : QObject(parent), m_room(room)
{}

void ChatSelectionController::enterSelection(const ChatMessage& message)
{
    // Selection uses the stable key rather than the server id, which a message still being sent
    // lacks. selectedMessages looks messages up by the same key, so both sides must change
    // together.
    if (ChatRoomState* state = m_room.roomState.get()) state->enterSelectionMode(chatMessageStableKey(message));
}

void ChatSelectionController::toggleSelection(const ChatMessage& message)
{
    if (ChatRoomState* state = m_room.roomState.get()) state->toggleMessageSelection(chatMessageStableKey(message));
}

void ChatSelectionController::exitSelection()
{
    if (ChatRoomState* state = m_room.roomState.get()) state->exitSelectionMode();
}

bool ChatSelectionController::isSelectionMode() const
{
    return m_room.roomState && m_room.roomState->state().isSelectionMode;
}

QList<ChatMessage> ChatSelectionController::selectedMessages() const
{
    if (!m_room.roomState) return {};
    const QSet<QString>& keys = m_room.roomState->state().selectedMessageIds;
    if (keys.isEmpty()) return {};
    QList<ChatMessage> selected;
    // Walks the history rather than the keys, so a key whose message is no longer there is
    // silently left out and the result can be shorter than the selection.
    for (const ChatMessage& message : m_room.services.data.history().getMessages(m_room.roomId)) {
        if (keys.contains(chatMessageStableKey(message))) selected << message;
    }
    // Oldest first, so copied lines and forwarded ids follow the conversation and not the order of
    // tapping.
    std::stable_sort(selected.begin(), selected.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.timestamp < b.timestamp; });
    return selected;
}

QStringList ChatSelectionController::copyLinesOf(const QList<ChatMessage>& messages, const AppLocalizations& l10n)
{
    QStringList lines;
    for (const ChatMessage& message : messages) {
        if (message.isDeleted) continue;
        QString line;
        switch (message.type) {
        case MessageType::text:
            line = message.text;
            break;
        case MessageType::image:
            line = l10n.selectLineImage();
            break;
        case MessageType::video:
            line = l10n.selectLineVideo();
            break;
        case MessageType::audio:
            line = l10n.selectLineAudio();
            break;
        case MessageType::file: {
            // Without a file name the line is the label plus a space, which the trim below
            // removes.
            const QString name = message.media ? message.media->fileName.value_or(QString()) : QString();
            line = l10n.selectLineFile() + u' ' + name;
            break;
        }
        case MessageType::mergedForward: {
            QString source;
            if (message.mergedForward) source = message.mergedForward->sourceRoomName.value_or(QString()).trimmed();
            line = l10n.selectLineMerged(source.isEmpty() ? l10n.selectGroupChat() : source);
            break;
        }
        }
        line = line.trimmed();
        // Deleted messages and blank lines are dropped, so the result can have fewer lines than
        // there were messages.
        if (!line.isEmpty()) lines << line;
    }
    return lines;
}

ChatSelectionController::MergePlan ChatSelectionController::planMergedForward() const
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QList<ChatMessage> selected = selectedMessages();
    // An empty selection gives a plan with neither ids nor a refusal text, so a caller has to
    // check the ids too.
    if (selected.isEmpty()) return {};
    // The limit counts every selected message, including those without a server id that are left
    // out later.
    if (selected.size() > kMaxMergedMessages) return {{}, l10n.selectTooMany()};
    // One deleted or non-text message refuses the whole plan; it is not skipped.
    const bool onlyLiveText = std::all_of(selected.begin(), selected.end(), [](const ChatMessage& message) {
        return message.type == MessageType::text && !message.isDeleted;
    });
    if (!onlyLiveText) return {{}, l10n.selectTextOnly()};
    // Messages still on their way (or failed) have no server id and stay behind.
    MergePlan plan;
    // Three selected messages of which one has no id give two ids, oldest first. If none has an
    // id, the plan is empty without a refusal text, and sendMergedForward returns false for it.
    for (const ChatMessage& message : selected) {
        if (message.mid) plan.mids << *message.mid;
    }
    return plan;
}

QCoro::Task<bool> ChatSelectionController::sendMergedForward(QString recipientId, QList<qint64> mids)
{
    const ChatDetailServices& services = m_room.services;
    const std::optional<qint64> uid = services.auth.uid();
    const std::optional<QString> password = services.auth.password();
    // Returns false without a request or a snackbar when the credentials or the ids are missing.
    if (!uid || !password || mids.isEmpty()) co_return false;
    QPointer<ChatSelectionController> self(this);
    OvApiClient& api = services.api;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    const QString clientMid = ConversationKeys::makeClientMid();
    const std::optional<OvJson> reply =
        co_await api.messages().redirectMessages(*uid, *password, recipientId, mids, clientMid);
    // The controller may be destroyed during the request. False then means only that the outcome
    // was not handled here, not that the server refused.
    if (!self) co_return false;
    // A missing reply and a refusal show the same error, and both keep the selection so the user
    // can try again; only a refusal is logged here.
    if (!reply || isRefusalReply(*reply)) {
        if (reply)
            qCWarning(lcChatSelection).noquote() << "merged forward refused:" << ApiError::fromResponse(*reply).error;
        snackbar.show(l10n.selectMergeFailed(), SnackbarType::error);
        co_return false;
    }
    exitSelection();
    snackbar.show(l10n.selectMergeSent(), SnackbarType::info);
    co_return true;
}
