/*
 * Plays a video in a widget by letting mpv render the frames into an image in memory. The viewer
 * paints a play button until it is pressed; then it creates the player, a surface that draws the
 * frames and a control bar on top, and opens the source. Player signals drive the state from
 * there, and an error swaps the surface for a panel with retry and copy. Geometry and visibility
 * of the children are set in one place from that state. The surface must be deleted before the
 * player, since its render context is bound to the player's handle.
 */
#include "features/messages/media/video_viewer.h"

#include "base/app_localizations.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/media_address.h"
#include "features/messages/media/mpv_library.h"
#include "features/messages/media/mpv_player.h"
#include "features/messages/message_theme.h"
#include "storage/media_proxy_service.h"
#include "ui/app_route_observer.h"
#include "ui/clipboard_text.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/playback_coordinator.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One writable value for all viewers; tests change it through setControlsHideDelayForTests().
int& hideDelayMs()
{
    static int delay = 3000;
    return delay;
}

// The bottom bar: play/pause, volume, position, a flexible gap, fullscreen;
// a seek bar above it.
class VideoControlsBar : public QWidget
{
public:
    VideoControlsBar(MpvPlayer* player, std::function<void()> onFullscreen, QWidget* parent)
        : QWidget(parent), m_player(player), m_onFullscreen(std::move(onFullscreen))
    {
        setObjectName(QStringLiteral("video-controls"));
        setAttribute(Qt::WA_NoSystemBackground);
        // Without tracking, moves would arrive only with a button held down. The bar does not
        // handle them, so they pass up through the surface to the viewer, which then keeps the
        // controls visible.
        setMouseTracking(true);
        QObject::connect(player, &MpvPlayer::positionChanged, this, [this] { update(); });
        QObject::connect(player, &MpvPlayer::durationChanged, this, [this] { update(); });
        QObject::connect(player, &MpvPlayer::bufferChanged, this, [this] { update(); });
        QObject::connect(player, &MpvPlayer::playingChanged, this, [this] { update(); });
    }

protected:
    // Drawing and hit testing share these rectangles, so a control moved here stays clickable
    // where it is drawn. They reach down to 46 and must fit the 50-px bar of
    // VideoViewer::controlBarRect().
    QRect seekRect() const { return QRect(12, 4, width() - 24, 10); }
    QRect playRect() const { return QRect(8, 18, 28, 28); }
    QRect volumeRect() const { return QRect(40, 18, 28, 28); }
    QRect fullscreenRect() const { return QRect(width() - 36, 18, 28, 28); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, Qt::transparent);
        shade.setColorAt(1, QColor(0, 0, 0, 160));
        p.fillRect(rect(), shade);
        if (!m_player) return;
        const QColor primary = MessageTheme::of(this).primary;
        // At least 1, so that a duration of 0 does not divide by zero, and a double, so that the
        // ratios below are not cut to whole numbers.
        const double total = std::max<qint64>(1, m_player->durationMs());
        const QRect seek = seekRect();
        const double cy = seek.center().y();
        QColor track = primary;
        track.setAlphaF(0.3f);
        QColor buffered = primary;
        buffered.setAlphaF(0.5f);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(seek.left(), cy - 1.5, seek.width(), 3), 1.5, 1.5);
        p.setBrush(buffered);
        p.drawRoundedRect(
            QRectF(seek.left(), cy - 1.5, seek.width() * std::clamp(m_player->bufferMs() / total, 0.0, 1.0), 3), 1.5,
            1.5);
        // At 30 of 120 seconds this is 0.25; in a bar 300 wide the seek track is 276 wide and the
        // filled part 69.
        const double played = std::clamp(m_player->positionMs() / total, 0.0, 1.0);
        p.setBrush(primary);
        p.drawRoundedRect(QRectF(seek.left(), cy - 1.5, seek.width() * played, 3), 1.5, 1.5);
        p.drawEllipse(QPointF(seek.left() + seek.width() * played, cy), 5, 5);
        paintBubbleGlyph(p, QRectF(playRect()).adjusted(4, 4, -4, -4),
                         m_player->isPlaying() ? BubbleGlyph::pause : BubbleGlyph::play, Qt::white);
        paintBubbleGlyph(p, QRectF(volumeRect()).adjusted(4, 4, -4, -4), BubbleGlyph::volume,
                         m_muted ? QColor(255, 255, 255, 110) : Qt::white);
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(74, 18, width() - 120, 28), Qt::AlignLeft | Qt::AlignVCenter,
                   formatPlayerTime(m_player->positionMs()) + QStringLiteral(" / ") +
                       formatPlayerTime(m_player->durationMs()));
        paintBubbleGlyph(p, QRectF(fullscreenRect()).adjusted(4, 4, -4, -4), BubbleGlyph::fullscreen, Qt::white);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (!m_player || event->button() != Qt::LeftButton) return;
        const QPoint pos = event->position().toPoint();
        if (playRect().contains(pos)) {
            m_player->toggle();
        } else if (volumeRect().contains(pos)) {
            // The mute flag lives in this bar, and no player signal is connected for it, hence the
            // update() call. Unmuting sets the volume to 100, whatever it was before.
            m_muted = !m_muted;
            m_player->setVolume(m_muted ? 0 : 100);
            update();
        } else if (fullscreenRect().contains(pos)) {
            if (m_onFullscreen) m_onFullscreen();
        } else if (seekRect().adjusted(0, -4, 0, 4).contains(pos)) {
            // The clickable band reaches 4 px beyond the seek rectangle above and below, covering
            // rows 0 to 17, just above the buttons at 18. In a bar 300 wide a click at x 150 gives
            // 138 / 276, half the duration.
            const double ratio = std::clamp(double(pos.x() - seekRect().left()) / seekRect().width(), 0.0, 1.0);
            m_player->seek(static_cast<qint64>(ratio * m_player->durationMs()));
        }
    }

private:
    QPointer<MpvPlayer> m_player;
    std::function<void()> m_onFullscreen;
    bool m_muted = false;
};

// Copies an error text and says whether it worked, also when the panel has gone meanwhile.
QCoro::Task<void> copyErrorText(QString text, QString copied, QString failed)
{
    // The texts are held by value in the coroutine's frame, so nothing here depends on the panel
    // during the wait.
    if (co_await copyTextToClipboard(text))
        OrvaneSnackbarService::instance().show(copied, SnackbarType::info);
    else
        OrvaneSnackbarService::instance().show(failed, SnackbarType::error);
}

} // namespace

// Sets up mpv's software renderer for the player's handle. If the handle, the library or the
// context is not available, the surface stays a black rectangle.
VideoSurface::VideoSurface(MpvPlayer* player, QWidget* parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("video-surface"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!player || !player->handle()) return;
    m_api = MpvLibrary::get();
    if (!m_api) return;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (m_api->render_context_create(&m_context, player->handle(), params) < 0) {
        m_context = nullptr;
        return;
    }
    // The callback gets the address of this heap-held pointer, not of the widget, and that address
    // must stay valid until the destructor has removed the callback.
    m_self = std::make_shared<QPointer<VideoSurface>>(this);
    m_api->render_context_set_update_callback(
        m_context,
        [](void* data) {
            // From mpv's thread: ask ours for a repaint.
            auto* self = static_cast<QPointer<VideoSurface>*>(data);
            // Queued because widgets may be touched on their own thread only, and mpv does not
            // allow its API to be called from inside this callback.
            if (VideoSurface* surface = self->data())
                QMetaObject::invokeMethod(surface, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        },
        m_self.get());
}

VideoSurface::~VideoSurface()
{
    if (m_context) {
        // The callback goes first, so that mpv does not signal for a context being freed. mpv
        // requires the context to be freed before the handle is destroyed.
        m_api->render_context_set_update_callback(m_context, nullptr, nullptr);
        m_api->render_context_free(m_context);
        m_context = nullptr;
    }
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_context) return;
    const qreal dpr = devicePixelRatioF();
    // mpv renders in physical pixels: a surface of 300 by 200 at a ratio of 1.5 needs a frame of
    // 450 by 300.
    const QSize size = (QSizeF(this->size()) * dpr).toSize();
    if (size.isEmpty()) return;
    if (m_frame.size() != size) m_frame = QImage(size, QImage::Format_RGB32);
    int sizeParam[2] = {size.width(), size.height()};
    size_t stride = static_cast<size_t>(m_frame.bytesPerLine());
    // Matches Format_RGB32 as stored on little-endian machines: blue, green, red and an unused
    // byte.
    char format[] = "bgr0";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, sizeParam},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, m_frame.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (m_api->render_context_render(m_context, params) >= 0) {
        m_frame.setDevicePixelRatio(dpr);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QPointF(0, 0), m_frame);
        Q_EMIT frameRendered();
    }
}

VideoErrorPanel::VideoErrorPanel(const QString& message, std::function<void()> onRetry, double aspectRatio,
                                 QWidget* parent)
    : QWidget(parent), m_message(message), m_aspectRatio(aspectRatio > 0 ? aspectRatio : 16.0 / 9.0)
{
    setObjectName(QStringLiteral("video-error-panel"));
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    const MessageTheme theme = MessageTheme::of(parent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(44, 44, 44, 44);
    outer->setSpacing(8);
    outer->addStretch(1);
    auto* title = new QLabel(l10n.mediaVideoError(), this);
    title->setObjectName(QStringLiteral("video-error-title"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: bold;").arg(theme.error.name()));
    // Leaves room for the 48-px glyph that paintEvent() draws from 44.5 to 92.5 below the top
    // edge; the layout begins at 44 and this takes it to 96.
    outer->addSpacing(52);
    outer->addWidget(title);
    auto* detailsTitle = new QLabel(l10n.mediaErrorDetails(), this);
    detailsTitle->setTextFormat(Qt::PlainText);
    detailsTitle->setStyleSheet(QStringLiteral("color: white; font-size: 12px; font-weight: 500;"));
    outer->addWidget(detailsTitle, 0, Qt::AlignHCenter);
    auto* details = new QLabel(message, this);
    details->setObjectName(QStringLiteral("video-error-message"));
    details->setTextFormat(Qt::PlainText);
    details->setWordWrap(true);
    details->setMaximumWidth(400);
    details->setAlignment(Qt::AlignCenter);
    details->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179); font-family: monospace; font-size: 11px; "
                                          "background: rgba(0,0,0,138); border-radius: 8px; padding: 6px;"));
    outer->addWidget(details, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    m_retry = new QPushButton(bubbleGlyphIcon(BubbleGlyph::refresh, Qt::white, 18), l10n.attachmentRetry(), this);
    m_retry->setObjectName(QStringLiteral("video-error-retry"));
    m_retry->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border-radius: 16px; padding: 6px 14px; }")
            .arg(theme.error.name()));
    connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry) onRetry();
    });
    row->addWidget(m_retry);
    m_copy = new QPushButton(bubbleGlyphIcon(BubbleGlyph::copy, QColor(255, 255, 255, 179), 18),
                             l10n.bubbleActionCopy(), this);
    m_copy->setObjectName(QStringLiteral("video-error-copy"));
    m_copy->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: rgba(255,255,255,179); "
                       "border: 1px solid rgba(255,255,255,77); border-radius: 16px; padding: 6px 14px; }"));
    connect(m_copy, &QPushButton::clicked, this, [this] {
        const AppLocalizations& l10n = AppLocalizations::forContext(this);
        copyErrorText(m_message, l10n.bubbleCopied(), l10n.bubbleCopyFailed());
    });
    row->addWidget(m_copy);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

int VideoErrorPanel::heightForWidth(int width) const
{
    // At an aspect ratio of 2 a width of 800 gives 400, while a width of 400 would give 200 and is
    // raised to 300.
    return std::max(static_cast<int>(width / m_aspectRatio), 300);
}

void VideoErrorPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    const MessageTheme theme = MessageTheme::of(this);
    const QRectF box = QRectF(rect()).adjusted(24.5, 24.5, -24.5, -24.5);
    p.setPen(QPen(theme.error, 1));
    p.setBrush(QColor(0x21, 0x21, 0x21));
    p.drawRoundedRect(box, 16, 16);
    paintBubbleGlyph(p, QRectF(box.center().x() - 24, box.top() + 20, 48, 48), BubbleGlyph::error, theme.error);
}

void VideoViewer::setControlsHideDelayForTests(int milliseconds)
{
    hideDelayMs() = milliseconds;
}

VideoViewer::VideoViewer(QString source, std::optional<QByteArray> bytes, double aspectRatio,
                         std::function<void()> onFirstPlay, std::optional<QString> posterUrl, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_bytes(std::move(bytes)),
      m_aspectRatio(aspectRatio > 0 ? aspectRatio : 16.0 / 9.0), m_onFirstPlay(std::move(onFirstPlay)),
      m_posterUrl(std::move(posterUrl))
{
    setObjectName(QStringLiteral("video-viewer"));
    setMouseTracking(true);
    MpvPlayer::ensureEngineInitialised();
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        m_controlsVisible = false;
        placeChildren();
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

VideoViewer::~VideoViewer()
{
    *m_alive = false;
    AppRouteObserver::instance().unsubscribe(this);
    // The window has no parent, so it would stay open if the viewer were deleted during
    // fullscreen.
    if (m_fullscreenWindow) m_fullscreenWindow->deleteLater();
    // Done by hand because Qt deletes children in the order they were added, which would take the
    // player before the surface.
    disposePlayer();
}

// Derived afresh from the state. An error wins even while a surface exists, and a surface wins
// over settingUp.
VideoViewer::Face VideoViewer::face() const
{
    if (m_error) return Face::error;
    if (!m_surface) return m_settingUp ? Face::settingUp : Face::placeholder;
    return Face::ready;
}

int VideoViewer::heightForWidth(int width) const
{
    // With 16:9, a width of 300 gives 168.75, rounded to 169.
    return static_cast<int>(std::round(width / m_aspectRatio));
}

QSize VideoViewer::sizeHint() const
{
    return {300, heightForWidth(300)};
}

QRect VideoViewer::playButtonRect() const
{
    return QRect(width() / 2 - 28, height() / 2 - 28, 56, 56);
}

QRect VideoViewer::controlBarRect() const
{
    return QRect(0, height() - 50, width(), 50);
}

// Creates the player before the surface, which needs its handle, and connects the signals before
// opening, so that an error on opening is shown.
void VideoViewer::initPlayer()
{
    ++m_generation;
    auto* player = new MpvPlayer(MpvPlayer::Kind::video, this);
    m_player = player;
    m_surface = new VideoSurface(player, this);
    m_surface->setMouseTracking(true);
    connect(player, &MpvPlayer::playingChanged, this, [this, player](bool playing) {
        if (playing) {
            player->claimPlayback(this);
            if (!m_firstPlayNotified) {
                // Kept across new players, so a retry or another source does not report the first
                // play again.
                m_firstPlayNotified = true;
                if (m_onFirstPlay) m_onFirstPlay();
            }
        }
        m_playing = playing;
        clearError();
    });
    connect(player, &MpvPlayer::errorOccurred, this, [this](const QString& message) {
        qDebug().noquote() << "Video player error:" << message;
        showError(message);
    });
    // A child of the surface, so it is deleted with it; placeChildren() finds it by its object
    // name.
    auto* controls = new VideoControlsBar(
        player, [this] { toggleFullscreen(); }, m_surface);
    controls->setVisible(true);
    m_surface->show();
    placeChildren();
    revealControls();
    // Opened paused; playback starts when asked.
    const QString address = MediaProxyService::instance().resolveUrl(m_source);
    if (m_player) m_player->open(address, true);
}

// May be called with no player, as setSource() and the destructor can do. The surface has to go
// before the player whose handle it renders from.
void VideoViewer::disposePlayer()
{
    PlaybackCoordinator::instance().release(this);
    if (m_surface) delete m_surface.data();
    if (m_player) {
        // Signals sent while the player shuts down must not reach the viewer, where they would
        // change its error state.
        m_player->disconnect(this);
        delete m_player.data();
    }
    m_surface = nullptr;
    m_player = nullptr;
    m_playing = false;
}

void VideoViewer::pressPlay()
{
    if (m_settingUp) return;
    // Playing stops while another page covers this one.
    if (const QObject* route = AppRouteObserver::routeOf(this)) {
        // The observer holds this callback beyond this call, and the player may be replaced in
        // between, so both viewer and player are looked up when it runs.
        QPointer<VideoViewer> self(this);
        AppRouteObserver::instance().subscribe(this, route,
                                               {[self] {
                                                    if (self && self->m_player) self->m_player->pause();
                                                },
                                                {}});
    }
    if (m_player) {
        m_player->play();
        return;
    }
    m_settingUp = true;
    update();
    initPlayer();
    m_settingUp = false;
    if (m_player) m_player->play();
    update();
}

void VideoViewer::retry()
{
    // Without a player there is nothing to replace, and pressPlay() creates and starts one.
    // Otherwise the new player is opened paused and is not started here.
    if (!m_player) {
        clearError();
        pressPlay();
        return;
    }
    clearError();
    disposePlayer();
    initPlayer();
}

void VideoViewer::setSource(const QString& source, const std::optional<QByteArray>& bytes)
{
    // The same source given again must not interrupt a running video. A new one returns to the
    // placeholder, and the next press opens it.
    if (source == m_source && bytes == m_bytes) return;
    m_source = source;
    m_bytes = bytes;
    clearError();
    disposePlayer();
    update();
}

void VideoViewer::showError(const QString& message)
{
    m_error = true;
    m_errorMessage = message.isEmpty() ? std::nullopt : std::optional(message);
    if (m_errorPanel) delete m_errorPanel.data();
    const QString shown = m_errorMessage.value_or(AppLocalizations::forContext(this).mediaUnknownError());
    m_errorPanel = new VideoErrorPanel(
        shown, [this] { retry(); }, m_aspectRatio, this);
    m_errorPanel->show();
    placeChildren();
}

void VideoViewer::clearError()
{
    m_error = false;
    m_errorMessage.reset();
    // Deferred because a click on the panel's own retry button can lead here, while that button's
    // signal is still being handled.
    if (m_errorPanel) m_errorPanel->deleteLater();
    m_errorPanel = nullptr;
    placeChildren();
}

// The children are not in a layout, so this must run after a change of size, of the error state or
// of the controls' visibility.
void VideoViewer::placeChildren()
{
    if (m_surface) {
        m_surface->setGeometry(rect());
        m_surface->setVisible(!m_error);
        for (QWidget* child : m_surface->findChildren<QWidget*>(QStringLiteral("video-controls"))) {
            child->setGeometry(controlBarRect());
            child->setVisible(m_controlsVisible);
            child->raise();
        }
    }
    if (m_errorPanel) {
        m_errorPanel->setGeometry(rect());
        m_errorPanel->raise();
    }
    update();
}

void VideoViewer::revealControls()
{
    m_controlsVisible = true;
    // Starting a running timer restarts it: with the delay of 3000, moves at 0 and 2000 ms hide
    // the controls at 5000.
    m_hideTimer.start(hideDelayMs());
    placeChildren();
}

void VideoViewer::toggleFullscreen()
{
    if (m_fullscreenWindow) {
        // The viewer must leave the window before that is deleted, or it would be deleted along
        // with it. setParent() hides a widget, hence show() below.
        setParent(m_fullscreenWindow->property("_originalParent").value<QWidget*>());
        m_fullscreenWindow->deleteLater();
        m_fullscreenWindow = nullptr;
        show();
        return;
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    // Stored before addWidget(), which makes the window the new parent.
    window->setProperty("_originalParent", QVariant::fromValue(parentWidget()));
    window->setStyleSheet(QStringLiteral("background: black;"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
    m_fullscreenWindow = window;
    window->showFullScreen();
}

void VideoViewer::paintEvent(QPaintEvent*)
{
    if (m_surface || m_error) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    const MessageTheme theme = MessageTheme::of(this);
    if (m_settingUp) {
        p.setPen(QPen(Qt::white, 2.5));
        // Angles count in sixteenths of a degree: from the top, 270 degrees clockwise, leaving a
        // quarter open.
        p.drawArc(QRectF(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28), 90 * 16, -270 * 16);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(theme.primary);
    p.drawEllipse(QRectF(playButtonRect()));
    paintBubbleGlyph(p, QRectF(playButtonRect()).adjusted(8, 8, -8, -8), BubbleGlyph::play, theme.onPrimary);
}

void VideoViewer::resizeEvent(QResizeEvent*)
{
    placeChildren();
}

void VideoViewer::mousePressEvent(QMouseEvent* event)
{
    // The whole square around the circle reacts, and just in the placeholder state. Other presses
    // go to the base class, which ignores them so that the parent can have them.
    if (event->button() == Qt::LeftButton && face() == Face::placeholder &&
        playButtonRect().contains(event->position().toPoint())) {
        pressPlay();
        return;
    }
    QWidget::mousePressEvent(event);
}

void VideoViewer::mouseMoveEvent(QMouseEvent* event)
{
    if (m_surface) revealControls();
    QWidget::mouseMoveEvent(event);
}
