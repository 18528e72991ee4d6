/*
 * Hosts one message bubble as a widget: it lays the bubble out at the widget's width, paints it,
 * and turns mouse input into menus, media players, viewers and downloads. The bubble does the
 * geometry and hit testing, while the view owns the timers, the entrance animation and the one
 * live child placed over the content. A layout is kept until the width changes or m_laidOutWidth
 * is set to -1, so a change of content or environment must reset it before calling relayout().
 * Network and file work runs in coroutines that write their results back into the bubble's
 * attachment state. All views share one hover menu owner, so opening a menu on one closes it on
 * another.
 */
#include "features/messages/bubble/message_bubble_view.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/messages/bubble/redirect_history_sheet.h"
#include "features/messages/bubble/redirect_names.h"
#include "features/messages/media/attachment_download_actions.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/audio_player.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/exif_reader.h"
#include "features/messages/media/file_attachment_view.h"
#include "features/messages/media/image_lightbox.h"
#include "features/messages/media/mpv_player.h"
#include "features/messages/media/video_viewer.h"
#include "features/messages/media/voice_message_bubble.h"
#include "features/messages/rich_text_host.h"
#include "features/messages/stickers/sticker_image.h"
#include "features/messages/stickers/sticker_inline_store.h"
#include "session/auth_state.h"
#include "storage/file_cache_service.h"
#include "storage/file_service.h"
#include "storage/task_manager.h"
#include "ui/failure_reason.h"
#include "ui/orvane_snackbar_service.h"

#include <QEasingCurve>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

Q_LOGGING_CATEGORY(lcMessageBubble, "MessageBubble")

namespace {

// The owner is held in a QPointer, so it reads as null once that view is destroyed.
QPointer<MessageBubbleView>& openMenuOwner()
{
    static QPointer<MessageBubbleView> owner;
    return owner;
}

// Resolves the attachment's address when the message holds none and downloads
// it; the download goes on when the page that started it has gone meanwhile.
QCoro::Task<FileDownloadResult> downloadBubbleAttachment(FileAttachment attachment, QString path)
{
    QString url = path;
    // A path that is already a web address is used as it stands; otherwise the file hash is
    // exchanged for one. The parameters are taken by value because the coroutine outlives the
    // caller's arguments.
    if (!path.startsWith(u"http")) url = co_await OvApiClient::instance().files().getFileUrl(attachment.fileHash);
    const FileDownloadResult result =
        co_await downloadFile(url, safeAttachmentBaseName(attachment.fileName), &TaskManager::instance());
    co_return result;
}

} // namespace

MessageBubbleTimings& MessageBubbleTimings::instance()
{
    // One object serves all views and is handed out by mutable reference. The delays are read each
    // time a timer starts, so a changed value applies from the next start.
    static MessageBubbleTimings timings;
    return timings;
}

MessageBubbleView::MessageBubbleView(MessageBubbleParams params, QWidget* parent)
    : QWidget(parent), m_bubble(std::move(params))
{
    setObjectName(QStringLiteral("message-alignment-") + m_bubble.message().id);
    // Without tracking, move events arrive only while a button is down, and the tooltip of the
    // failed icon would not follow a plain hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height depends on the width because text wraps, so layouts must ask heightForWidth()
    // instead of relying on a fixed hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_showTimer.setSingleShot(true);
    m_hideTimer.setSingleShot(true);
    m_longPressTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, [this] { showHoverActionsNow(); });
    connect(&m_hideTimer, &QTimer::timeout, this, [this] { hideHoverActionsImmediately(); });
    connect(&m_longPressTimer, &QTimer::timeout, this, [this] {
        // Once the sheet opens, later moves must not be measured against this press. The
        // single-shot timer is no longer active either, so the release that follows does not also
        // count as a click.
        m_pressPosition.reset();
        showActionSheet();
    });
    const auto repaint = [this] {
        // The width is usually unchanged when a picture or sticker arrives, and relayout() would
        // return early without this reset.
        m_laidOutWidth = -1;
        relayout();
        update();
    };
    connect(&BubbleMediaStore::instance(), &BubbleMediaStore::changed, this, repaint);
    connect(&StickerInlineStore::instance(), &StickerInlineStore::changed, this, repaint);
    connect(&ChatDataService::instance(), &ChatDataService::delivered, this,
            [this, repaint](const ChatChanges& changes) {
                // The inline forward names its senders from the cached profiles.
                if (changes.entities & EntityChangeFlag::users &&
                    m_bubble.content() == MessageBubble::Content::mergedInline)
                    repaint();
            });
    connect(&TaskManager::instance(), &TaskManager::changed, this, [this] {
        const ChatMessage& m = m_bubble.message();
        if (!m.clientMid) return;
        std::optional<FileTask> found;
        // The first task with the message's clientMid wins. When none matches, found stays empty
        // and clears the bubble's earlier upload task.
        for (const FileTask& task : TaskManager::instance().tasks()) {
            if (task.clientMid == m.clientMid) {
                found = task;
                break;
            }
        }
        m_bubble.setUploadTask(found);
        update();
    });
    if (m_bubble.content() == MessageBubble::Content::mergedInline)
        prefetchRedirectSenders(*m_bubble.message().mergedForward);
    m_env = MessageBubble::Environment::current(this);
    // The entrance runs only when asked for at creation.
    m_entrance.setDuration(400);
    m_entrance.setStartValue(0.0);
    m_entrance.setEndValue(1.0);
    connect(&m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The reported height depends on the entrance value, so the parent layout has to ask again
        // on each step, not just repaint.
        m_entranceValue = value.toDouble();
        updateGeometry();
        update();
    });
    // An upload placeholder appears at full size at once. For other messages the value is set to 0
    // before the start, so the first measured height is already the collapsed one.
    if (m_bubble.params().animateEntrance && !m_bubble.message().isUploadPlaceholder) {
        m_entranceValue = 0;
        m_entrance.start();
    }
    resolveAttachmentState();
}

MessageBubbleView::~MessageBubbleView()
{
    m_showTimer.stop();
    m_hideTimer.stop();
    m_longPressTimer.stop();
    // The hover menu is created on the window and not on this view, so it has to be removed here
    // or it would stay on screen after the bubble is gone.
    hideHoverActionsImmediately();
}

void MessageBubbleView::setParams(MessageBubbleParams params)
{
    m_bubble.setParams(std::move(params));
    m_laidOutWidth = -1;
    relayout();
    // New content can need another height at the same width, so the parent layout is told as well.
    updateGeometry();
    update();
}

void MessageBubbleView::refreshEnvironment()
{
    // Dropping the fixed flag lets relayout() follow the widget's own pixel ratio again.
    m_envFixed = false;
    m_env = MessageBubble::Environment::current(this);
    m_laidOutWidth = -1;
    relayout();
    update();
}

void MessageBubbleView::setEnvironment(const MessageBubble::Environment& environment)
{
    m_env = environment;
    // A supplied environment stays exactly as given: relayout() leaves its pixel ratio alone until
    // refreshEnvironment() is called.
    m_envFixed = true;
    m_laidOutWidth = -1;
    relayout();
    updateGeometry();
    update();
}

void MessageBubbleView::resolveAttachmentState()
{
    // The lookup runs at most once per view and only for file cards. The flag is set before the
    // first wait, so a second call cannot start it again.
    if (m_bubble.content() != MessageBubble::Content::attachment || m_attachmentResolved) return;
    m_attachmentResolved = true;
    const FileAttachment attachment = m_bubble.attachment();
    const QString url = m_bubble.message().media && (m_bubble.message().media->path.startsWith(u"http://") ||
                                                     m_bubble.message().media->path.startsWith(u"https://"))
                            ? m_bubble.message().media->path
                            : QString();
    // The lambda captures nothing and gets its data as parameters, because a coroutine keeps
    // copies of parameters in its frame while captures would die with the temporary lambda. Waits
    // go through whileAlive since the code after them uses view directly.
    [](MessageBubbleView* view, FileAttachment attachment, QString url) -> QCoro::Task<void> {
        // One try block covers both steps, so a failed metadata request also skips the cache
        // check. State stored before the failure stays.
        try {
            if (!attachment.fileHash.isEmpty() && attachmentNeedsMetadata(attachment)) {
                const std::optional<FileAttachment> fetched =
                    co_await whileAlive(view, OvApiClient::instance().files().getFileMetadata(attachment.fileHash));
                if (fetched) {
                    // The visual is read again after the wait, not saved before it. A preview or
                    // download started meanwhile would otherwise be overwritten with old flags.
                    MessageBubble::AttachmentVisual visual = view->m_bubble.attachmentVisual();
                    visual.enriched = mergeFetchedMetadata(view->m_bubble.attachment(), *fetched);
                    view->m_bubble.setAttachmentVisual(visual);
                    view->m_laidOutWidth = -1;
                    view->relayout();
                    view->updateGeometry();
                    view->update();
                }
            }
            // The cache is looked up by address, so a message without a web address needs one from
            // the server first.
            if (url.isEmpty())
                url = co_await whileAlive(view, OvApiClient::instance().files().getFileUrl(attachment.fileHash));
            const std::optional<QString> cached =
                co_await whileAlive(view, FileCacheService::instance().getFileFromCache(url));
            if (!cached) co_return;
            MessageBubble::AttachmentVisual visual = view->m_bubble.attachmentVisual();
            visual.hasCachedCopy = true;
            view->m_bubble.setAttachmentVisual(visual);
            view->update();
        } catch (const std::exception& error) {
            qCWarning(lcMessageBubble) << "check local cache failed" << error.what();
        }
    }(this, attachment, url);
}

void MessageBubbleView::relayout()
{
    // A widget without a width yet cannot wrap text; the first resize or paint with a real width
    // does the layout.
    if (width() <= 0) return;
    if (m_laidOutWidth == width()) return;
    // The ratio is read at layout time because the window may have moved to a screen with another
    // scale.
    if (!m_envFixed) m_env.devicePixelRatio = devicePixelRatioF();
    m_bubble.layout(width(), m_env);
    m_laidOutWidth = width();
    // The live player or preview covers the content area and has to move with it.
    if (m_live) m_live->setGeometry(m_bubble.contentRect());
}

int MessageBubbleView::heightForWidth(int width) const
{
    // Measuring works on a copy, because a layout may ask about widths the widget never gets, and
    // the real bubble must keep the geometry that painting and hit testing use.
    MessageBubble copy = m_bubble;
    const int full = copy.layout(width, m_env);
    if (m_entranceValue >= 1.0) return full;
    // During the entrance the row grows with an ease-out curve. At value 0.5 the curve gives 1 -
    // 0.5^4 = 0.9375, so a full height of 200 is reported as 187.
    const double eased = QEasingCurve(QEasingCurve::OutQuart).valueForProgress(m_entranceValue);
    return static_cast<int>(full * eased);
}

QSize MessageBubbleView::sizeHint() const
{
    // Before the first layout there is no width to measure at, so 480 stands in.
    const int w = width() > 0 ? width() : 480;
    return {w, heightForWidth(w)};
}

void MessageBubbleView::resizeEvent(QResizeEvent*)
{
    relayout();
}

void MessageBubbleView::paintEvent(QPaintEvent*)
{
    // This costs nothing when the layout is current, and catches one that was reset while the
    // widget had no width.
    relayout();
    QPainter p(this);
    if (m_entranceValue < 1.0) {
        const double curve = QEasingCurve(QEasingCurve::OutQuart).valueForProgress(m_entranceValue);
        // The fade starts after the first tenth of the entrance. At value 0.55 the fade is 0.45 /
        // 0.9 = 0.5, and the cubic curve turns that into an opacity of 0.875.
        const double fade = std::clamp((m_entranceValue - 0.1) / 0.9, 0.0, 1.0);
        p.setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(fade));
        // The bubble slides up into place from 12 percent of its height: one 200 high starts 24
        // pixels low and is 1.5 pixels low at value 0.5.
        p.translate(0, (1.0 - curve) * 0.12 * m_bubble.height());
    }
    m_bubble.paint(p);
}

MessageActionContext MessageBubbleView::actionContext(bool withSelectMultiple) const
{
    MessageActionContext context;
    context.l10n = m_env.l10n;
    context.errorColor = m_env.theme.error;
    context.withSelectMultiple = withSelectMultiple;
    if (const std::optional<UserProfile>& profile = AuthState::instance().profile())
        context.viewerStat = profile->normalizedStat();
    // The callbacks can be run after this view has gone, so they hold a guarded pointer and their
    // own copy of the message. The const_cast is needed because this method is const while the
    // helpers take a mutable widget.
    QPointer<const MessageBubbleView> self(this);
    const ChatMessage message = m_bubble.message();
    context.copy = [self, message] {
        if (self) copyMessageText(const_cast<MessageBubbleView*>(self.data()), message);
    };
    context.viewOriginal = [self, message] {
        if (self) showRecalledOriginalDialog(const_cast<MessageBubbleView*>(self.data()), message);
    };
    return context;
}

QList<MessageAction> MessageBubbleView::actions(bool withSelectMultiple) const
{
    return buildMessageActions(m_bubble.params(), actionContext(withSelectMultiple));
}

MessageBubbleView* MessageBubbleView::openHoverMenuOwner()
{
    return openMenuOwner().data();
}

void MessageBubbleView::scheduleShowHoverActions()
{
    if (m_bubble.params().selectionMode || m_bubble.message().isUploadPlaceholder) return;
    m_hideTimer.stop();
    m_showTimer.stop();
    // The other bubble's menu goes at once instead of after its own hide delay, so two menus do
    // not overlap while the pointer moves down the list.
    if (MessageBubbleView* other = openMenuOwner(); other && other != this) other->hideHoverActionsImmediately();
    m_showTimer.start(MessageBubbleTimings::instance().hoverShowMs);
}

void MessageBubbleView::scheduleHideHoverActions()
{
    m_showTimer.stop();
    m_hideTimer.stop();
    // The delay gives the pointer time to cross from the bubble to the menu. Entering the menu
    // stops this timer, and leaving the menu starts it again.
    m_hideTimer.start(MessageBubbleTimings::instance().hoverHideMs);
}

void MessageBubbleView::showHoverActionsNow()
{
    m_hideTimer.stop();
    if (m_hoverMenu) return;
    QWidget* overlay = window();
    // The view may have been hidden or scrolled into a hidden page while the show timer ran.
    if (!overlay || !isVisible()) return;
    const QList<MessageAction> list = filterActions(actions(false), isHoverKind);
    if (list.isEmpty()) return;
    const int w = hoverMenuWidth(list);
    // The menu is placed beside the body rectangle, which is only right for the current width.
    relayout();
    // The body is converted to window coordinates because the menu is positioned inside the
    // window, not inside the bubble.
    const QRect body(mapTo(overlay, m_bubble.bodyRect().topLeft()), m_bubble.bodyRect().size());
    auto* menu = new MessageHoverActionMenu(list, m_bubble.message().id, overlay);
    menu->move(hoverMenuPosition(body, overlay->size(), w));
    connect(menu, &MessageHoverActionMenu::entered, this, [this] {
        m_showTimer.stop();
        m_hideTimer.stop();
    });
    connect(menu, &MessageHoverActionMenu::left, this, [this] { scheduleHideHoverActions(); });
    menu->show();
    menu->raise();
    m_hoverMenu = menu;
    openMenuOwner() = this;
}

void MessageBubbleView::hideHoverActionsImmediately()
{
    m_showTimer.stop();
    m_hideTimer.stop();
    if (m_hoverMenu) {
        // Hiding takes the menu off the screen now, while deleteLater leaves the destruction to
        // the event loop, after any handler of the menu still running.
        m_hoverMenu->hide();
        m_hoverMenu->deleteLater();
    }
    m_hoverMenu = nullptr;
    // The shared owner is cleared only if it is this view; another bubble's menu must keep its
    // entry.
    if (openMenuOwner() == this) openMenuOwner() = nullptr;
}

void MessageBubbleView::enterEvent(QEnterEvent*)
{
    scheduleShowHoverActions();
}

void MessageBubbleView::leaveEvent(QEvent*)
{
    scheduleHideHoverActions();
}

void MessageBubbleView::cancelLongPress()
{
    m_longPressTimer.stop();
    m_pressPosition.reset();
}

void MessageBubbleView::showActionSheet()
{
    // The sheet asks for the actions with multiple selection included, while the hover and context
    // menus ask without it.
    const QList<MessageAction> list = actions(true);
    if (list.isEmpty()) return;
    if (QWidget* sheet = showMessageActionSheet(this, list)) Q_EMIT actionSheetShown(sheet);
}

void MessageBubbleView::showDesktopMenu()
{
    if (!m_secondaryPress) return;
    const QPoint at = *m_secondaryPress;
    // The press position is used up here, so one right press opens at most one menu. The menu
    // appears where the button went down, even if the pointer moved before the release.
    m_secondaryPress.reset();
    const QList<MessageAction> list = filterActions(actions(false), isMenuKind);
    QMenu* menu = buildMessageContextMenu(this, list);
    if (!menu) return;
    // A new menu is built for each right click, so it has to delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    Q_EMIT contextMenuShown(menu);
    menu->popup(at);
}

void MessageBubbleView::mousePressEvent(QMouseEvent* event)
{
    if (m_bubble.message().isUploadPlaceholder) return QWidget::mousePressEvent(event);
    // Only a left press with no other button held arms the long press. A second button pressed
    // meanwhile cancels it, and with it the click.
    if (event->buttons() == Qt::LeftButton && event->button() == Qt::LeftButton) {
        m_pressPosition = event->position();
        m_longPressTimer.start(MessageBubbleTimings::instance().longPressMs);
    } else {
        cancelLongPress();
    }
    if (event->button() == Qt::RightButton) m_secondaryPress = event->globalPosition().toPoint();
    // Accepting the press makes this widget receive the matching release, where clicks and the
    // context menu are decided.
    event->accept();
}

void MessageBubbleView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressPosition) {
        const QPointF delta = event->position() - *m_pressPosition;
        // A move beyond the slop distance stops the timer, and the release then finds it inactive.
        // A drag therefore counts neither as a long press nor as a click.
        if (std::hypot(delta.x(), delta.y()) > MessageBubbleTimings::instance().longPressSlop) cancelLongPress();
    }
    const MessageBubble::Hit hit = m_bubble.hitTest(event->position().toPoint());
    switch (hit.kind) {
    case MessageBubble::HitKind::failedIcon:
        setToolTip(
            localizeFailureReason(m_env.l10n ? *m_env.l10n : AppLocalizations::forKind(AppLocalizations::Kind::En),
                                  m_bubble.message().ackError));
        break;
    default:
        // The tooltip belongs to the whole widget, so it must be emptied when the pointer is off
        // the failed icon.
        setToolTip(QString());
    }
    QWidget::mouseMoveEvent(event);
}

void MessageBubbleView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_bubble.message().isUploadPlaceholder) return QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton) {
        showDesktopMenu();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // This has to be read before cancelLongPress(), which stops the timer. A running timer means
    // the press was short and stayed in place.
    const bool wasArmed = m_longPressTimer.isActive();
    cancelLongPress();
    if (wasArmed) activateAt(event->position().toPoint());
}

void MessageBubbleView::openLive(QWidget* view)
{
    // There is one live child at a time, so starting a video replaces a running voice player in
    // the same bubble.
    if (m_live) m_live->deleteLater();
    m_live = view;
    view->setParent(this);
    view->setGeometry(m_bubble.contentRect());
    // Changing the parent hides a widget in Qt, so it must be shown explicitly afterwards.
    view->show();
}

void MessageBubbleView::activateAt(const QPoint& position)
{
    relayout();
    const MessageBubble::Hit hit = m_bubble.hitTest(position);
    const ChatMessage& m = m_bubble.message();
    const MessageBubbleParams& params = m_bubble.params();
    // An empty media value stands in when the message has none, so the cases below can read its
    // fields without a check.
    const MessageMedia media = m.media.value_or(MessageMedia{});
    switch (hit.kind) {
    case MessageBubble::HitKind::quote: {
        const std::optional<QuotedMessagePreview>& preview = m.quotePreview ? m.quotePreview : m.forwardPreview;
        // A jump needs a target that still exists: deleted or missing originals and previews
        // without a mid ignore the tap.
        if (preview && !preview->isDeleted && !preview->isMissing && preview->mid && params.onQuoteTap)
            params.onQuoteTap(*preview->mid);
        break;
    }
    case MessageBubble::HitKind::failedIcon:
        if (params.onRetry) params.onRetry();
        break;
    case MessageBubble::HitKind::image:
        // Plain images and file cards report the same hit. A card goes through the preview steps,
        // which may first load the picture inline.
        if (m_bubble.content() == MessageBubble::Content::attachment)
            openAttachmentPreview();
        else
            openImageViewer(this, m_bubble.params());
        break;
    case MessageBubble::HitKind::videoPlay: {
        auto* viewer = new VideoViewer(media.path, media.bytes, media.aspectRatio.value_or(16.0 / 9.0));
        openLive(viewer);
        viewer->pressPlay();
        break;
    }
    case MessageBubble::HitKind::voicePlay:
    case MessageBubble::HitKind::voiceWaveform: {
        auto* voice = new VoiceMessageBubble(media.path, media.bytes, media.durationMs, media.fileHash,
                                             MessageBubble::mayReadLocalMedia(m));
        openLive(voice);
        // A tap on the waveform opens the player without starting it; only the play button does
        // both.
        if (hit.kind == MessageBubble::HitKind::voicePlay) voice->pressPlay();
        break;
    }
    case MessageBubble::HitKind::audioPlay: {
        auto* audio = new AudioPlayer(media.path, media.fileName, std::nullopt);
        openLive(audio);
        break;
    }
    case MessageBubble::HitKind::attachmentTapToLoad:
    case MessageBubble::HitKind::attachmentPreviewButton:
        openAttachmentPreview();
        break;
    case MessageBubble::HitKind::attachmentDownloadButton:
        downloadAttachment();
        break;
    case MessageBubble::HitKind::mergedCard:
        openMergedHistory(this, m_bubble.message());
        break;
    case MessageBubble::HitKind::sticker:
        openStickerEnlarged(this, hit.detail);
        break;
    default:
        break;
    }
}

void MessageBubbleView::openImageViewer(QWidget* context, const MessageBubbleParams& params)
{
    const ChatMessage& m = params.message;
    const MessageMedia media = m.media.value_or(MessageMedia{});
    const bool local = MessageBubble::mayReadLocalMedia(m);
    // Media, id and gallery are copied into the coroutine, because setParams() may replace the
    // originals while the file is being read.
    [](QWidget* context, MessageMedia media, QString id, bool local, QList<LightboxImageItem> items,
       int index) -> QCoro::Task<void> {
        std::optional<QByteArray> bytes = media.bytes;
        QMap<QString, QString> exif;
        // The file on disk is read only when the message carries no bytes and may use its local
        // path.
        if ((!bytes || bytes->isEmpty()) && local && !media.path.isEmpty()) {
            bytes = co_await whileAlive(context, [](QString path) -> QCoro::Task<std::optional<QByteArray>> {
                co_return BubbleMediaStore::readRegularFile(path, BubbleMediaStore::kMaxLocalFileBytes);
            }(media.path));
        }
        if (bytes && !bytes->isEmpty()) exif = readExifTags(*bytes);
        ImageLightbox::Options options;
        options.imageUrl = media.path;
        // Bytes read from disk above serve only the EXIF tags. The lightbox gets the message's own
        // bytes and otherwise works from the path.
        options.bytes = media.bytes;
        options.heroTag = QStringLiteral("image_") + id;
        if (!exif.isEmpty()) options.exif = exif;
        options.items = items;
        options.initialIndex = index;
        ImageLightbox::open(context, options);
    }(context, media, m.id, local, params.galleryItems, params.galleryIndex);
}

void MessageBubbleView::openAttachmentImageViewer(QWidget* context, const MessageBubbleParams& params)
{
    LightboxImageItem item;
    item.media = params.message.media.value_or(MessageMedia{});
    ImageLightbox::Options options;
    // Without a gallery the viewer gets a list of just this picture, and the index must then be 0,
    // whatever galleryIndex says.
    options.items = params.galleryItems.isEmpty() ? QList<LightboxImageItem>{item} : params.galleryItems;
    options.initialIndex = params.galleryItems.isEmpty() ? 0 : params.galleryIndex;
    ImageLightbox::open(context, options);
}

void MessageBubbleView::openPdfAttachment(QWidget* context, const FileAttachment& attachment, const QString& path)
{
    [](QWidget* context, QString hash, QString path) -> QCoro::Task<void> {
        QString url = path;
        // A PDF is opened as a link, so a path that is not a web address is first exchanged for
        // one by hash.
        if (!path.startsWith(u"http"))
            url = co_await whileAlive(context, OvApiClient::instance().files().getFileUrl(hash));
        const QUrl uri(url);
        if (!uri.isValid()) co_return;
        RichTextHost::current().openLink(context, uri);
    }(context, attachment.fileHash, path);
}

void MessageBubbleView::openAttachmentPreview()
{
    MessageBubble::AttachmentVisual visual = m_bubble.attachmentVisual();
    const FileAttachment attachment = m_bubble.attachment();
    if (!attachment.isPreviewable()) return;
    const ChatMessage& m = m_bubble.message();
    const MessageMedia media = m.media.value_or(MessageMedia{});
    if (attachment.isPdf()) {
        openPdfAttachment(this, attachment, media.path);
        return;
    }
    if (attachment.resolvedMimeType().startsWith(u"image/")) {
        // Images take two taps. The first only sets previewRequested, which makes the card load
        // its picture; once that is set, or the card previews by itself, the next tap opens the
        // viewer.
        if (visual.previewRequested || m_bubble.attachmentPreviewed()) {
            // An image already shown inline opens in the viewer.
            openAttachmentImageViewer(this, m_bubble.params());
            return;
        }
        visual.previewRequested = true;
        m_bubble.setAttachmentVisual(visual);
        update();
        return;
    }
    visual.previewRequested = true;
    m_bubble.setAttachmentVisual(visual);
    FileAttachmentView::Options options;
    options.attachment = attachment;
    // Only a web address is passed on as the URL; with any other path the view has to work from
    // the bytes and the attachment.
    options.url = media.path.startsWith(u"http") ? std::optional(media.path) : std::nullopt;
    options.bytes = media.bytes;
    options.showPreview = true;
    options.compact = false;
    options.durationMs = media.durationMs;
    options.previewRequested = true;
    auto* view = new FileAttachmentView(options);
    openLive(view);
    // The live view is taller than the card: give it its own height.
    const int h = view->heightForWidth(m_bubble.contentRect().width());
    // openLive() has just sized the view to the card, so the taller rectangle must be set after
    // it.
    view->setGeometry(QRect(m_bubble.contentRect().topLeft(), QSize(m_bubble.contentRect().width(), h)));
    // heightForWidth() measures only the painted card, so the extra room is claimed as a minimum
    // height. With the content at 40 and a view 300 high, that is 40 + 300 + 8 = 348.
    setMinimumHeight(m_bubble.contentRect().top() + h + 8);
}

void MessageBubbleView::downloadAttachment()
{
    MessageBubble::AttachmentVisual visual = m_bubble.attachmentVisual();
    if (visual.downloading) return;
    // The flag is set before the transfer starts, so a second tap on the button returns above. The
    // callback below clears it after success and failure alike.
    visual.downloading = true;
    m_bubble.setAttachmentVisual(visual);
    update();
    const QString path = m_bubble.message().media ? m_bubble.message().media->path : QString();
    QPointer<MessageBubbleView> self(this);
    startAttachmentDownload(this, m_bubble.attachment(), path, [self] {
        if (!self) return;
        // The state is fetched afresh, since metadata or a cached copy may have been recorded
        // during the download.
        MessageBubble::AttachmentVisual visual = self->m_bubble.attachmentVisual();
        visual.downloading = false;
        self->m_bubble.setAttachmentVisual(visual);
        self->update();
    });
}

void MessageBubbleView::startAttachmentDownload(QWidget* context, const FileAttachment& attachment, const QString& path,
                                                std::function<void()> finished)
{
    // The notices object is made from the context at the call, before the first wait, so the
    // result can be announced without looking the context up again.
    [](QWidget* context, FileAttachment attachment, QString path, DownloadNotices notices,
       std::function<void()> finished) -> QCoro::Task<void> {
        try {
            // Only the waiting is tied to the context. The download is a coroutine of its own and
            // does not depend on the page.
            const FileDownloadResult result = co_await whileAlive(context, downloadBubbleAttachment(attachment, path));
            notices.announce(result);
        } catch (const std::exception&) {
            notices.announceFailure();
        }
        // This is reached after a result and after a caught exception, so the caller can reset its
        // busy state in one place.
        if (finished) finished();
    }(context, attachment, path, DownloadNotices::of(context), std::move(finished));
}

void MessageBubbleView::openMergedHistory(QWidget* context, const ChatMessage& message)
{
    if (!message.mergedForward) return;
    showRedirectHistorySheet(context, *message.mergedForward);
}

void MessageBubbleView::openStickerEnlarged(QWidget* context, const QString& code)
{
    const std::optional<StickerItem> item = StickerInlineStore::instance().item(code);
    // A code the store does not know has no picture to enlarge, so the tap does nothing.
    if (!item) return;
    showStickerEnlarged(context, code, *item);
}
