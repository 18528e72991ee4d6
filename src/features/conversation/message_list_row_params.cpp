/*
 * Turns a row of the list into the parameters a message bubble takes, and those into the actions
 * offered for the message. The message and its context are read from the host's model and
 * delegate, then callbacks are attached according to the message's state and the hooks the host
 * has set. Reply and resend leave as signals carrying the stable key, while the other row actions
 * call the hooks directly. An action whose conditions fail is left without a callback.
 */
#include "features/conversation/message_list_row_params.h"

#include "base/app_localizations.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_host.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_row_painter.h"
#include "session/auth_state.h"

#include <QAbstractItemView>
#include <QPointer>

MessageListRowParams::MessageListRowParams(QAbstractItemView* view, MessageListHost& host)
    : QObject(view), m_view(view), m_host(host)
{}

// The row must exist, since it is used unchecked here; actionsFor tests the range before calling.
MessageBubbleParams MessageListRowParams::paramsFor(int row)
{
    MessageListModel* model = m_host.listModel();
    const ChatMessage& message = model->messageAt(row);
    const MessageRowContext context = m_host.listDelegate()->contextAt(row);
    MessageDisplayStyle style = MessageDisplayStyle::bubble;
    // With any other painter the style stays bubble.
    if (auto* painter = dynamic_cast<BubbleRowPainter*>(&m_host.rowPainter())) style = painter->displayStyle();
    MessageBubbleParams params = BubbleRowPainter::paramsFor(message, context, style);
    // The room's pictures, so the viewer pages from this one to the others.
    if (const ImageGalleryState& gallery = m_host.gallery(); !gallery.items.isEmpty()) {
        params.galleryItems = gallery.items;
        // A message that is not in the gallery's index opens at the first picture.
        params.galleryIndex = gallery.index.value(imageGalleryKey(message), 0);
    }
    const MessageRowActions& hooks = m_host.rowActions();
    QPointer<MessageListRowParams> self(this);
    // The key, not the row number, goes into the callbacks, because rows may shift before one of
    // them runs.
    const QString key = context.key;
    params.onReply = [self, key](const ChatMessage&) {
        if (self) Q_EMIT self->replyRequested(key);
    };
    // The lambdas copy the hooks, so they keep working with the set that was current when the
    // parameters were built.
    params.onForward = [hooks](const ChatMessage& m) {
        if (hooks.forward) hooks.forward(m);
    };
    params.onRecall = [hooks](const ChatMessage& m) {
        if (hooks.recall) hooks.recall(m);
    };
    params.canRecall = hooks.recall && hooks.canRecall && hooks.canRecall(message);
    // Local deletion is for own messages without a server id that failed or are still pending.
    if (hooks.deleteLocally && message.isMe && !message.mid && !message.isDeleted &&
        (message.status == MessageStatus::failed || message.status == MessageStatus::pending))
        params.onDelete = hooks.deleteLocally;
    params.onQuoteTap = hooks.quoteTap;
    if (message.isMe && message.status == MessageStatus::failed)
        params.onRetry = [self, key] {
            if (self) Q_EMIT self->resendRequested(key);
        };
    if (hooks.enterSelection && !params.selectionMode)
        params.onEnterSelectionMode = [hooks, message] { hooks.enterSelection(message); };
    // Pinning and essence need a server id, so a message still being sent offers neither.
    if (hooks.togglePin && message.mid) params.onTogglePin = [hooks, message] { hooks.togglePin(message); };
    if (hooks.toggleEssence && message.mid && params.essenceEnabled)
        params.onToggleEssence = [hooks, message] { hooks.toggleEssence(message); };
    return params;
}

MessageActionContext MessageListRowParams::actionContext(const ChatMessage& message, bool withSelectMultiple) const
{
    MessageActionContext context;
    if (auto* painter = dynamic_cast<BubbleRowPainter*>(&m_host.rowPainter())) {
        context.l10n = painter->environment().l10n;
        context.errorColor = painter->environment().theme.error;
    } else {
        context.l10n = AppLocalizations::of(m_view);
        context.errorColor = MessageTheme::of(m_view).error;
    }
    context.withSelectMultiple = withSelectMultiple;
    if (const std::optional<UserProfile>& profile = AuthState::instance().profile())
        context.viewerStat = profile->normalizedStat();
    // The callbacks may outlive the view; the guarded pointer turns them into no-ops then.
    QPointer<QAbstractItemView> view(m_view);
    context.copy = [view, message] {
        if (view) copyMessageText(view, message);
    };
    context.viewOriginal = [view, message] {
        if (view) showRecalledOriginalDialog(view, message);
    };
    return context;
}

QList<MessageAction> MessageListRowParams::actionsFor(int row, bool withSelectMultiple)
{
    if (row < 0 || row >= m_host.listModel()->rowCount()) return {};
    const MessageBubbleParams params = paramsFor(row);
    if (params.message.isUploadPlaceholder) return {};
    return buildMessageActions(params, actionContext(params.message, withSelectMultiple));
}
