/*
 * Draws an audio card and turns mouse input into commands for the MpvPlayer it creates. The
 * player's signals copy position, buffer, duration and playing state into members, and painting
 * reads those. buttonRect and sliderRect serve both painting and hit tests, which keeps the two
 * aligned. A drag runs through grabSlider, moveSlider and releaseSlider; the slider position is
 * held apart from the playback position, so playback cannot pull the knob away, and the seek
 * happens only on release.
 */
#include "features/messages/media/audio_player.h"

#include "base/app_localizations.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/media_address.h"
#include "features/messages/media/mpv_player.h"
#include "features/messages/message_theme.h"
#include "storage/media_proxy_service.h"
#include "ui/playback_coordinator.h"

#include <QMouseEvent>
#include <QPainter>

// Without a stated duration the length starts as one second, until the player reports the real
// one.
AudioPlayer::AudioPlayer(QString source, std::optional<QString> fileName, std::optional<qint64> durationMs,
                         QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_fileName(std::move(fileName)), m_statedDurationMs(durationMs),
      m_durationMs(durationMs.value_or(1000))
{
    setObjectName(QStringLiteral("audio-player"));
    setMinimumHeight(76);
    auto* player = new MpvPlayer(MpvPlayer::Kind::audio, this);
    m_player = player;
    connect(player, &MpvPlayer::positionChanged, this, [this](qint64 ms) {
        m_positionMs = ms;
        if (!m_dragging) m_sliderMs = ms;
        update();
    });
    connect(player, &MpvPlayer::bufferChanged, this, [this](qint64 ms) {
        m_bufferMs = ms;
        update();
    });
    connect(player, &MpvPlayer::durationChanged, this, [this](qint64 ms) {
        m_durationMs = ms;
        update();
    });
    connect(player, &MpvPlayer::playingChanged, this, [this, player](bool playing) {
        m_playing = playing;
        // The claim follows the reported state rather than the button, so it is made however
        // playback was started.
        if (playing) player->claimPlayback();
        update();
    });
    // Opened paused, without waiting.
    const QString address = MediaProxyService::instance().resolveUrl(m_source);
    // Opening comes after the connections, so that no early signal is missed.
    player->open(address, true);
}

AudioPlayer::~AudioPlayer()
{
    *m_alive = false;
    // The QPointer is null if the player has already been destroyed.
    if (m_player) {
        PlaybackCoordinator::instance().release(m_player.data());
        // Signals sent while the player shuts down would otherwise run the lambdas above on a card
        // that is being destroyed.
        m_player->disconnect(this);
        delete m_player.data();
    }
}

QString AudioPlayer::labelText() const
{
    // During a drag the first time is still the playback position, not the place under the knob.
    if (m_playing || m_dragging)
        return formatPlayerTime(m_positionMs) + QStringLiteral(" / ") + formatPlayerTime(m_durationMs);
    if (m_statedDurationMs) return formatPlayerTime(*m_statedDurationMs);
    if (m_fileName && !m_fileName->isEmpty()) return *m_fileName;
    const AppLocalizations* l10n = AppLocalizations::of(this);
    // Outside a widget tree that provides localizations, the English text is used.
    if (!l10n) l10n = &AppLocalizations::forKind(AppLocalizations::Kind::En);
    return l10n->mediaAudioTag();
}

QRect AudioPlayer::buttonRect() const
{
    return QRect(24, height() / 2 - 20, 40, 40);
}

QRect AudioPlayer::sliderRect() const
{
    // QRect::right() is left + width - 1, here 63, so the slider starts at 84. A card 300 wide
    // leaves 192 for it.
    const int left = buttonRect().right() + 21;
    return QRect(left, height() / 2 + 4, std::max(10, width() - left - 24), 20);
}

void AudioPlayer::toggle()
{
    if (m_player) m_player->toggle();
}

void AudioPlayer::grabSlider()
{
    m_dragging = true;
    update();
}

void AudioPlayer::moveSlider(double valueMs)
{
    m_sliderMs = static_cast<qint64>(valueMs);
    update();
}

void AudioPlayer::releaseSlider(double valueMs)
{
    m_sliderMs = static_cast<qint64>(valueMs);
    m_dragging = false;
    if (m_player) m_player->seek(m_sliderMs);
    update();
}

double AudioPlayer::valueAt(double x) const
{
    const QRect slider = sliderRect();
    // Clamping lets a drag run past either end. With the slider at 84 and 192 wide, x = 180 gives
    // 0.5, which is 30000 in a file of 60000 ms.
    const double ratio = std::clamp((x - slider.left()) / std::max(1, slider.width()), 0.0, 1.0);
    return ratio * static_cast<double>(std::max<qint64>(1, m_durationMs));
}

void AudioPlayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MessageTheme theme = MessageTheme::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.surface);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    p.setBrush(theme.primary);
    p.drawEllipse(QRectF(buttonRect()));
    paintBubbleGlyph(p, QRectF(buttonRect()).adjusted(10, 10, -10, -10),
                     m_playing ? BubbleGlyph::pause : BubbleGlyph::play, Qt::white);
    const QRect slider = sliderRect();
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(theme.onSurface);
    const QRect label(slider.left(), slider.top() - 24, slider.width(), 20);
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(labelText(), Qt::ElideRight, label.width()));
    // The same lower bound as in valueAt avoids a division by zero and puts the knob where the
    // pointer is.
    const double total = static_cast<double>(std::max<qint64>(1, m_durationMs));
    const double cy = slider.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(theme.primary.red(), theme.primary.green(), theme.primary.blue(), 70));
    // The bar is built in layers, each over the last: the faint track, the buffered part, the
    // played part and the knob.
    p.drawRoundedRect(QRectF(slider.left(), cy - 2, slider.width(), 4), 2, 2);
    p.setBrush(QColor(theme.primary.red(), theme.primary.green(), theme.primary.blue(), 130));
    p.drawRoundedRect(QRectF(slider.left(), cy - 2, slider.width() * std::clamp(m_bufferMs / total, 0.0, 1.0), 4), 2,
                      2);
    const double played = std::clamp(m_sliderMs / total, 0.0, 1.0);
    p.setBrush(theme.primary);
    p.drawRoundedRect(QRectF(slider.left(), cy - 2, slider.width() * played, 4), 2, 2);
    p.drawEllipse(QPointF(slider.left() + slider.width() * played, cy), 7, 7);
}

void AudioPlayer::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && buttonRect().contains(pos)) {
        toggle();
        return;
    }
    // Six extra pixels above and below make the thin bar easier to hit.
    if (event->button() == Qt::LeftButton && sliderRect().adjusted(0, -6, 0, 6).contains(pos)) {
        grabSlider();
        // The knob jumps to the pressed point at once, so a click without movement seeks there on
        // release.
        moveSlider(valueAt(pos.x()));
        return;
    }
    QWidget::mousePressEvent(event);
}

void AudioPlayer::mouseMoveEvent(QMouseEvent* event)
{
    // Qt keeps sending moves to the pressed widget, so a drag continues outside the card.
    if (m_dragging) moveSlider(valueAt(event->position().x()));
}

void AudioPlayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging) releaseSlider(valueAt(event->position().x()));
}
