// The conversation view's selection mode: entering and leaving it, the
// header's selection row and the action bar that replace the header's actions
// and the input area, and what the bar does with the selection: copy it as
// text, or send it as one merged message to another conversation or to this one.
#include "features/conversation/chat_detail_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/conversation_keys.h"
#include "features/conversation/failed_messages_bar.h"
#include "features/conversation/forward_screen.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/room_selection_mode.h"
#include "features/conversation/ws_connection_strip.h"
#include "models/api_error.h"
#include "session/auth_state.h"
#include "ui/app_sheet.h"
#include "ui/clipboard_text.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Lets the user pick messages and copy or forward them together. The room state holds the mode and
// the selected keys; enterSelection, toggleSelection and exitSelection only write there, and
// refreshSelection brings list, header and bars in line with it. buildSelectionUi has to come
// first, with the header, connection strip, failed bar and input bar already made. Copying and
// forwarding both start from selectedMessages, which turns keys back into messages in time order.
// Forwarding to a picked target and to this room meet in redirectSelected, which leaves the mode
// only after the server has accepted.
Q_LOGGING_CATEGORY(lcChatDetailSelect, "ChatDetailScreen")

using ConversationKeys::chatMessageStableKey;

namespace {

// A reply object that carries a refusal ("error", or "success": false) is no acceptance.
bool isRefusalReply(const OvJson& reply)
{
    // An "error" that is null does not count, and an "error" with a value refuses even beside
    // "success": true. A reply with neither field passes as accepted.
    if (reply.contains("error") && !reply.at("error").is_null()) return true;
    const auto success = reply.find("success");
    return success != reply.end() && success->is_boolean() && !success->get<bool>();
}

} // namespace

// --- layout -------------------------------------------------------------------------

void ChatDetailScreen::buildSelectionUi()
{
    // The rows are inserted by position, which needs a vertical box layout; with another layout
    // nothing is built.
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    if (!column) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    // The header's selection row: a close button and the count.
    m_selectionHeader = new QWidget(this);
    m_selectionHeader->setObjectName(QStringLiteral("chatSelectionHeader"));
    m_selectionHeader->setAutoFillBackground(true);
    // Palette and height come from the normal header, so swapping the two does not move the list
    // below.
    m_selectionHeader->setPalette(m_header->palette());
    m_selectionHeader->setFixedHeight(m_header->height());
    auto* headerRow = new QHBoxLayout(m_selectionHeader);
    headerRow->setContentsMargins(8, 0, 8, 0);
    headerRow->setSpacing(12);
    m_exitSelection = new QToolButton(m_selectionHeader);
    m_exitSelection->setObjectName(QStringLiteral("exitSelection"));
    m_exitSelection->setAutoRaise(true);
    m_exitSelection->setFixedSize(36, 36);
    m_exitSelection->setIconSize(QSize(22, 22));
    m_exitSelection->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::onSurface));
    m_exitSelection->setToolTip(l10n.selectExit());
    m_exitSelection->setAccessibleName(l10n.selectExit());
    connect(m_exitSelection, &QToolButton::clicked, this, &ChatDetailScreen::exitSelection);
    m_selectionTitle = new QLabel(m_selectionHeader);
    m_selectionTitle->setObjectName(QStringLiteral("chatSelectionTitle"));
    m_selectionTitle->setTextFormat(Qt::PlainText);
    m_selectionTitle->setFont(m_title->font());
    headerRow->addWidget(m_exitSelection);
    headerRow->addWidget(m_selectionTitle, 1);
    // Hidden until refreshSelection swaps it with the header, right below which it is inserted.
    m_selectionHeader->hide();
    column->insertWidget(column->indexOf(m_header) + 1, m_selectionHeader);

    // Below the typing line: the selection bar, then what it stands in for.
    const int at = column->indexOf(m_connectionStrip);
    // Gathers the three widgets below the list under one parent, so that a single setVisible hides
    // them together and each keeps its own visibility for when the area returns.
    m_composerArea = new QWidget(this);
    m_composerArea->setObjectName(QStringLiteral("chatComposerArea"));
    auto* composer = new QVBoxLayout(m_composerArea);
    composer->setContentsMargins(0, 0, 0, 0);
    composer->setSpacing(0);
    for (QWidget* part : {static_cast<QWidget*>(m_connectionStrip), static_cast<QWidget*>(m_failedBar),
                          static_cast<QWidget*>(m_inputBar)}) {
        // The strip's index was read before it is taken out. With the strip at 4, the selection
        // bar goes in at 4 and the composer area at 5. This needs the strip to stand above the
        // other two, as removing a widget before it would shift the positions.
        column->removeWidget(part);
        composer->addWidget(part);
    }
    m_selectionBar = new RoomSelectionMode(this);
    QPointer<ChatDetailScreen> self(this);
    // The bar's callbacks hold the screen weakly, so a late call finds null instead of a destroyed
    // object.
    m_selectionBar->setOnCopy([self] {
        if (self) self->copySelectedMessages();
    });
    m_selectionBar->setOnMergeForward([self] {
        if (self) self->mergeForwardSelected();
    });
    m_selectionBar->setOnForwardHere([self] {
        if (self) self->redirectToCurrentChat();
    });
    column->insertWidget(at, m_selectionBar);
    column->insertWidget(at + 1, m_composerArea);

    // Esc leaves selection mode before it could leave the conversation.
    m_exitSelectionKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_exitSelectionKey->setContext(Qt::WidgetWithChildrenShortcut);
    // Off until refreshSelection turns the mode on, so that outside it Esc stays free for other
    // handlers. The shortcut's context also requires the focus to be in this view or one of its
    // children.
    m_exitSelectionKey->setEnabled(false);
    connect(m_exitSelectionKey, &QShortcut::activated, this, &ChatDetailScreen::exitSelection);
}

// Brings every widget of the mode in line with the room state. It can run again without a change
// of mode, for instance when one more message is selected.
void ChatDetailScreen::refreshSelection()
{
    if (!m_selectionBar || !m_roomState) return;
    const ChatRoomUiState& state = m_roomState->state();
    const bool mode = state.isSelectionMode;
    // Must be read before setSelection below overwrites it: the comparison of old and new mode is
    // what tells entering and leaving apart from a mere change of selection.
    const bool wasOn = m_selectionBar->selectionMode();
    // Outside the mode the count is 0, whatever keys the state may still hold.
    const int count = mode ? static_cast<int>(state.selectedMessageIds.size()) : 0;
    m_list->listModel()->setSelection(mode, state.selectedMessageIds);
    m_selectionBar->setSelection(mode, count);
    m_selectionTitle->setText(RoomSelectionMode::titleFor(count));
    m_header->setVisible(!mode);
    m_selectionHeader->setVisible(mode);
    m_composerArea->setVisible(!mode);
    m_exitSelectionKey->setEnabled(mode);
    // The focus moves only when the mode changes, so toggling a message does not pull it away. On
    // entering, the input is hidden, and the list takes the focus, which also keeps it inside the
    // view for Esc.
    if (mode && !wasOn) {
        m_list->setFocus(Qt::OtherFocusReason);
    } else if (!mode && wasOn && m_inputBar->isVisible()) {
        // Visibility is tested after the composer area was shown again above; tested earlier, the
        // input would still count as hidden and never get the focus back.
        m_inputBar->field()->setFocus(Qt::OtherFocusReason);
    }
}

// --- the selection ------------------------------------------------------------------

void ChatDetailScreen::enterSelection(const ChatMessage& message)
{
    // The key has to come from the same function as in toggleSelection and selectedMessages, or
    // the message would not be found again.
    if (m_roomState) m_roomState->enterSelectionMode(chatMessageStableKey(message));
}

void ChatDetailScreen::toggleSelection(const ChatMessage& message)
{
    if (m_roomState) m_roomState->toggleMessageSelection(chatMessageStableKey(message));
}

// Serves the close button, Esc and a successful forward alike.
void ChatDetailScreen::exitSelection()
{
    if (m_roomState) m_roomState->exitSelectionMode();
}

bool ChatDetailScreen::isSelectionMode() const
{
    return m_roomState && m_roomState->state().isSelectionMode;
}

// Looks the selected keys up among the current messages. A key whose message is no longer there
// drops out, so the result can be shorter than the count in the header.
QList<ChatMessage> ChatDetailScreen::selectedMessages() const
{
    if (!m_roomState) return {};
    const QSet<QString>& keys = m_roomState->state().selectedMessageIds;
    if (keys.isEmpty()) return {};
    QList<ChatMessage> selected;
    for (const ChatMessage& message : currentMessages()) {
        if (keys.contains(chatMessageStableKey(message))) selected << message;
    }
    // Stable, so messages with equal timestamps keep the order they have in the list.
    std::stable_sort(selected.begin(), selected.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.timestamp < b.timestamp; });
    return selected;
}

// --- copy -----------------------------------------------------------------------------

QStringList ChatDetailScreen::copyLinesOf(const QList<ChatMessage>& messages, const AppLocalizations& l10n)
{
    // Gives at most one entry per message. Deleted messages and entries that are blank after
    // trimming are left out, so the result can be empty for a selection that is not. Media give a
    // label only; their text is not copied.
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
            // Without media or a file name the name is empty, and the trim at the end removes the
            // space left after the label.
            const QString name = message.media ? message.media->fileName.value_or(QString()) : QString();
            line = l10n.selectLineFile() + u' ' + name;
            break;
        }
        case MessageType::mergedForward: {
            QString source;
            // Trimmed before the test for empty, so a name of spaces also falls back to the
            // general group label.
            if (message.mergedForward) source = message.mergedForward->sourceRoomName.value_or(QString()).trimmed();
            line = l10n.selectLineMerged(source.isEmpty() ? l10n.selectGroupChat() : source);
            break;
        }
        }
        line = line.trimmed();
        if (!line.isEmpty()) lines << line;
    }
    return lines;
}

QCoro::Task<> ChatDetailScreen::copySelectedMessages()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    // The text is settled before the wait, so later changes to the selection do not affect it.
    // Copying does not leave selection mode.
    const QStringList lines = copyLinesOf(selectedMessages(), l10n);
    // Reached when the selection holds only deleted or blank messages, and also when nothing is
    // selected.
    if (lines.isEmpty()) {
        snackbar.show(l10n.selectNothingToCopy(), SnackbarType::info);
        co_return;
    }
    QPointer<ChatDetailScreen> self(this);
    const QString text = lines.join(u'\n');
    const bool copied = co_await copyTextToClipboard(text);
    if (!self) co_return;
    if (copied)
        snackbar.show(l10n.selectCopied(), SnackbarType::info);
    else
        snackbar.show(l10n.selectCopyFailed(), SnackbarType::error);
}

// --- merged forward -----------------------------------------------------------------------

QCoro::Task<bool> ChatDetailScreen::redirectSelected(QString recipientId, QString displayName)
{
    // Checks the selection, asks the user, then sends. The result is true only when the server
    // accepted and the screen still exists. An empty selection returns false silently, while a
    // selection that is too large or holds more than text tells the user why.
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    const QList<ChatMessage> selected = selectedMessages();
    if (selected.isEmpty()) co_return false;
    // Counts all selected messages, also those without a server id that are dropped further down.
    // Exactly kMaxMergedMessages still passes.
    if (selected.size() > kMaxMergedMessages) {
        snackbar.show(l10n.selectTooMany(), SnackbarType::info);
        co_return false;
    }
    // One image or one deleted message is enough to refuse the whole selection; nothing is
    // filtered out quietly.
    const bool onlyLiveText = std::all_of(selected.begin(), selected.end(), [](const ChatMessage& message) {
        return message.type == MessageType::text && !message.isDeleted;
    });
    if (!onlyLiveText) {
        snackbar.show(l10n.selectTextOnly(), SnackbarType::info);
        co_return false;
    }
    // Messages still on their way (or failed) have no server id and stay behind.
    QList<qint64> mids;
    // With five messages selected and two of them without a mid, three ids are sent and the
    // question says 3. The ids keep the time order of selectedMessages.
    for (const ChatMessage& message : selected) {
        if (message.mid) mids << *message.mid;
    }
    if (mids.isEmpty()) co_return false;

    // The question names what is actually sent: the messages with a server id.
    QPointer<ChatDetailScreen> self(this);
    OrvaneDialogOptions<bool> options;
    options.actions = {OrvaneDialogAction<bool>{l10n.selectCancel(), false},
                       OrvaneDialogAction<bool>{l10n.selectConfirm(), true, true}};
    const QString question = l10n.selectMergeText(QString::number(mids.size()), displayName);
    const QString title = l10n.selectMergeTitle();
    const std::optional<bool> answer = co_await showOrvaneInfoDialog<bool>(this, question, title, options);
    // A dialog closed without an answer counts as a cancel, and the selection stays.
    if (!self || !answer || !*answer) co_return false;

    AuthState& auth = AuthState::instance();
    // Read after the dialog, so the request uses the login as it is when the user confirms, and
    // nothing is sent if it has gone by then.
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return false;
    const QString clientMid = ConversationKeys::makeClientMid();
    // Stays empty if the call throws, which sets a failed call apart from a refusal. The user sees
    // the same message for both; only a refusal has a reply whose error can be logged.
    std::optional<OvJson> reply;
    try {
        reply =
            co_await OvApiClient::instance().messages().redirectMessages(*uid, *password, recipientId, mids, clientMid);
    } catch (const std::exception& e) {
        qCWarning(lcChatDetailSelect) << "merged forward failed:" << e.what();
    }
    // False here means only that the screen is gone; the server may have accepted the messages.
    if (!self) co_return false;
    if (!reply || isRefusalReply(*reply)) {
        if (reply)
            qCWarning(lcChatDetailSelect).noquote()
                << "merged forward refused:" << ApiError::fromResponse(*reply).error;
        snackbar.show(l10n.selectMergeFailed(), SnackbarType::error);
        co_return false;
    }
    // Comes only after success: on every earlier return the selection stays, so the user can try
    // again.
    exitSelection();
    snackbar.show(l10n.selectMergeSent(), SnackbarType::info);
    co_return true;
}

QCoro::Task<> ChatDetailScreen::redirectToCurrentChat()
{
    if (!m_room) co_return;
    // Copied before the dialog opens, because the room on screen can change while the question
    // waits for its answer.
    const QString roomId = m_roomId;
    const QString name = m_room->name;
    co_await redirectSelected(roomId, name);
}

QCoro::Task<> ChatDetailScreen::mergeForwardSelected()
{
    // The picker comes first, and the selection is read only afterwards, in redirectSelected. The
    // checks on its size and content therefore run after a target has been chosen.
    QPointer<ChatDetailScreen> self(this);
    const std::optional<MergeForwardTarget> target = co_await pickMergeForwardTarget();
    if (!self || !target) co_return;
    const QString id = target->id;
    const QString name = target->name;
    co_await self->redirectSelected(id, name);
}

// Built anew on each call, with each target reduced to the id and name that redirectSelected
// needs.
QList<ChatDetailScreen::MergeForwardTarget> ChatDetailScreen::mergeForwardCandidates()
{
    // The same friends and groups, in the same order, as the forward screen lists.
    QList<MergeForwardTarget> candidates;
    for (const ForwardScreen::Target& target : ForwardScreen::allTargets())
        candidates << MergeForwardTarget{target.id, target.name};
    return candidates;
}

QCoro::Task<std::optional<ChatDetailScreen::MergeForwardTarget>> ChatDetailScreen::pickMergeForwardTarget()
{
    // The builder takes a copy of this list and the result below indexes the same one, so a row
    // number still means the same target if friends or groups change while the sheet is open.
    const QList<MergeForwardTarget> candidates = mergeForwardCandidates();
    const QString title = AppLocalizations::forContext(this).selectPickerTitle();
    const AppSheet::Builder builder = [candidates, title]() {
        auto* sheet = new SheetScaffold(title, 1.0);
        sheet->setObjectName(QStringLiteral("mergeForwardSheet"));
        auto* list = new QListWidget(sheet);
        list->setObjectName(QStringLiteral("mergeForwardTargets"));
        list->setFrameShape(QFrame::NoFrame);
        list->setIconSize(QSize(24, 24));
        list->setUniformItemSizes(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (const MergeForwardTarget& candidate : candidates) {
            // Group ids start with "G"; any other id gets the person icon.
            const bool group = candidate.id.startsWith(u'G');
            auto* item = new QListWidgetItem(kitGlyphIcon(group ? KitGlyph::group : KitGlyph::person, KitRole::primary),
                                             candidate.name, list);
            // The height of 48 is also what the list's minimum height counts with: three targets
            // give 3 * 48 + 8 = 152, and from twelve on the cap of 48 * 12 = 576 applies.
            item->setSizeHint(QSize(0, 48));
            item->setToolTip(candidate.name);
        }
        // As tall as the rows (the sheet stops at the window's height).
        list->setMinimumHeight(std::min<int>(static_cast<int>(candidates.size()) * 48 + 8, 48 * 12));
        QObject::connect(list, &QListWidget::itemClicked, sheet, [sheet, list](QListWidgetItem* item) {
            // Hands back the row number, which equals the index in candidates because the items
            // were added in that order and are not sorted.
            AppSheet::closeWith(sheet, QVariant(list->row(item)));
        });
        sheet->setBody(list);
        return sheet;
    };
    const std::optional<int> index = co_await showAppSheet<int>(this, builder);
    // A sheet closed without a choice gives no index. The range check guards the access below.
    if (!index || *index < 0 || *index >= candidates.size()) co_return std::nullopt;
    co_return candidates.at(*index);
}
