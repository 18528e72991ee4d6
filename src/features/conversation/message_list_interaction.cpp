#include "features/conversation/message_list_interaction.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/message_row_painter.h"
#include "features/conversation/row_swipe_gesture.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/messages/bubble/message_bubble_view.h"
#include "features/messages/bubble/selectable_message_text.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/file_attachment_view.h"
#include "features/messages/stickers/sticker_inline_store.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/file_cache_service.h"
#include "storage/task_manager.h"
#include "ui/failure_reason.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QTextEdit>
#include <QToolTip>

#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcMessageListInteraction, "MessageListInteraction")

namespace {

using HitKind = MessageBubble::HitKind;

bool isTransferring(const FileTask& task)
{
    return task.status == FileTaskStatus::preparing || task.status == FileTaskStatus::transferring;
}

} // namespace

MessageListInteraction::MessageListInteraction(MessageListView* view) : QObject(view), m_view(view)
{
    m_swipe = new RowSwipeGesture(view->viewport(), view->listDelegate());
    connect(m_swipe, &RowSwipeGesture::replyRequested, this, [this](const QString& key) {
        if (m_view->listModel()->rowOfKey(key) >= 0) Q_EMIT m_view->replyRequested(key);
    });
    m_showTimer.setSingleShot(true);
    m_hideTimer.setSingleShot(true);
    m_longPress.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, &MessageListInteraction::showHoverNow);
    connect(&m_hideTimer, &QTimer::timeout, this, &MessageListInteraction::hideHoverNow);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        const QString key = m_pressKey;
        m_pressPosition.reset();
        m_textPress.reset();
        if (!m_view->isVisible()) return;
        if (m_pressOnDownload)
            showDownloadOptions(key);
        else
            showActionSheet(key);
    });
    m_view->listDelegate()->setOnAttachmentShown([this](const QString& key) { resolveAttachment(key); });
    m_transferThrottle.setSingleShot(true);
    m_transferThrottle.setInterval(1000);
    connect(&m_transferThrottle, &QTimer::timeout, this, &MessageListInteraction::refreshTransfers);
    connect(&TaskManager::instance(), &TaskManager::changed, this, &MessageListInteraction::onTransfersChanged);
    connect(&SettingsService::instance(), &SettingsService::changed, this, &MessageListInteraction::refreshEnvironment);
    connect(&AuthState::instance(), &AuthState::changed, this, &MessageListInteraction::refreshEnvironment);
    // Pictures decode and stickers resolve after the first paint.
    connect(&BubbleMediaStore::instance(), &BubbleMediaStore::changed, m_view->viewport(),
            qOverload<>(&QWidget::update));
    connect(&StickerInlineStore::instance(), &StickerInlineStore::changed, this, [this] {
        // A resolved code changes the text's layout.
        m_view->rowPainter().clear();
        m_view->listDelegate()->clearCache();
        m_view->relayoutRows();
    });
    connect(m_view->listModel(), &QAbstractItemModel::modelReset, this, &MessageListInteraction::placeLiveViews);
    connect(m_view->listModel(), &QAbstractItemModel::rowsInserted, this, [this] {
        refreshTransfers();
        placeLiveViews();
    });
    connect(m_view->listModel(), &QAbstractItemModel::dataChanged, this, &MessageListInteraction::placeLiveViews);
    refreshEnvironment();
}

MessageListInteraction::~MessageListInteraction()
{
    m_showTimer.stop();
    m_hideTimer.stop();
    m_longPress.stop();
    if (m_menu) m_menu->deleteLater();
}

QWidget* MessageListInteraction::hoverMenu() const
{
    return m_menu;
}

MessageBubbleView* MessageListInteraction::liveRow() const
{
    return m_live;
}

SelectableMessageText* MessageListInteraction::liveText() const
{
    return m_liveText;
}

int MessageListInteraction::rowAt(const QPoint& position) const
{
    const QModelIndex index = m_view->indexAt(position);
    return index.isValid() ? index.row() : -1;
}

void MessageListInteraction::refreshEnvironment()
{
    MessageBubble::Environment env = MessageBubble::Environment::current(m_view);
    const MessageDisplayStyle style = messageDisplayStyleFrom(
        SettingsService::instance().getValue<QString>(QStringLiteral("messageDisplayStyle"), QStringLiteral("bubble")));
    if (m_view->rowPainter().setEnvironment(env, style)) {
        m_view->listDelegate()->clearCache();
        m_view->relayoutRows();
        if (m_live) m_live->setEnvironment(env);
        // The selectable copy follows the painted text; a new look drops it.
        closeLiveText();
    }
}

// --- parameters and actions --------------------------------------------------------

MessageBubbleParams MessageListInteraction::paramsFor(int row) const
{
    MessageListModel* model = m_view->listModel();
    const ChatMessage& message = model->messageAt(row);
    const MessageRowContext context = m_view->listDelegate()->contextAt(row);
    MessageDisplayStyle style = MessageDisplayStyle::bubble;
    if (auto* painter = dynamic_cast<BubbleRowPainter*>(&m_view->rowPainter())) style = painter->displayStyle();
    MessageBubbleParams params = BubbleRowPainter::paramsFor(message, context, style);
    // The room's pictures, so the viewer pages from this one to the others.
    if (const ImageGalleryState& gallery = m_view->gallery(); !gallery.items.isEmpty()) {
        params.galleryItems = gallery.items;
        params.galleryIndex = gallery.index.value(imageGalleryKey(message), 0);
    }
    const MessageListView::RowActions& hooks = m_view->rowActions();
    QPointer<MessageListView> view(m_view);
    const QString key = context.key;
    params.onReply = [view, key](const ChatMessage&) {
        if (view) Q_EMIT view->replyRequested(key);
    };
    params.onForward = [hooks](const ChatMessage& m) {
        if (hooks.forward) hooks.forward(m);
    };
    params.onRecall = [hooks](const ChatMessage& m) {
        if (hooks.recall) hooks.recall(m);
    };
    params.canRecall = hooks.recall && hooks.canRecall && hooks.canRecall(message);
    if (hooks.deleteLocally && message.isMe && !message.mid && !message.isDeleted &&
        (message.status == MessageStatus::failed || message.status == MessageStatus::pending))
        params.onDelete = hooks.deleteLocally;
    params.onQuoteTap = hooks.quoteTap;
    if (message.isMe && message.status == MessageStatus::failed)
        params.onRetry = [view, key] {
            if (view) Q_EMIT view->resendRequested(key);
        };
    if (hooks.enterSelection && !params.selectionMode)
        params.onEnterSelectionMode = [hooks, message] { hooks.enterSelection(message); };
    if (hooks.togglePin && message.mid) params.onTogglePin = [hooks, message] { hooks.togglePin(message); };
    if (hooks.toggleEssence && message.mid && params.essenceEnabled)
        params.onToggleEssence = [hooks, message] { hooks.toggleEssence(message); };
    return params;
}

MessageActionContext MessageListInteraction::actionContext(const ChatMessage& message, bool withSelectMultiple) const
{
    MessageActionContext context;
    if (auto* painter = dynamic_cast<BubbleRowPainter*>(&m_view->rowPainter())) {
        context.l10n = painter->environment().l10n;
        context.errorColor = painter->environment().theme.error;
    } else {
        context.l10n = AppLocalizations::of(m_view);
        context.errorColor = MessageTheme::of(m_view).error;
    }
    context.withSelectMultiple = withSelectMultiple;
    if (const std::optional<UserProfile>& profile = AuthState::instance().profile())
        context.viewerStat = profile->normalizedStat();
    QPointer<MessageListView> view(m_view);
    context.copy = [view, message] {
        if (view) copyMessageText(view, message);
    };
    context.viewOriginal = [view, message] {
        if (view) showRecalledOriginalDialog(view, message);
    };
    return context;
}

QList<MessageAction> MessageListInteraction::actionsFor(int row, bool withSelectMultiple) const
{
    if (row < 0 || row >= m_view->listModel()->rowCount()) return {};
    const MessageBubbleParams params = paramsFor(row);
    if (params.message.isUploadPlaceholder) return {};
    return buildMessageActions(params, actionContext(params.message, withSelectMultiple));
}

// --- hover toolbar -------------------------------------------------------------------

void MessageListInteraction::scheduleShow(const QString& key)
{
    const int row = m_view->listModel()->rowOfKey(key);
    if (row < 0 || m_view->listModel()->messageAt(row).isUploadPlaceholder) return;
    m_hideTimer.stop();
    m_showTimer.stop();
    if (m_menu && m_menuKey != key) hideHoverNow();
    if (MessageBubbleView* other = MessageBubbleView::openHoverMenuOwner()) other->hideHoverActionsImmediately();
    m_pendingKey = key;
    m_showTimer.start(MessageBubbleTimings::instance().hoverShowMs);
}

void MessageListInteraction::scheduleHide()
{
    m_showTimer.stop();
    m_hideTimer.stop();
    m_hideTimer.start(MessageBubbleTimings::instance().hoverHideMs);
}

void MessageListInteraction::showHoverNow()
{
    m_hideTimer.stop();
    if (m_menu && m_menuKey == m_pendingKey) return;
    const int row = m_view->listModel()->rowOfKey(m_pendingKey);
    QWidget* overlay = m_view->window();
    if (row < 0 || !overlay || !m_view->isVisible()) return;
    const QList<MessageAction> list = filterActions(actionsFor(row, false), isHoverKind);
    if (list.isEmpty()) return;
    if (m_menu) hideHoverNow();
    auto* menu = new MessageHoverActionMenu(list, m_view->listModel()->messageAt(row).id, overlay);
    connect(menu, &MessageHoverActionMenu::entered, this, [this] {
        m_showTimer.stop();
        m_hideTimer.stop();
    });
    connect(menu, &MessageHoverActionMenu::left, this, &MessageListInteraction::scheduleHide);
    m_menu = menu;
    m_menuKey = m_pendingKey;
    placeHoverMenu();
    menu->show();
    menu->raise();
}

void MessageListInteraction::placeHoverMenu()
{
    if (!m_menu) return;
    const int row = m_view->listModel()->rowOfKey(m_menuKey);
    if (row < 0) {
        hideHoverNow();
        return;
    }
    const QModelIndex index = m_view->listModel()->index(row);
    const QRect rowRect = m_view->visualRect(index);
    if (!rowRect.intersects(m_view->viewport()->rect())) {
        hideHoverNow();
        return;
    }
    QRect body = rowRect;
    const MessageRowContext context = m_view->listDelegate()->contextAt(row);
    if (const MessageBubble* bubble = m_view->rowPainter().bubble(m_view->listModel()->messageAt(row), context,
                                                                  m_view->listDelegate()->rowWidth()))
        body = bubble->bodyRect().translated(rowRect.topLeft());
    QWidget* overlay = m_menu->parentWidget();
    const QRect inOverlay(m_view->viewport()->mapTo(overlay, body.topLeft()), body.size());
    m_menu->move(hoverMenuPosition(inOverlay, overlay->size(), hoverMenuWidth(m_menu->actions())));
}

void MessageListInteraction::hideHoverNow()
{
    m_showTimer.stop();
    m_hideTimer.stop();
    if (m_menu) {
        m_menu->hide();
        m_menu->deleteLater();
    }
    m_menu = nullptr;
    m_menuKey.clear();
}

void MessageListInteraction::pointerLeft()
{
    if (!m_hoveredKey.isEmpty()) scheduleHide();
    m_hoveredKey.clear();
    QToolTip::hideText();
}

// --- pointer -----------------------------------------------------------------------------

void MessageListInteraction::cancelLongPress()
{
    m_longPress.stop();
    m_pressPosition.reset();
}

bool MessageListInteraction::mousePress(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const int row = rowAt(position);
    // A press anywhere else ends a text selection.
    if (m_liveText) closeLiveText();
    m_swipe->cancel();
    if (row < 0) {
        cancelLongPress();
        return false;
    }
    const MessageListModel* model = m_view->listModel();
    if (model->messageAt(row).isUploadPlaceholder) return true;
    const QString key = model->keyAt(row);
    if (model->selectionMode()) {
        // A row being selected does not act on its content: a press and a
        // release on the same row toggle it.
        cancelLongPress();
        m_textPress.reset();
        m_secondaryPress.reset();
        m_selectionPressKey = event->button() == Qt::LeftButton ? key : QString();
        event->accept();
        return true;
    }
    if (event->buttons() == Qt::LeftButton && event->button() == Qt::LeftButton) {
        // A recalled message has nothing to reply to: it does not swipe.
        if (!model->messageAt(row).isDeleted) m_swipe->press(key, position);
        m_pressPosition = position;
        m_pressKey = key;
        m_longPress.start(MessageBubbleTimings::instance().longPressMs);
        const MessageRowContext context = m_view->listDelegate()->contextAt(row);
        const MessageBubble* bubble =
            m_view->rowPainter().bubble(model->messageAt(row), context, m_view->listDelegate()->rowWidth());
        const MessageRowHit hit = m_view->rowPainter().hitTest(position, m_view->visualRect(model->index(row)),
                                                               model->messageAt(row), context, m_view->font());
        m_textPress.reset();
        if (bubble && bubble->content() == MessageBubble::Content::text && hit.kind == HitKind::text)
            m_textPress = position;
        m_pressOnDownload = hit.kind == HitKind::attachmentDownloadButton;
    } else {
        cancelLongPress();
        m_textPress.reset();
    }
    if (event->button() == Qt::RightButton) {
        m_secondaryPress = event->globalPosition().toPoint();
        m_secondaryKey = key;
    }
    event->accept();
    return true;
}

bool MessageListInteraction::mouseMove(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (m_textDragging) {
        forwardToLiveText(QEvent::MouseMove, position, Qt::NoButton, event->buttons(), event->modifiers());
        return true;
    }
    // A drag to the left from outside the text swipes the row towards a reply.
    if ((event->buttons() & Qt::LeftButton) && m_swipe->move(position, !m_textPress)) {
        cancelLongPress();
        hideHoverNow();
        return true;
    }
    if (m_pressPosition) {
        const QPoint delta = position - *m_pressPosition;
        if (std::hypot(delta.x(), delta.y()) > MessageBubbleTimings::instance().longPressSlop) cancelLongPress();
    }
    if (m_textPress && (event->buttons() & Qt::LeftButton) &&
        (position - *m_textPress).manhattanLength() >= QApplication::startDragDistance()) {
        // Pressing and dragging over the text selects it in a live copy.
        const int row = m_view->listModel()->rowOfKey(m_pressKey);
        const QPoint start = *m_textPress;
        m_textPress.reset();
        cancelLongPress();
        if (row >= 0) {
            openLiveText(row);
            if (m_liveText) {
                m_textDragging = true;
                m_textTarget = nullptr;
                forwardToLiveText(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, event->modifiers());
                forwardToLiveText(QEvent::MouseMove, position, Qt::NoButton, event->buttons(), event->modifiers());
                return true;
            }
        }
    }

    const int row = rowAt(position);
    if (m_view->listModel()->selectionMode()) {
        // No hover toolbar while selecting.
        hideHoverNow();
        m_hoveredKey.clear();
        m_view->viewport()->setToolTip(QString());
        return true;
    }
    const QString key = row >= 0 ? m_view->listModel()->keyAt(row) : QString();
    if (key != m_hoveredKey) {
        if (!m_hoveredKey.isEmpty()) scheduleHide();
        m_hoveredKey = key;
        if (!key.isEmpty()) scheduleShow(key);
    }
    // The failure reason as the failed icon's tooltip.
    QString tip;
    if (row >= 0) {
        const ChatMessage& message = m_view->listModel()->messageAt(row);
        const MessageRowHit hit =
            m_view->rowPainter().hitTest(position, m_view->visualRect(m_view->listModel()->index(row)), message,
                                         m_view->listDelegate()->contextAt(row), m_view->font());
        if (hit.kind == HitKind::failedIcon) {
            const AppLocalizations* l10n = AppLocalizations::of(m_view);
            tip = localizeFailureReason(l10n ? *l10n : AppLocalizations::forKind(AppLocalizations::Kind::En),
                                        message.ackError);
        }
    }
    m_view->viewport()->setToolTip(tip);
    return false;
}

bool MessageListInteraction::mouseRelease(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (m_textDragging) {
        forwardToLiveText(QEvent::MouseButtonRelease, position, event->button(), event->buttons(), event->modifiers());
        m_textDragging = false;
        m_textTarget = nullptr;
        cancelLongPress();
        return true;
    }
    if (event->button() == Qt::LeftButton && m_swipe->release()) {
        m_textPress.reset();
        cancelLongPress();
        return true;
    }
    m_textPress.reset();
    if (m_view->listModel()->selectionMode() || !m_selectionPressKey.isEmpty()) {
        const QString pressed = std::exchange(m_selectionPressKey, QString());
        m_secondaryPress.reset();
        if (event->button() != Qt::LeftButton || pressed.isEmpty()) return true;
        const int row = rowAt(position);
        const MessageListModel* model = m_view->listModel();
        if (row < 0 || !model->selectionMode() || model->keyAt(row) != pressed) return true;
        if (const auto& toggle = m_view->rowActions().toggleSelection) toggle(model->messageAt(row));
        return true;
    }
    if (event->button() == Qt::RightButton) {
        showDesktopMenu();
        return true;
    }
    if (event->button() != Qt::LeftButton) return false;
    const bool wasArmed = m_longPress.isActive();
    cancelLongPress();
    if (wasArmed) activateAt(position);
    return true;
}

bool MessageListInteraction::mouseDoubleClick(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const int row = rowAt(position);
    if (row >= 0 && m_view->listModel()->selectionMode()) {
        // The second click of a double click toggles the row again.
        if (!m_view->listModel()->messageAt(row).isUploadPlaceholder && event->button() == Qt::LeftButton)
            m_selectionPressKey = m_view->listModel()->keyAt(row);
        return true;
    }
    if (row < 0 || event->button() != Qt::LeftButton) return false;
    const MessageListModel* model = m_view->listModel();
    const MessageRowContext context = m_view->listDelegate()->contextAt(row);
    const MessageBubble* bubble =
        m_view->rowPainter().bubble(model->messageAt(row), context, m_view->listDelegate()->rowWidth());
    if (!bubble || bubble->content() != MessageBubble::Content::text) return true;
    const MessageRowHit hit = m_view->rowPainter().hitTest(position, m_view->visualRect(model->index(row)),
                                                           model->messageAt(row), context, m_view->font());
    if (hit.kind != HitKind::text) return true;
    cancelLongPress();
    openLiveText(row);
    if (!m_liveText) return true;
    // The double click selects the word under the pointer.
    m_textTarget = nullptr;
    forwardToLiveText(QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton, event->modifiers());
    forwardToLiveText(QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton, event->modifiers());
    forwardToLiveText(QEvent::MouseButtonDblClick, position, Qt::LeftButton, Qt::LeftButton, event->modifiers());
    forwardToLiveText(QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton, event->modifiers());
    m_textTarget = nullptr;
    return true;
}

void MessageListInteraction::showActionSheet(const QString& key)
{
    const QList<MessageAction> list = actionsFor(m_view->listModel()->rowOfKey(key), true);
    if (list.isEmpty()) return;
    if (QWidget* sheet = showMessageActionSheet(m_view, list)) Q_EMIT actionSheetShown(sheet);
}

void MessageListInteraction::showDesktopMenu()
{
    if (!m_secondaryPress) return;
    const QPoint at = *m_secondaryPress;
    const QString key = m_secondaryKey;
    m_secondaryPress.reset();
    const QList<MessageAction> list = filterActions(actionsFor(m_view->listModel()->rowOfKey(key), false), isMenuKind);
    QMenu* menu = buildMessageContextMenu(m_view, list);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    Q_EMIT contextMenuShown(menu);
    menu->popup(at);
}

// --- taps ----------------------------------------------------------------------------------

void MessageListInteraction::activateAt(const QPoint& position)
{
    const int row = rowAt(position);
    if (row < 0) return;
    const MessageListModel* model = m_view->listModel();
    const ChatMessage& message = model->messageAt(row);
    if (message.isUploadPlaceholder) return;
    const QString key = model->keyAt(row);
    const MessageRowContext context = m_view->listDelegate()->contextAt(row);
    const MessageRowHit hit =
        m_view->rowPainter().hitTest(position, m_view->visualRect(model->index(row)), message, context, m_view->font());
    switch (hit.kind) {
    case HitKind::failedIcon:
        if (message.isMe && message.status == MessageStatus::failed) Q_EMIT m_view->resendRequested(key);
        break;
    case HitKind::quote: {
        const std::optional<QuotedMessagePreview>& preview =
            message.quotePreview ? message.quotePreview : message.forwardPreview;
        if (preview && !preview->isDeleted && !preview->isMissing && preview->mid && m_view->rowActions().quoteTap)
            m_view->rowActions().quoteTap(*preview->mid);
        break;
    }
    case HitKind::image: {
        const MessageBubble* bubble = m_view->rowPainter().bubble(message, context, m_view->listDelegate()->rowWidth());
        if (bubble && bubble->content() == MessageBubble::Content::attachment)
            MessageBubbleView::openAttachmentImageViewer(m_view, paramsFor(row));
        else
            MessageBubbleView::openImageViewer(m_view, paramsFor(row));
        break;
    }
    case HitKind::attachmentTapToLoad:
    case HitKind::attachmentPreviewButton:
        openAttachmentPreview(row, position);
        break;
    case HitKind::attachmentDownloadButton:
        startDownload(row);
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
        if (MessageBubbleView* live = openLiveRow(row)) live->activateAt(position - rowRect.topLeft());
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
    openLiveText(row);
    if (!m_liveText) return;
    m_textTarget = nullptr;
    forwardToLiveText(QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    forwardToLiveText(QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    m_textTarget = nullptr;
}

void MessageListInteraction::openAttachmentPreview(int row, const QPoint& position)
{
    const MessageListModel* model = m_view->listModel();
    const ChatMessage& message = model->messageAt(row);
    const MessageRowContext context = m_view->listDelegate()->contextAt(row);
    const MessageBubble* bubble = m_view->rowPainter().bubble(message, context, m_view->listDelegate()->rowWidth());
    if (!bubble) return;
    const FileAttachment attachment = bubble->attachment();
    if (!attachment.isPreviewable()) return;
    const QString path = message.media ? message.media->path : QString();
    if (attachment.isPdf()) {
        MessageBubbleView::openPdfAttachment(m_view, attachment, path);
        return;
    }
    const QString key = model->keyAt(row);
    MessageListDelegate::RowState state = m_view->listDelegate()->rowState(key);
    if (attachment.resolvedMimeType().startsWith(u"image/")) {
        if (state.attachment.previewRequested || bubble->attachmentPreviewed()) {
            MessageBubbleView::openAttachmentImageViewer(m_view, paramsFor(row));
            return;
        }
        state.attachment.previewRequested = true;
        if (m_view->listDelegate()->setRowState(key, state)) updateRow(key, true);
        return;
    }
    // Text, audio and video files open their preview in a live row.
    const QRect rowRect = m_view->visualRect(model->index(row));
    MessageBubbleView* live = openLiveRow(row);
    if (!live) return;
    live->activateAt(position - rowRect.topLeft());
    const int contentTop = live->bubble().contentRect().top();
    const int needed = live->minimumHeight() - contentTop - 8;
    state = m_view->listDelegate()->rowState(key);
    state.attachment.previewRequested = true;
    state.liveExtraHeight = std::max(0, needed);
    if (m_view->listDelegate()->setRowState(key, state)) updateRow(key, true);
}

// --- transfers -------------------------------------------------------------------------------

void MessageListInteraction::startDownload(int row)
{
    const MessageListModel* model = m_view->listModel();
    const ChatMessage& message = model->messageAt(row);
    const QString key = model->keyAt(row);
    if (m_downloads.contains(key) || m_saving.contains(key)) return;
    const MessageRowContext context = m_view->listDelegate()->contextAt(row);
    const MessageBubble* bubble = m_view->rowPainter().bubble(message, context, m_view->listDelegate()->rowWidth());
    if (!bubble) return;
    const FileAttachment attachment = bubble->attachment();
    Download download;
    for (const FileTask& task : TaskManager::instance().tasks())
        download.knownTasks.insert(task.id);
    download.fileName = safeAttachmentBaseName(attachment.fileName);
    download.fileSize = attachment.fileSize;
    m_downloads.insert(key, download);
    setRowDownloading(key, true);
    QPointer<MessageListInteraction> self(this);
    MessageBubbleView::startAttachmentDownload(m_view, attachment, message.media ? message.media->path : QString(),
                                               [self, key] {
                                                   if (!self) return;
                                                   self->m_downloads.remove(key);
                                                   self->setRowDownloading(key, false);
                                               });
}

void MessageListInteraction::showDownloadOptions(const QString& key)
{
    // Nothing while the file is downloading or being saved.
    if (m_downloads.contains(key) || m_saving.contains(key)) return;
    QPointer<MessageListInteraction> self(this);
    showAttachmentDownloadOptions(
        m_view,
        [self, key] {
            if (!self) return;
            if (const int row = self->m_view->listModel()->rowOfKey(key); row >= 0) self->startDownload(row);
        },
        [self, key] {
            if (self) self->saveToLocal(key);
        });
}

void MessageListInteraction::saveToLocal(const QString& key)
{
    const MessageListModel* model = m_view->listModel();
    const int row = model->rowOfKey(key);
    if (row < 0 || m_downloads.contains(key) || m_saving.contains(key)) return;
    const ChatMessage& message = model->messageAt(row);
    const MessageBubble* bubble = m_view->rowPainter().bubble(message, m_view->listDelegate()->contextAt(row),
                                                              m_view->listDelegate()->rowWidth());
    if (!bubble) return;
    const QString path = message.media ? message.media->path : QString();
    const bool remote = path.startsWith(u"http://") || path.startsWith(u"https://");
    m_saving.insert(key);
    setRowDownloading(key, true);
    QPointer<MessageListInteraction> self(this);
    saveAttachmentToLocal(m_view, bubble->attachment(), remote ? path : QString(), [self, key] {
        if (!self) return;
        self->m_saving.remove(key);
        self->setRowDownloading(key, false);
    });
}

void MessageListInteraction::setRowDownloading(const QString& key, bool downloading)
{
    MessageListDelegate* delegate = m_view->listDelegate();
    MessageListDelegate::RowState state = delegate->rowState(key);
    state.attachment.downloading = downloading;
    state.attachment.downloadProgress.reset();
    if (delegate->setRowState(key, state)) updateRow(key, false);
}

void MessageListInteraction::onTransfersChanged()
{
    QStringList states;
    for (const FileTask& task : TaskManager::instance().tasks())
        states << task.id + u':' + QString::number(int(task.status));
    if (states != m_transferStates) {
        m_transferThrottle.stop();
        refreshTransfers();
        return;
    }
    if (!m_transferThrottle.isActive()) m_transferThrottle.start();
}

void MessageListInteraction::refreshTransfers()
{
    m_transferStates.clear();
    for (const FileTask& task : TaskManager::instance().tasks())
        m_transferStates << task.id + u':' + QString::number(int(task.status));
    MessageListModel* model = m_view->listModel();
    MessageListDelegate* delegate = m_view->listDelegate();
    const QList<FileTask>& tasks = TaskManager::instance().tasks();

    // Uploads: the first task of the row's client id.
    QHash<QString, FileTask> uploads;
    for (const FileTask& task : tasks) {
        if (task.type != FileTaskType::upload || !task.clientMid || uploads.contains(*task.clientMid)) continue;
        if (model->rowOfKey(*task.clientMid) >= 0) uploads.insert(*task.clientMid, task);
    }
    QSet<QString> keys = m_uploadKeys;
    for (auto it = uploads.cbegin(); it != uploads.cend(); ++it)
        keys.insert(it.key());
    for (const QString& key : std::as_const(keys)) {
        MessageListDelegate::RowState state = delegate->rowState(key);
        state.uploadTask = uploads.contains(key) ? std::optional(uploads.value(key)) : std::nullopt;
        if (delegate->setRowState(key, state)) updateRow(key, false);
    }
    m_uploadKeys = QSet<QString>(uploads.keyBegin(), uploads.keyEnd());

    // Downloads started from a file card: the new download task of that file.
    for (auto it = m_downloads.begin(); it != m_downloads.end(); ++it) {
        Download& download = *it;
        std::optional<FileTask> found;
        for (const FileTask& task : tasks) {
            if (task.type != FileTaskType::download) continue;
            if (download.taskId ? task.id == *download.taskId
                                : !download.knownTasks.contains(task.id) && task.fileName == download.fileName) {
                found = task;
                break;
            }
        }
        if (!found) continue;
        download.taskId = found->id;
        std::optional<double> progress = found->progress();
        if (!progress && download.fileSize && *download.fileSize > 0)
            progress = std::clamp(double(found->bytesTransferred) / double(*download.fileSize), 0.0, 1.0);
        MessageListDelegate::RowState state = delegate->rowState(it.key());
        state.attachment.downloading = isTransferring(*found);
        state.attachment.downloadProgress = state.attachment.downloading ? progress : std::nullopt;
        if (delegate->setRowState(it.key(), state)) updateRow(it.key(), false);
    }
}

void MessageListInteraction::resolveAttachment(const QString& key)
{
    const int row = m_view->listModel()->rowOfKey(key);
    if (row < 0) return;
    const ChatMessage& message = m_view->listModel()->messageAt(row);
    const MessageBubble* bubble = m_view->rowPainter().bubble(message, m_view->listDelegate()->contextAt(row),
                                                              m_view->listDelegate()->rowWidth());
    if (!bubble) return;
    const FileAttachment attachment = bubble->attachment();
    const QString path = message.media ? message.media->path : QString();
    // An own file not uploaded yet has a local path (or pasted data's name) and
    // no hash: nothing about it is asked of the server.
    if (message.isMe && message.media && !message.media->fileHash &&
        (QDir::isAbsolutePath(path) || path.startsWith(u"clipboard_")))
        return;
    const QString url = path.startsWith(u"http://") || path.startsWith(u"https://") ? path : QString();
    // The server fills in what the message did not carry; a cached copy lets
    // the card preview without a download.
    [](QPointer<MessageListInteraction> self, QString key, FileAttachment attachment,
       QString url) -> QCoro::Task<void> {
        try {
            if (!attachment.fileHash.isEmpty() && attachmentNeedsMetadata(attachment)) {
                const std::optional<FileAttachment> fetched =
                    co_await OvApiClient::instance().files().getFileMetadata(attachment.fileHash);
                if (!self) co_return;
                if (fetched) {
                    MessageListDelegate::RowState state = self->m_view->listDelegate()->rowState(key);
                    state.attachment.enriched = mergeFetchedMetadata(attachment, *fetched);
                    if (self->m_view->listDelegate()->setRowState(key, state)) self->updateRow(key, true);
                }
            }
            if (url.isEmpty()) url = co_await OvApiClient::instance().files().getFileUrl(attachment.fileHash);
            const std::optional<QString> cached = co_await FileCacheService::instance().getFileFromCache(url);
            if (!self || !cached) co_return;
            MessageListDelegate::RowState state = self->m_view->listDelegate()->rowState(key);
            state.attachment.hasCachedCopy = true;
            if (self->m_view->listDelegate()->setRowState(key, state)) self->updateRow(key, true);
        } catch (const std::exception& error) {
            qCWarning(lcMessageListInteraction) << "check local cache failed" << error.what();
        }
    }(this, key, attachment, url);
}

void MessageListInteraction::updateRow(const QString& key, bool relayout)
{
    const int row = m_view->listModel()->rowOfKey(key);
    if (row < 0) return;
    if (relayout) {
        m_view->relayoutRows();
        return;
    }
    // Only this row is painted again.
    m_view->viewport()->update(m_view->visualRect(m_view->listModel()->index(row)));
}

// --- live rows -------------------------------------------------------------------------------

MessageBubbleView* MessageListInteraction::openLiveRow(int row)
{
    const QString key = m_view->listModel()->keyAt(row);
    if (m_live && m_liveKey == key) return m_live;
    closeLiveRow();
    auto* live = new MessageBubbleView(paramsFor(row), m_view->viewport());
    live->setObjectName(QStringLiteral("liveMessageRow"));
    if (auto* painter = dynamic_cast<BubbleRowPainter*>(&m_view->rowPainter()))
        live->setEnvironment(painter->environment());
    MessageBubble::AttachmentVisual visual = m_view->listDelegate()->rowState(key).attachment;
    live->bubble().setAttachmentVisual(visual);
    live->installEventFilter(this);
    m_live = live;
    m_liveKey = key;
    m_liveRevision = m_view->listModel()->revisionAt(row);
    placeLiveViews();
    live->show();
    return live;
}

void MessageListInteraction::closeLiveRow()
{
    if (m_live) {
        m_live->hide();
        m_live->deleteLater();
    }
    m_live = nullptr;
    const QString key = m_liveKey;
    m_liveKey.clear();
    if (!key.isEmpty()) {
        MessageListDelegate::RowState state = m_view->listDelegate()->rowState(key);
        if (state.liveExtraHeight != 0) {
            state.liveExtraHeight = 0;
            if (m_view->listDelegate()->setRowState(key, state)) updateRow(key, true);
        }
    }
}

void MessageListInteraction::openLiveText(int row)
{
    closeLiveText();
    const MessageListModel* model = m_view->listModel();
    const ChatMessage& message = model->messageAt(row);
    auto* painter = dynamic_cast<BubbleRowPainter*>(&m_view->rowPainter());
    if (!painter) return;
    const MessageBubble::Environment& env = painter->environment();
    const QString key = model->keyAt(row);
    QPointer<MessageListInteraction> self(this);
    auto* text = new SelectableMessageText(
        message.text, env.markdownEnabled, env.theme, env.theme.onSurface,
        [self, key] {
            if (!self) return QList<MessageAction>{};
            return self->actionsFor(self->m_view->listModel()->rowOfKey(key), false);
        },
        m_view->viewport());
    connect(text, &SelectableMessageText::menuShown, this, &MessageListInteraction::contextMenuShown);
    m_liveText = text;
    m_liveTextKey = key;
    m_liveTextRevision = model->revisionAt(row);
    placeLiveViews();
    text->show();
    text->settle();
}

void MessageListInteraction::closeLiveText()
{
    if (m_liveText) {
        m_liveText->hide();
        m_liveText->deleteLater();
    }
    m_liveText = nullptr;
    m_liveTextKey.clear();
    m_textDragging = false;
    m_textTarget = nullptr;
}

void MessageListInteraction::placeLiveViews()
{
    if (m_view->listModel()->selectionMode() && (m_menu || m_live || m_liveText || m_longPress.isActive())) {
        // Selecting acts on whole rows: the toolbar, a pending long press and
        // the live views over a row go.
        cancelLongPress();
        hideHoverNow();
        closeLiveText();
        closeLiveRow();
        return;
    }
    placeHoverMenu();
    MessageListModel* model = m_view->listModel();
    MessageListDelegate* delegate = m_view->listDelegate();
    const QRect visible = m_view->viewport()->rect();
    if (m_live) {
        const int row = model->rowOfKey(m_liveKey);
        if (row < 0) {
            closeLiveRow();
        } else {
            if (model->revisionAt(row) != m_liveRevision) {
                m_liveRevision = model->revisionAt(row);
                m_live->setParams(paramsFor(row));
            }
            const QRect rect = m_view->visualRect(model->index(row));
            // A playing row keeps its player while scrolled away; it is only hidden.
            m_live->setGeometry(QRect(rect.left(), rect.top(), delegate->rowWidth(), rect.height()));
            m_live->setVisible(rect.intersects(visible));
        }
    }
    if (m_liveText) {
        const int row = model->rowOfKey(m_liveTextKey);
        const QRect rect = row >= 0 ? m_view->visualRect(model->index(row)) : QRect();
        const MessageBubble* bubble =
            row >= 0
                ? m_view->rowPainter().bubble(model->messageAt(row), delegate->contextAt(row), delegate->rowWidth())
                : nullptr;
        // The copy goes away when the row scrolls out of view or its text changes.
        if (!bubble || !rect.intersects(visible) || bubble->content() != MessageBubble::Content::text ||
            model->revisionAt(row) != m_liveTextRevision) {
            closeLiveText();
            return;
        }
        const QRect content = bubble->contentRect().translated(rect.topLeft());
        const int width = std::max(content.width(), bubble->textLayoutWidth());
        m_liveText->setGeometry(QRect(content.topLeft(), QSize(width, std::max(content.height(), 1))));
    }
}

void MessageListInteraction::forwardToLiveText(QEvent::Type type, const QPoint& position, Qt::MouseButton button,
                                               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!m_liveText) return;
    QWidget* viewport = m_view->viewport();
    if (!m_textTarget) {
        const QPoint inText = m_liveText->mapFrom(viewport, position);
        QWidget* target = m_liveText->childAt(inText);
        if (!target) {
            const QList<QTextEdit*> views = m_liveText->textViews();
            if (views.isEmpty()) return;
            target = views.first()->viewport();
        }
        m_textTarget = target;
    }
    QWidget* target = m_textTarget;
    const QPointF local = target->mapFrom(viewport, position);
    const QPointF global = viewport->mapToGlobal(QPointF(position));
    // The copy takes the keyboard focus like a pressed text does (Ctrl+C copies).
    if (type == QEvent::MouseButtonPress) target->setFocus(Qt::MouseFocusReason);
    QMouseEvent forwarded(type, local, local, global, button, buttons, modifiers);
    QCoreApplication::sendEvent(target, &forwarded);
}

bool MessageListInteraction::eventFilter(QObject* watched, QEvent* event)
{
    // The live row has its own hover toolbar: the list's closes when the pointer enters it.
    // The type goes first: a row being destroyed still sends events, and reading
    // m_live for those would downcast a half-destroyed widget.
    if (event->type() == QEvent::Enter && watched == m_live) {
        hideHoverNow();
        m_hoveredKey.clear();
    }
    return QObject::eventFilter(watched, event);
}
