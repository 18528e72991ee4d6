/*
 * Turns the mouse events of the list's viewport into taps, long presses, reply swipes, text
 * selection, row toggles and menus. A press records its position and row key and starts the
 * long-press timer; a move may turn it into a swipe or a text drag, and the release is a tap only
 * while that timer still runs. Rows are painted, so a hit test tells what lies under a point, and
 * what needs a real widget goes to a live view laid over the row. In selection mode a click
 * toggles its row instead.
 */
#include "features/conversation/message_list_interaction.h"

#include "base/app_localizations.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_host.h"
#include "features/conversation/message_list_hover_toolbar.h"
#include "features/conversation/message_list_live_views.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_row_params.h"
#include "features/conversation/message_list_transfers.h"
#include "features/conversation/message_row_painter.h"
#include "features/conversation/row_swipe_gesture.h"
#include "features/messages/bubble/message_bubble_view.h"
#include "features/messages/bubble/selectable_message_text.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/stickers/sticker_inline_store.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "ui/failure_reason.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include <cmath>
#include <utility>

namespace {

using HitKind = MessageBubble::HitKind;

} // namespace

MessageListInteraction::MessageListInteraction(QAbstractItemView* view, MessageListHost& host)
    : QObject(view), m_view(view), m_host(host)
{
    // Made first, because the toolbar and the live views both take it.
    m_rows = new MessageListRowParams(view, host);
    connect(m_rows, &MessageListRowParams::replyRequested, this, &MessageListInteraction::replyRequested);
    connect(m_rows, &MessageListRowParams::resendRequested, this, &MessageListInteraction::resendRequested);
    m_toolbar = new MessageListHoverToolbar(view, host, *m_rows);
    m_live = new MessageListLiveViews(view, host, *m_rows);
    // The live row has its own hover toolbar: the list's closes when the pointer enters it.
    connect(m_live, &MessageListLiveViews::pointerEnteredRow, m_toolbar, &MessageListHoverToolbar::dismiss);
    connect(m_live, &MessageListLiveViews::contextMenuShown, this, &MessageListInteraction::contextMenuShown);
    m_transfers = new MessageListTransfers(view, host);
    m_swipe = new RowSwipeGesture(view->viewport(), host.listDelegate());
    connect(m_swipe, &RowSwipeGesture::replyRequested, this, [this](const QString& key) {
        // The row may have left the model while the swipe ran, so the key is checked before a
        // reply is asked for.
        if (m_host.listModel()->rowOfKey(key) >= 0) Q_EMIT replyRequested(key);
    });
    m_longPress.setSingleShot(true);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        const QString key = m_pressKey;
        // From here the press is spent: without its positions a later move neither checks the slop
        // nor starts a text drag, and as the timer has run out, the release is not taken for a
        // tap.
        m_pressPosition.reset();
        m_textPress.reset();
        if (!m_view->isVisible()) return;
        if (m_pressOnDownload)
            m_transfers->showDownloadOptions(key);
        else
            showActionSheet(key);
    });
    host.listDelegate()->setOnAttachmentShown([this](const QString& key) { m_transfers->resolveAttachment(key); });
    connect(&SettingsService::instance(), &SettingsService::changed, this, &MessageListInteraction::refreshEnvironment);
    connect(&AuthState::instance(), &AuthState::changed, this, &MessageListInteraction::refreshEnvironment);
    // Pictures decode and stickers resolve after the first paint.
    connect(&BubbleMediaStore::instance(), &BubbleMediaStore::changed, m_view->viewport(),
            qOverload<>(&QWidget::update));
    connect(&StickerInlineStore::instance(), &StickerInlineStore::changed, this, [this] {
        // A resolved code changes the text's layout.
        m_host.rowPainter().clear();
        m_host.listDelegate()->clearCache();
        m_host.relayoutRows();
    });
    MessageListModel* model = host.listModel();
    connect(model, &QAbstractItemModel::modelReset, this, &MessageListInteraction::placeLiveViews);
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        refreshTransfers();
        placeLiveViews();
    });
    connect(model, &QAbstractItemModel::dataChanged, this, &MessageListInteraction::placeLiveViews);
    // Ahead of the list's own handling of its viewport's events.
    m_view->viewport()->installEventFilter(this);
    // Comes after the live views are made, as a changed environment is handed to them too.
    refreshEnvironment();
}

MessageListInteraction::~MessageListInteraction()
{
    m_longPress.stop();
}

QWidget* MessageListInteraction::hoverMenu() const
{
    return m_toolbar->menu();
}

QString MessageListInteraction::hoverMenuKey() const
{
    return m_toolbar->menuKey();
}

MessageBubbleView* MessageListInteraction::liveRow() const
{
    return m_live->row();
}

QString MessageListInteraction::liveRowKey() const
{
    return m_live->rowKey();
}

SelectableMessageText* MessageListInteraction::liveText() const
{
    return m_live->text();
}

QString MessageListInteraction::liveTextKey() const
{
    return m_live->textKey();
}

MessageBubbleParams MessageListInteraction::paramsFor(int row) const
{
    return m_rows->paramsFor(row);
}

QList<MessageAction> MessageListInteraction::actionsFor(int row, bool withSelectMultiple) const
{
    return m_rows->actionsFor(row, withSelectMultiple);
}

void MessageListInteraction::refreshTransfers()
{
    m_transfers->refresh();
}

int MessageListInteraction::rowAt(const QPoint& position) const
{
    // Takes viewport coordinates, as the mouse events carry them. A point below the last row or
    // otherwise off the rows gives -1, which callers must check before asking the model.
    const QModelIndex index = m_view->indexAt(position);
    return index.isValid() ? index.row() : -1;
}

void MessageListInteraction::refreshEnvironment()
{
    MessageBubble::Environment env = MessageBubble::Environment::current(m_view);
    const MessageDisplayStyle style = messageDisplayStyleFrom(
        SettingsService::instance().getValue<QString>(QStringLiteral("messageDisplayStyle"), QStringLiteral("bubble")));
    // Settings and sign-in state change for many reasons that do not touch the rows, so the costly
    // part runs only when the painter reports a difference. The delegate's cache is cleared before
    // the rows are measured, or they would be measured from what was cached for the old look.
    if (m_host.rowPainter().setEnvironment(env, style)) {
        m_host.listDelegate()->clearCache();
        m_host.relayoutRows();
        m_live->setEnvironment(env);
    }
}

void MessageListInteraction::placeLiveViews()
{
    // Entering selection mode reaches this through the model's signals. With nothing open there is
    // nothing to close, and the calls below are made as usual.
    if (m_host.listModel()->selectionMode() &&
        (m_toolbar->menu() || m_live->row() || m_live->text() || m_longPress.isActive())) {
        // Selecting acts on whole rows: the toolbar, a pending long press and
        // the live views over a row go.
        cancelLongPress();
        m_toolbar->hideNow();
        m_live->closeText();
        m_live->closeRow();
        return;
    }
    m_toolbar->place();
    m_live->place();
}

bool MessageListInteraction::eventFilter(QObject* watched, QEvent* event)
{
    // A handler that returns true keeps the event from the viewport and so from the list's own
    // handling; false lets it through. Leave is only noted here and always passed on.
    if (watched != m_view->viewport()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return mousePress(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return mouseMove(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return mouseRelease(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonDblClick:
        return mouseDoubleClick(static_cast<QMouseEvent*>(event));
    case QEvent::Leave:
        pointerLeft();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void MessageListInteraction::pointerLeft()
{
    m_toolbar->pointerLeft();
    QToolTip::hideText();
}

// --- pointer -----------------------------------------------------------------------------

void MessageListInteraction::cancelLongPress()
{
    // The text press is left as it is on purpose: mouseMove cancels the long press once the slop
    // is exceeded, yet the same drag may still go on to select text. Callers that end the whole
    // press reset it themselves. The pressed key stays too, since the text drag looks its row up
    // by it.
    m_longPress.stop();
    m_pressPosition.reset();
}

bool MessageListInteraction::mousePress(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const int row = rowAt(position);
    // A press anywhere else ends a text selection.
    if (m_live->text()) m_live->closeText();
    // A new press starts from nothing, even when the release of the last one never came here.
    m_swipe->cancel();
    if (row < 0) {
        cancelLongPress();
        return false;
    }
    const MessageListModel* model = m_host.listModel();
    if (model->messageAt(row).isUploadPlaceholder) return true;
    const QString key = model->keyAt(row);
    if (model->selectionMode()) {
        // A row being selected does not act on its content: a press and a
        // release on the same row toggle it.
        cancelLongPress();
        m_textPress.reset();
        m_secondaryPress.reset();
        // Any other button stores an empty key, so its release toggles nothing. The secondary
        // press is dropped as well, which keeps a right click from opening the menu while
        // selecting.
        m_selectionPressKey = event->button() == Qt::LeftButton ? key : QString();
        event->accept();
        return true;
    }
    // Left must be the only button held. A second button pressed during a left press takes the
    // other branch and ends the pending tap and long press.
    if (event->buttons() == Qt::LeftButton && event->button() == Qt::LeftButton) {
        // A recalled message has nothing to reply to: it does not swipe.
        if (!model->messageAt(row).isDeleted) m_swipe->press(key, position);
        m_pressPosition = position;
        m_pressKey = key;
        // This timer decides between two outcomes: if it runs out, the press was a long press; if
        // it is still active at the release, the press was a tap.
        m_longPress.start(MessageBubbleTimings::instance().longPressMs);
        const MessageRowContext context = m_host.listDelegate()->contextAt(row);
        const MessageBubble* bubble =
            m_host.rowPainter().bubble(model->messageAt(row), context, m_host.listDelegate()->rowWidth());
        const MessageRowHit hit = m_host.rowPainter().hitTest(position, m_view->visualRect(model->index(row)),
                                                              model->messageAt(row), context, m_view->font());
        m_textPress.reset();
        // Only a bubble whose content is plain text can be selected by dragging; a text hit in
        // another kind of bubble does not count. A set text press also tells the swipe in
        // mouseMove that the drag began on text.
        if (bubble && bubble->content() == MessageBubble::Content::text && hit.kind == HitKind::text)
            m_textPress = position;
        // Remembered now because the timer's handler has no position to test: a long press on the
        // download button offers download options, anywhere else the action sheet.
        m_pressOnDownload = hit.kind == HitKind::attachmentDownloadButton;
    } else {
        cancelLongPress();
        m_textPress.reset();
    }
    if (event->button() == Qt::RightButton) {
        // Kept in global coordinates, which is what the menu's popup takes, and with the key
        // instead of the row number, as rows may shift before the release.
        m_secondaryPress = event->globalPosition().toPoint();
        m_secondaryKey = key;
    }
    event->accept();
    return true;
}

bool MessageListInteraction::mouseMove(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    // While a selection is being dragged each move belongs to the live text, so this comes before
    // the swipe, the hover toolbar and the tooltip.
    if (m_live->textDragging()) {
        m_live->forwardToText(QEvent::MouseMove, position, Qt::NoButton, event->buttons(), event->modifiers());
        return true;
    }
    // A drag to the left from outside the text swipes the row towards a reply.
    if ((event->buttons() & Qt::LeftButton) && m_swipe->move(position, !m_textPress)) {
        cancelLongPress();
        m_toolbar->hideNow();
        return true;
    }
    if (m_pressPosition) {
        const QPoint delta = position - *m_pressPosition;
        // The slop is a straight distance: 3 across and 4 down count as 5. The drag check below
        // uses the Manhattan length, where the same move counts as 7, so the two limits are not
        // reached at the same point.
        if (std::hypot(delta.x(), delta.y()) > MessageBubbleTimings::instance().longPressSlop) cancelLongPress();
    }
    if (m_textPress && (event->buttons() & Qt::LeftButton) &&
        (position - *m_textPress).manhattanLength() >= QApplication::startDragDistance()) {
        // Pressing and dragging over the text selects it in a live copy.
        const int row = m_host.listModel()->rowOfKey(m_pressKey);
        const QPoint start = *m_textPress;
        // Cleared before the text is opened, so one press tries this only once. If no live text
        // comes up, the move goes on as plain hovering.
        m_textPress.reset();
        cancelLongPress();
        if (row >= 0) {
            m_live->openText(row);
            if (m_live->text()) {
                m_live->setTextDragging(true);
                m_live->resetTextTarget();
                // The live text never saw the real press, so it is sent one at the point where the
                // drag began. Sent at the current position instead, the selection would miss the
                // characters already passed.
                m_live->forwardToText(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton,
                                      event->modifiers());
                m_live->forwardToText(QEvent::MouseMove, position, Qt::NoButton, event->buttons(), event->modifiers());
                return true;
            }
        }
    }

    const int row = rowAt(position);
    if (m_host.listModel()->selectionMode()) {
        // No hover toolbar while selecting.
        m_toolbar->dismiss();
        m_view->viewport()->setToolTip(QString());
        return true;
    }
    // Off the rows the key is empty, which tells the toolbar that no row is hovered and lets it
    // close after its delay.
    const QString key = row >= 0 ? m_host.listModel()->keyAt(row) : QString();
    m_toolbar->hover(key);
    // The failure reason as the failed icon's tooltip.
    QString tip;
    if (row >= 0) {
        const ChatMessage& message = m_host.listModel()->messageAt(row);
        const MessageRowHit hit =
            m_host.rowPainter().hitTest(position, m_view->visualRect(m_host.listModel()->index(row)), message,
                                        m_host.listDelegate()->contextAt(row), m_view->font());
        if (hit.kind == HitKind::failedIcon) {
            const AppLocalizations* l10n = AppLocalizations::of(m_view);
            // English stands in when the view has no localizations.
            tip = localizeFailureReason(l10n ? *l10n : AppLocalizations::forKind(AppLocalizations::Kind::En),
                                        message.ackError);
        }
    }
    // Set on each move, also when empty, so that the reason does not linger once the pointer is
    // off the icon.
    m_view->viewport()->setToolTip(tip);
    return false;
}

bool MessageListInteraction::mouseRelease(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (m_live->textDragging()) {
        // The release is forwarded while the drag is still marked as running; only then is the
        // mark taken off. The live text stays open with its selection until a later press closes
        // it.
        m_live->forwardToText(QEvent::MouseButtonRelease, position, event->button(), event->buttons(),
                              event->modifiers());
        m_live->setTextDragging(false);
        m_live->resetTextTarget();
        cancelLongPress();
        return true;
    }
    // A finished swipe uses up the release, so the row under the pointer is not tapped as well.
    if (event->button() == Qt::LeftButton && m_swipe->release()) {
        m_textPress.reset();
        cancelLongPress();
        return true;
    }
    m_textPress.reset();
    // The key is checked besides the mode because selecting may end between press and release.
    // Such a release is still swallowed here and does not turn into a tap on the row's content.
    if (m_host.listModel()->selectionMode() || !m_selectionPressKey.isEmpty()) {
        const QString pressed = std::exchange(m_selectionPressKey, QString());
        m_secondaryPress.reset();
        if (event->button() != Qt::LeftButton || pressed.isEmpty()) return true;
        const int row = rowAt(position);
        const MessageListModel* model = m_host.listModel();
        // Pressing on one row and releasing on another toggles neither.
        if (row < 0 || !model->selectionMode() || model->keyAt(row) != pressed) return true;
        if (const auto& toggle = m_host.rowActions().toggleSelection) toggle(model->messageAt(row));
        return true;
    }
    if (event->button() == Qt::RightButton) {
        showDesktopMenu();
        return true;
    }
    if (event->button() != Qt::LeftButton) return false;
    // Read before the cancel, which stops the timer. An inactive timer means the press already
    // became a long press, moved too far or was cancelled by another button, and none of these is
    // a tap.
    const bool wasArmed = m_longPress.isActive();
    cancelLongPress();
    if (wasArmed) activateAt(position);
    return true;
}

bool MessageListInteraction::mouseDoubleClick(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const int row = rowAt(position);
    if (row >= 0 && m_host.listModel()->selectionMode()) {
        // The second click of a double click toggles the row again.
        if (!m_host.listModel()->messageAt(row).isUploadPlaceholder && event->button() == Qt::LeftButton)
            m_selectionPressKey = m_host.listModel()->keyAt(row);
        return true;
    }
    if (row < 0 || event->button() != Qt::LeftButton) return false;
    const MessageListModel* model = m_host.listModel();
    const MessageRowContext context = m_host.listDelegate()->contextAt(row);
    const MessageBubble* bubble =
        m_host.rowPainter().bubble(model->messageAt(row), context, m_host.listDelegate()->rowWidth());
    if (!bubble || bubble->content() != MessageBubble::Content::text) return true;
    const MessageRowHit hit = m_host.rowPainter().hitTest(position, m_view->visualRect(model->index(row)),
                                                          model->messageAt(row), context, m_view->font());
    if (hit.kind != HitKind::text) return true;
    cancelLongPress();
    m_live->openText(row);
    if (!m_live->text()) return true;
    // The double click selects the word under the pointer.
    m_live->resetTextTarget();
    // The live text gets the whole sequence Qt sends for a double click: press, release, double
    // click, release. The buttons argument is the state after the event, hence none on both
    // releases.
    m_live->forwardToText(QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton, event->modifiers());
    m_live->forwardToText(QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton, event->modifiers());
    m_live->forwardToText(QEvent::MouseButtonDblClick, position, Qt::LeftButton, Qt::LeftButton, event->modifiers());
    m_live->forwardToText(QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton, event->modifiers());
    m_live->resetTextTarget();
    return true;
}

void MessageListInteraction::showActionSheet(const QString& key)
{
    // The sheet asks for the select-multiple action, while the desktop menu below asks for the
    // list without it.
    const QList<MessageAction> list = m_rows->actionsFor(m_host.listModel()->rowOfKey(key), true);
    if (list.isEmpty()) return;
    if (QWidget* sheet = showMessageActionSheet(m_view, list)) Q_EMIT actionSheetShown(sheet);
}

void MessageListInteraction::showDesktopMenu()
{
    // Set only by a right press on a row outside selection mode, so a right release without one
    // opens nothing. It is cleared once read: one press gives one menu, opened where the button
    // went down and not where it came up.
    if (!m_secondaryPress) return;
    const QPoint at = *m_secondaryPress;
    const QString key = m_secondaryKey;
    m_secondaryPress.reset();
    const QList<MessageAction> list =
        filterActions(m_rows->actionsFor(m_host.listModel()->rowOfKey(key), false), isMenuKind);
    QMenu* menu = buildMessageContextMenu(m_view, list);
    if (!menu) return;
    // The menu deletes itself when closed, so nothing here keeps a pointer to it. It is announced
    // before it pops up, which lets a listener reach it before it is visible.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    Q_EMIT contextMenuShown(menu);
    menu->popup(at);
}

// --- taps ----------------------------------------------------------------------------------

void MessageListInteraction::activateAt(const QPoint& position)
{
    const int row = rowAt(position);
    if (row < 0) return;
    const MessageListModel* model = m_host.listModel();
    const ChatMessage& message = model->messageAt(row);
    if (message.isUploadPlaceholder) return;
    const QString key = model->keyAt(row);
    const MessageRowContext context = m_host.listDelegate()->contextAt(row);
    // Tested at the point of release, which may differ from the press by up to the slop, so what
    // lies under the pointer now is what gets activated.
    const MessageRowHit hit =
        m_host.rowPainter().hitTest(position, m_view->visualRect(model->index(row)), message, context, m_view->font());
    switch (hit.kind) {
    case HitKind::failedIcon:
        // Only one's own message that failed can be sent again; the icon alone is not enough.
        if (message.isMe && message.status == MessageStatus::failed) Q_EMIT resendRequested(key);
        break;
    case HitKind::quote: {
        // A quote comes before a forward when a message carries both. The tap needs a target that
        // still exists, has an id, and a conversation that set the hook; otherwise it does
        // nothing.
        const std::optional<QuotedMessagePreview>& preview =
            message.quotePreview ? message.quotePreview : message.forwardPreview;
        if (preview && !preview->isDeleted && !preview->isMissing && preview->mid && m_host.rowActions().quoteTap)
            m_host.rowActions().quoteTap(*preview->mid);
        break;
    }
    case HitKind::image: {
        const MessageBubble* bubble = m_host.rowPainter().bubble(message, context, m_host.listDelegate()->rowWidth());
        if (bubble && bubble->content() == MessageBubble::Content::attachment)
            MessageBubbleView::openAttachmentImageViewer(m_view, m_rows->paramsFor(row));
        else
            MessageBubbleView::openImageViewer(m_view, m_rows->paramsFor(row));
        break;
    }
    case HitKind::attachmentTapToLoad:
    case HitKind::attachmentPreviewButton:
        openAttachmentPreview(row, position);
        break;
    case HitKind::attachmentDownloadButton:
        m_transfers->startDownload(row);
        break;
    case HitKind::mergedCard:
        MessageBubbleView::openMergedHistory(m_view, message);
        break;
    case HitKind::sticker:
        MessageBubbleView::openStickerEnlarged(m_view, hit.detail);
        break;
    case HitKind::text:
        tapText(row, position);
        break;
    case HitKind::videoPlay:
    case HitKind::voicePlay:
    case HitKind::voiceWaveform:
    case HitKind::audioPlay: {
        const QRect rowRect = m_view->visualRect(model->index(row));
        // Playback needs a real widget, so the row is opened live and the same click is passed on
        // to it. Its coordinates start at the row's corner: a click at (120, 340) on a row whose
        // corner is (0, 300) becomes (120, 40).
        if (MessageBubbleView* live = m_live->openRow(row)) live->activateAt(position - rowRect.topLeft());
        break;
    }
    default:
        break;
    }
}

void MessageListInteraction::tapText(int row, const QPoint& position)
{
    // Links, spoilers, mention chips and copy buttons live in the text's own
    // views: the click goes to the live copy laid over the row, so that one
    // click does what it says (the copy stays for selecting).
    m_live->openText(row);
    if (!m_live->text()) return;
    m_live->resetTextTarget();
    // Sent without modifiers: only the position is passed in, so a key held during the click does
    // not reach the text.
    m_live->forwardToText(QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    m_live->forwardToText(QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    m_live->resetTextTarget();
}

void MessageListInteraction::openAttachmentPreview(int row, const QPoint& position)
{
    const MessageListModel* model = m_host.listModel();
    const ChatMessage& message = model->messageAt(row);
    const MessageRowContext context = m_host.listDelegate()->contextAt(row);
    const MessageBubble* bubble = m_host.rowPainter().bubble(message, context, m_host.listDelegate()->rowWidth());
    if (!bubble) return;
    const FileAttachment attachment = bubble->attachment();
    if (!attachment.isPreviewable()) return;
    // Stays empty when the message has no media entry.
    const QString path = message.media ? message.media->path : QString();
    if (attachment.isPdf()) {
        MessageBubbleView::openPdfAttachment(m_view, attachment, path);
        return;
    }
    const QString key = model->keyAt(row);
    MessageListDelegate::RowState state = m_host.listDelegate()->rowState(key);
    if (attachment.resolvedMimeType().startsWith(u"image/")) {
        // Images open in two steps: the first tap asks for the preview inside the row, and a tap
        // once it is requested or shown opens the viewer.
        if (state.attachment.previewRequested || bubble->attachmentPreviewed()) {
            MessageBubbleView::openAttachmentImageViewer(m_view, m_rows->paramsFor(row));
            return;
        }
        state.attachment.previewRequested = true;
        // The state is a copy, so nothing changes until it is written back. The row is measured
        // again because the preview may change its height.
        if (m_host.listDelegate()->setRowState(key, state)) m_host.repaintRow(key, true);
        return;
    }
    // Text, audio and video files open their preview in a live row.
    const QRect rowRect = m_view->visualRect(model->index(row));
    MessageBubbleView* live = m_live->openRow(row);
    if (!live) return;
    // Activated before measuring, since opening the preview can change the height the live row
    // needs.
    live->activateAt(position - rowRect.topLeft());
    const int contentTop = live->bubble().contentRect().top();
    // The extra height is what the live row needs below the top of its content. With a minimum
    // height of 300 and the content at 40 that is 300 - 40 - 8 = 252; a negative result becomes 0.
    const int needed = live->minimumHeight() - contentTop - 8;
    // Read again, because opening and activating the live row may have changed the state, and
    // writing the earlier copy back would undo that.
    state = m_host.listDelegate()->rowState(key);
    state.attachment.previewRequested = true;
    state.liveExtraHeight = std::max(0, needed);
    if (m_host.listDelegate()->setRowState(key, state)) m_host.repaintRow(key, true);
}
